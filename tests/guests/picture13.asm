; Mode 13h drawn straight into A000:0000: the left half in 16 stripes of the 16 standard colours,
; 10 pixels wide; the right half in 16 bands of colours 100-115, 13 rows high (the last band 5),
; whose DAC colours the guest sets through the ports to red 4k, green 63 - 4k, blue 32. Then a
; 'T' in colour 15 in the bottom left cell, by INT 10h AH = 09h.
%include "guest.inc"
        org     0x7C00

        mov     ax, 0x0013
        int     0x10
        mov     dx, 0x3C8
        mov     al, 100
        out     dx, al
        inc     dx
        xor     bl, bl
.dac:   mov     al, bl
        shl     al, 2
        out     dx, al
        mov     al, 63
        sub     al, bl
        sub     al, bl
        sub     al, bl
        sub     al, bl
        out     dx, al
        mov     al, 32
        out     dx, al
        inc     bl
        cmp     bl, 16
        jne     .dac

        mov     ax, 0xA000
        mov     es, ax
        xor     di, di
        xor     si, si                  ; row
.row:   xor     cx, cx                  ; column
.col:   cmp     cx, 160
        jae     .right
        mov     ax, cx
        mov     bl, 10
        div     bl
        jmp     .put
.right: mov     ax, si
        mov     bl, 13
        div     bl
        add     al, 100
.put:   stosb
        inc     cx
        cmp     cx, 320
        jne     .col
        inc     si
        cmp     si, 200
        jne     .row

        mov     ah, 0x02
        xor     bh, bh
        mov     dx, 0x1800
        int     0x10
        mov     ax, 0x0900 | 'T'
        mov     bx, 0x000F
        mov     cx, 1
        int     0x10
        exit_run
