; Text mode 03h: "Hi" in yellow on blue at the top left, and a box-drawing line (C4h) in white
; on red at row 1, columns 0-1, by INT 10h AH = 09h; the cursor stays at the top left.
%include "guest.inc"
        org     0x7C00

        mov     ax, 0x0003
        int     0x10
        mov     ax, 0x0900 | 'H'
        mov     bx, 0x001E
        mov     cx, 1
        int     0x10
        mov     ah, 0x02
        mov     dx, 0x0001
        int     0x10
        mov     ax, 0x0900 | 'i'
        int     0x10
        mov     ah, 0x02
        mov     dx, 0x0100
        int     0x10
        mov     ax, 0x0900 | 0xC4
        mov     bx, 0x004F
        mov     cx, 2
        int     0x10
        mov     ah, 0x02
        xor     dx, dx
        int     0x10
        exit_run
