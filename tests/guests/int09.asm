; The guest raises INT 09h itself: each call takes one host code into the ring, which the guest
; then empties and prints.
%include "guest.inc"
        org     0x7C00

next:   mov     ah, 0x42                ; the INT below is at 7C02h
        int     0x09
drain:  mov     ah, 0x01
        int     0x16
        jz      next
        mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        jmp     drain

        boot_signature
