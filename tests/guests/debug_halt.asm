; Halts with interrupts enabled until the fifth timer tick, then prints how many HLTs that
; took as a digit: one per tick, whatever the clock that gives the ticks.
%include "guest.inc"
        org     0x7C00

        sti
again:  hlt
        inc     cx
        cmp     word [0x46C], 5
        jb      again
        mov     al, cl
        add     al, '0'
        mov     ah, 0x0E
        int     0x10
        exit_run

        boot_signature
