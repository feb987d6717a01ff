; Writes its own boot sector to cylinder 0, head 0, sector 2 and prints how the write went:
; '+' when CF = 0 or '!' when CF = 1, then AL and AH as two raw bytes.
%include "guest.inc"
        org     0x7C00

        mov     ax, 0x0301
        mov     bx, 0x7C00
        mov     cx, 0x0002              ; cylinder 0, sector 2
        mov     dx, 0x0000              ; head 0, drive 0
        int     0x13
        mov     bl, '+'
        jnc     .show
        mov     bl, '!'
.show:  xchg    ax, bx
        mov     ah, 0x0E
        int     0x10
        xchg    ax, bx
        call    put_ax
        exit_run

        put_ax_routine put_ax
        boot_signature
