; A program that runs with IF = 0 and times itself by polling the tick count, as programs
; started from inside an interrupt handler do: it must see the count change 18 times.
%include "guest.inc"
        org     0x7C00

        cli
        mov     ah, 0x00
        int     0x1A
        mov     bx, dx                  ; the count last seen
        mov     si, 18                  ; changes still to see (INT 1Ah sets CX)
.poll:  mov     ah, 0x00
        int     0x1A
        cmp     dx, bx
        je      .poll
        mov     bx, dx
        dec     si
        jnz     .poll
        putc    'T'
        exit_run

        boot_signature
