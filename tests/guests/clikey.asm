; A program that runs with IF = 0 and polls for a key with INT 16h AH = 01h: the key typed
; must reach it. It prints the key and ends.
%include "guest.inc"
        org     0x7C00

        cli
.poll:  mov     ah, 0x01
        int     0x16
        jz      .poll
        mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        exit_run

        boot_signature
