; Reads late: waits until 20 timer ticks have gone by, while keys typed ahead pile up, then
; reads every key with INT 16h AH = 00h and prints it, up to and including '.'.
%include "guest.inc"
        org     0x7C00

.wait:  cmp     word [0x046C], 20
        jb      .wait
.take:  mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        cmp     al, '.'
        jne     .take
        exit_run

        boot_signature
