; Mode 06h written straight into both banks of B800:0000: the even rows AAh (a dot, a gap), the
; odd rows 0Fh (four gaps, four dots); the foreground yellow through port 3D9h.
%include "guest.inc"
        org     0x7C00

        mov     ax, 0x0006
        int     0x10
        mov     ax, 0xB800
        mov     es, ax
        xor     di, di
        mov     cx, 8000
        mov     al, 0xAA
        rep stosb
        mov     di, 0x2000
        mov     cx, 8000
        mov     al, 0x0F
        rep stosb
        mov     dx, 0x3D9
        mov     al, 0x0E
        out     dx, al
        exit_run
