; Hashing workload: a 32-bit hash in DX:BX over 3000 passes of an 8 KiB block, a word at a
; time, with rotates and shifts by CL (counts 0-15 taken from the data and the hash) and by
; an immediate, RCL and RCR through CF by 1, by CL and by an immediate, and a 32-bit rotate
; by one (SHL, RCL, ADC). Only CF and the results are used: no count above 15, so the
; results and CF are those of every x86. The block holds the words of a 16-bit linear
; congruential sequence. The checksum is the hash.
;
;   setup        7                    mov ax, mov ds, mov es, xor di, mov cx, mov bx, mov ax
;   fill         WORDS x 4            mul, add, stosw, loop
;   hash setup   3                    xor bx, xor dx, mov di
;   pass         PASSES x (2 + WORDS x 20 + 2)
;                                     xor si, mov bp; the words; dec di, jnz
;     word       20                   lodsw, xor, mov cl, and cl, rol by CL, add, ror by 5,
;                                     mov cl, and cl, shr by CL, xor, shl, rcl, adc, rcr by
;                                     CL, sar by 3, rcl by 2, add, dec bp, jnz
;   result       1                    mov ax, bx
%include "common.inc"

PASSES   equ 3000
WORDS    equ 4096
DATA_SEG equ 0x2000

        workload_start
        mov ax, DATA_SEG
        mov ds, ax
        mov es, ax
        xor di, di
        mov cx, WORDS
        mov bx, 25173
        mov ax, 1
fill:
        mul bx
        add ax, 13849           ; x = 25173 x + 13849 mod 65536
        stosw
        loop fill

        xor bx, bx
        xor dx, dx
        mov di, PASSES
pass:
        xor si, si
        mov bp, WORDS
hash_word:
        lodsw
        xor bx, ax
        mov cl, al
        and cl, 15
        rol bx, cl              ; CF stays 0 (from AND) when CL is 0
        add dx, bx
        ror dx, 5
        mov cl, dh
        and cl, 7
        shr ax, cl
        xor dx, ax
        shl bx, 1               ; DX:BX rotated left by one
        rcl dx, 1
        adc bx, 0
        rcr dx, cl              ; through the CF that ADC left
        sar ax, 3
        rcl ax, 2
        add bx, ax
        dec bp
        jnz hash_word
        dec di
        jnz pass
        mov ax, bx

        workload_end 7 + WORDS * 4 + 3 + PASSES * (2 + WORDS * 20 + 2) + 1, 0
