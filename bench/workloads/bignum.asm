; Big-number workload: a 1024-bit number (64 words) multiplied by a word and divided by a word
; in turn, as a big-number library does it: MUL of each word with the carry word added in,
; from the low word up, then DIV of each word with the remainder of the word above in DX,
; from the high word down. The multiply's last carry is dropped (the number is taken modulo
; 2^1024). The divisor is odd and at least 8001h, so no quotient overflows; it steps by 2
; every pass, from FFFFh back to 8001h. The checksum is the 32-bit sum of each pass's dropped
; carry (high word) and remainder (low word).
;
;   setup        10                   the counters, the multiplier and the sum (5), the
;                                     number's words (mov di, mov cx, mov ax, rep stosw),
;                                     mov word [divisor]
;   pass         OUTER x (65536 x (4 + WORDS x 7 + 1 + 5 + WORDS x 4 + 7) + 2)
;     multiply   4 + WORDS x 7 + 1    mov si, mov di, mov cx, xor bx; lodsw, mul, add, adc,
;                                     stosw, mov bx dx, loop; add [sum + 2]
;     divide     5 + WORDS x 4 + 7    std, mov si, mov di, mov cx, xor dx; lodsw, div,
;                                     stosw, loop; cld, add [sum], adc [sum + 2], add
;                                     word [divisor], or word [divisor], dec word [count], jnz
;     outer      2                    dec word [count_hi], jnz
;   result       2                    mov ax, [sum]; mov dx, [sum + 2]
%include "common.inc"

OUTER   equ 6
WORDS   equ 64
MULTIPLIER equ 0xF3A7
FILL    equ 0x9E37              ; every word of the number at the start
number  equ 0x0800              ; the number's words, the low word first, in segment 0
count   equ 0x0600              ; inner trip count, from 0: 65536 trips
count_hi equ 0x0602
mult    equ 0x0604
divisor equ 0x0606
sum     equ 0x0608              ; a doubleword

        workload_start
        mov word [count], 0
        mov word [count_hi], OUTER
        mov word [mult], MULTIPLIER
        mov word [sum], 0
        mov word [sum + 2], 0
        mov di, number
        mov cx, WORDS
        mov ax, FILL
        rep stosw
        mov word [divisor], 0x8001
pass:
        mov si, number
        mov di, number
        mov cx, WORDS
        xor bx, bx              ; the carry word
multiply:
        lodsw
        mul word [mult]
        add ax, bx
        adc dx, 0
        stosw
        mov bx, dx
        loop multiply
        add [sum + 2], bx       ; the dropped carry
        std
        mov si, number + 2 * WORDS - 2
        mov di, si
        mov cx, WORDS
        xor dx, dx              ; the remainder of the word above
divide:
        lodsw
        div word [divisor]      ; DX < the divisor: the quotient fits
        stosw
        loop divide
        cld
        add [sum], dx
        adc word [sum + 2], 0
        add word [divisor], 2
        or word [divisor], 0x8000
        dec word [count]
        jnz pass
        dec word [count_hi]
        jnz pass
        mov ax, [sum]
        mov dx, [sum + 2]

        workload_end 10 + OUTER * (65536 * (4 + WORDS * 7 + 1 + 5 + WORDS * 4 + 7) + 2) + 2, 0
