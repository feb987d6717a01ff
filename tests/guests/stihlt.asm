; An idle loop of HLT with interrupts enabled: each HLT sleeps until the next tick. Prints 'h'
; once the tick count has reached 10.
%include "guest.inc"
        org     0x7C00

        sti
.idle:  hlt
        cmp     word [0x046C], 10
        jb      .idle
        putc    'h'
        exit_run
        boot_signature
