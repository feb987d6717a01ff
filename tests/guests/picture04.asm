; Mode 04h drawn pixel by pixel with INT 10h AH = 0Ch: colour ((x / 16) + (y / 20)) mod 4, in the
; start-up palette (bright cyan, magenta, white on black); then 'C' in colour 2 at the top left
; by the teletype.
%include "guest.inc"
        org     0x7C00

        mov     ax, 0x0004
        int     0x10
        xor     dx, dx                  ; row
.row:   xor     cx, cx                  ; column
.col:   mov     ax, dx
        mov     bl, 20
        div     bl
        mov     bl, al
        mov     ax, cx
        shr     ax, 4
        add     al, bl
        and     al, 3
        mov     ah, 0x0C
        xor     bh, bh
        int     0x10
        inc     cx
        cmp     cx, 320
        jne     .col
        inc     dx
        cmp     dx, 200
        jne     .row

        mov     ax, 0x0E00 | 'C'
        mov     bx, 0x0002
        int     0x10
        exit_run
