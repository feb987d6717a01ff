; Prints "ok" through a routine, reads a sector, then writes 3 to port F4h, the exit port of the
; tty86-debug tests; past the OUT it ends the run normally. Its NASM map gives the labels.
[map all debug_exit.map]
%include "guest.inc"
        org     0x7C00

start:  mov     si, message
        call    print
        mov     ax, 0x0201              ; read C0 H0 S2 into 0000:7E00
        mov     cx, 0x0002
        xor     dx, dx
        mov     bx, 0x7E00
        int     0x13
        mov     al, 3
        out     0xF4, al
        exit_run

print:  lodsb
        test    al, al
        jz      .done
        mov     ah, 0x0E
        int     0x10
        jmp     print
.done:  ret

message: db      "ok", 0

        boot_signature
        times   512 db 0x5A
