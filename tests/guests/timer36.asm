; Timer ticks arrive with interrupts disabled: waits for the tick count to advance by 36,
; about two seconds.
%include "guest.inc"
        org     0x7C00

        cli
        mov     bx, [0x046C]
.wait:  mov     ax, [0x046C]
        sub     ax, bx
        cmp     ax, 36
        jb      .wait
        putc    't'
        exit_run

        boot_signature
