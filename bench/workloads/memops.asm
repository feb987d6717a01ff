; Memory-operand workload: MOV, ADD, CMP and their carry-using kin on memory, through every
; r/m form with and without displacements (d8, d16, negative d8), a direct address, a segment
; override, and byte and word widths. Four pointers (SI, DI, BX, BP) walk a 9 KiB area of
; the data segment at 3000h; BX follows the data, so the walk is irregular but fixed. The
; loop counters live in memory too. The checksum is the running total kept at 8004h, with the
; whole area folded into its high word at the end.
;
; All the pointers stay even, so no word crosses offset FFFFh (QEMU's 386 would fault there).
; [BX+DI-6] wraps to FFFAh-FFFEh when BX + DI < 6; only stores go there, nothing reads it.
;
;   setup        18                   segments and stack (5), rep stosw and its setup (4),
;                                     counters and total (4), pointers and DX (5)
;   loop         OUTER x (65536 x 25 + 2)
;     body       25                   15 memory-operand instructions, 8 pointer updates,
;                                     dec word [count], jnz
;     outer      2                    dec word [count_hi], jnz
;   fold         3 + 4608 x 4 + 1     xor si, mov cx, mov dx; lodsw, xor, rol, loop; mov ax
%include "common.inc"

OUTER    equ 180
DATA_SEG equ 0x3000
count    equ 0x8000             ; inner trip count, from 0: 65536 trips
count_hi equ 0x8002
total    equ 0x8004             ; a doubleword

        workload_start
        mov ax, DATA_SEG
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0xFFFE
        xor di, di
        mov cx, 0x4000          ; offsets 0000h-7FFFh
        mov ax, 0x5A3C
        rep stosw
        mov word [count], 0
        mov word [count_hi], OUTER
        mov word [total], 0
        mov word [total + 2], 0
        xor si, si
        xor di, di
        mov bx, 0x0100
        mov bp, 0x0200
        xor dx, dx
iter:
        mov ax, [bx + si + 2]
        add ax, [bp + di + 0x0104]
        mov [bx + di - 6], ax
        add [bp + si + 0x0200], ax
        cmp ax, [si + 0x10]
        adc dx, [di]
        mov cx, [bp + 8]
        add cx, [bx]
        cmp [bx + si + 0x0300], cx
        sbb [es:di + 0x20], dx
        add [total], dx
        adc word [total + 2], 0
        cmp byte [di + 0x40], 0x80
        adc [si + 0x0800], cx
        mov [bp + si], cl
        add si, 2
        and si, 0x0FFE
        add di, 6
        and di, 0x0FFE
        mov bx, ax
        and bx, 0x0FFE
        lea bp, [bp + di + 14]
        and bp, 0x0FFE
        dec word [count]
        jnz iter
        dec word [count_hi]
        jnz iter

        xor si, si              ; fold 0000h-23FFh, all the loop touches, into DX
        mov cx, 0x1200
        mov dx, [total + 2]
fold:
        lodsw
        xor dx, ax
        rol dx, 1
        loop fold
        mov ax, [total]

        workload_end 18 + OUTER * (65536 * 25 + 2) + 3 + 0x1200 * 4 + 1, 0
