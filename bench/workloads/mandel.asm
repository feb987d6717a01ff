; Fixed-point Mandelbrot workload: an 80 x 50 picture of the Mandelbrot set, drawn FRAMES
; times, with numbers in 7.9 fixed point (512 is 1.0), as C code with long products and
; signed divisions compiles them: every product is an IMUL into DX:AX brought back to fixed
; point by an IDIV (by 512, or by 256 for 2 zr zi); the pixel's c is an IMUL and an IDIV too.
; A point escapes when zr^2 + zi^2 > 4, or stops after MAXIT iterations. The values stay
; within the range where no quotient overflows. The checksum is the 32-bit sum, over all
; pixels, of the iteration count (low word) and the final zr (high word).
;
; The loops branch on the data, so the count is the sum over each way through them:
; ITERATIONS full iterations and ESCAPES escapes in each frame, which bench/models.py counts
; from its own model of the picture and checks against the values here.
;
;   setup        9                    the constants, the frame count and the sum
;   frame        FRAMES x (1 + HEIGHT x 10 + WIDTH x HEIGHT x 16 + ITERATIONS x 22
;                          + ESCAPES x 11 + 2)
;                                     mov word [py]; the rows; dec word [frames], jnz
;     row        10                   ci: mov, mov bx, imul, idiv, sub, mov; mov word [px];
;                                     inc word [py], cmp, jb
;     pixel      16                   cr: mov, mov bx, imul, idiv, sub, mov; call, xor si,
;                                     xor di, xor bp, ret; add [sum], adc [sum + 2],
;                                     inc word [px], cmp, jb
;     iteration  22                   zr^2 and zi^2 (8), add, cmp, ja; 2 zr zi + ci (5),
;                                     zr^2 - zi^2 + cr (3), inc bp, cmp, jb
;     escape     11                   the first 11 of an iteration
;   result       3                    mov ax, [sum]; mov dx, [sum + 2]; jmp finish
%include "common.inc"

FRAMES     equ 200
WIDTH      equ 80
HEIGHT     equ 50
MAXIT      equ 64
ITERATIONS equ 60858           ; in each frame
ESCAPES    equ 3260
frames  equ 0x0600
px      equ 0x0602
py      equ 0x0604
cr      equ 0x0606
ci      equ 0x0608
one     equ 0x060A              ; 512: 1.0
half    equ 0x060C              ; 256
width   equ 0x060E
height  equ 0x0610
sum     equ 0x0612              ; a doubleword

        workload_start
        mov word [frames], FRAMES
        mov word [one], 512
        mov word [half], 256
        mov word [width], WIDTH
        mov word [height], HEIGHT
        mov word [sum], 0
        mov word [sum + 2], 0
        mov word [cr], 0
        mov word [ci], 0
frame:
        mov word [py], 0
row:
        mov ax, [py]
        mov bx, 1280            ; ci from -1.25 to 1.25
        imul bx
        idiv word [height]
        sub ax, 640
        mov [ci], ax
        mov word [px], 0
pixel:
        mov ax, [px]
        mov bx, 1792            ; cr from -2.5 to 1
        imul bx
        idiv word [width]
        sub ax, 1280
        mov [cr], ax
        call point
        add [sum], bp
        adc [sum + 2], si
        inc word [px]
        cmp word [px], WIDTH
        jb pixel
        inc word [py]
        cmp word [py], HEIGHT
        jb row
        dec word [frames]
        jnz frame
        mov ax, [sum]
        mov dx, [sum + 2]
        jmp finish

; Iterates z = z^2 + c from 0 for c = ([cr], [ci]): BP the iterations, SI the last zr.
point:
        xor si, si              ; zr
        xor di, di              ; zi
        xor bp, bp              ; the iterations
iteration:
        mov ax, si
        imul si
        idiv word [one]
        mov bx, ax              ; zr^2
        mov ax, di
        imul di
        idiv word [one]
        mov cx, ax              ; zi^2
        add ax, bx
        cmp ax, 4 * 512
        ja escaped
        mov ax, si
        imul di
        idiv word [half]        ; 2 zr zi
        add ax, [ci]
        mov di, ax
        mov si, bx
        sub si, cx
        add si, [cr]
        inc bp
        cmp bp, MAXIT
        jb iteration
escaped:
        ret

        workload_end 9 + FRAMES * (1 + HEIGHT * 10 + WIDTH * HEIGHT * 16 + ITERATIONS * 22 \
                     + ESCAPES * 11 + 2) + 3, 0
