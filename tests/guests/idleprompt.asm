; A prompt that waits for a command as a DOS does: it polls INT 16h AH = 01h in a loop and does
; nothing else until a key comes. Each key is echoed; 'q' ends the run.
%include "guest.inc"
        org     0x7C00

        putc    'A'
        putc    '>'
.poll:  mov     ah, 0x01
        int     0x16
        jz      .poll
        mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        cmp     al, 'q'
        jne     .poll
        exit_run

        boot_signature
