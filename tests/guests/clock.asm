; The real-time clock from the host: time (CH CL DH DL), date (CH CL DH DL), and the tick
; count just after start-up (AL, CX, DX), all as raw bytes.
%include "guest.inc"
        org     0x7C00

        mov     ah, 0x02
        int     0x1A
        call    put_cx_dx
        mov     ah, 0x04
        int     0x1A
        call    put_cx_dx
        mov     ah, 0x00
        int     0x1A
        mov     ah, 0x0E
        int     0x10                    ; AL
        call    put_cx_dx
        exit_run

put_cx_dx:                              ; CH, CL, DH, DL
        xchg    ch, cl
        mov     ax, cx
        call    put_ax
        xchg    dh, dl
        mov     ax, dx
        call    put_ax
        ret

        put_ax_routine put_ax
        boot_signature
