; BOUND outside its bounds with the start-up vectors: interrupt 5 is native service 05h, which
; is not provided, so the run ends naming the BOUND's own address, its prefix included (7C03h).
%include "guest.inc"
        cpu     186
        org     0x7C00

        mov     ax, 5
        ds bound ax, [limits]           ; 3Eh 62h 06h: the bounds 0 to 4
        putc    '!'                     ; never reached
        exit_run

limits: dw      0, 4

        boot_signature
