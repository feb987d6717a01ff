; A boot sector that draws the Mandelbrot set in VGA mode 13h, in the colours of the standard
; palette's hue circles, with a title drawn by the BIOS's teletype. A key goes back to text mode
; and ends the run; Esc ends it at once, still in mode 13h (for a picture of the screen).
;
; Fixed point with 12 fraction bits: 4096 is 1.0. A point escapes when |re| or |im| reaches 2
; or re^2 + im^2 passes 4; the colour is 32 + the iterations it took, 0 inside the set.
        cpu     186
        org     0x7C00

MAX_ITER equ 40
STEP     equ 41                         ; about 0.01 a pixel: -2.2 to 1.0 across, -1 to 1 down

start:
        xor     ax, ax
        mov     ds, ax
        mov     ax, 0x0013
        int     0x10
        mov     ax, 0xA000
        mov     es, ax
        xor     di, di
        mov     word [y], 0
.row:   mov     word [x], 0
.col:   mov     ax, [x]
        sub     ax, 220
        imul    ax, ax, STEP
        mov     [cr], ax
        mov     ax, [y]
        sub     ax, 100
        imul    ax, ax, STEP
        mov     [ci], ax
        xor     si, si                  ; re
        xor     bp, bp                  ; im
        xor     cx, cx                  ; iterations
.iter:  mov     ax, si
        call    too_big
        jnc     .out
        mov     ax, bp
        call    too_big
        jnc     .out
        mov     ax, si
        mov     bx, si
        call    fixed_multiply
        mov     [re2], ax
        mov     ax, bp
        mov     bx, bp
        call    fixed_multiply
        mov     [im2], ax
        add     ax, [re2]
        cmp     ax, 4 * 4096
        ja      .out
        mov     ax, si                  ; im = 2 re im + ci
        mov     bx, bp
        call    fixed_multiply
        shl     ax, 1
        add     ax, [ci]
        mov     bp, ax
        mov     si, [re2]               ; re = re^2 - im^2 + cr
        sub     si, [im2]
        add     si, [cr]
        inc     cx
        cmp     cx, MAX_ITER
        jb      .iter
        xor     al, al                  ; inside
        jmp     .put
.out:   mov     al, cl
        add     al, 32
.put:   stosb
        inc     word [x]
        cmp     word [x], 320
        jne     .col
        inc     word [y]
        cmp     word [y], 200
        jne     .row

        mov     si, title
.title: lodsb
        test    al, al
        jz      .wait
        mov     ah, 0x0E
        mov     bx, 0x000F              ; white
        int     0x10
        jmp     .title
.wait:  xor     ah, ah
        int     0x16
        cmp     al, 0x1B
        je      .done
        mov     ax, 0x0003
        int     0x10
        mov     si, bye
.bye:   lodsb
        test    al, al
        jz      .done
        mov     ah, 0x0E
        int     0x10
        jmp     .bye
.done:  jmp     0x0000:0x0000

; CF clear when |AX| >= 2.0.
too_big:
        test    ax, ax
        jns     .positive
        neg     ax
.positive:
        cmp     ax, 2 * 4096
        ret

; AX = AX * BX / 4096.
fixed_multiply:
        imul    bx
        shr     ax, 12
        shl     dx, 4
        or      ax, dx
        ret

title:  db      "tty86: the Mandelbrot set in mode 13h", 13, 10, 0
bye:    db      "Back in text mode.", 13, 10, 0

x:      dw      0
y:      dw      0
cr:     dw      0
ci:     dw      0
re2:    dw      0
im2:    dw      0

        times   510 - ($ - $$) db 0
        dw      0xAA55
