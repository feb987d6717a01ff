; Carry-chain workload: two 256-bit numbers added into each other in turn (A += B, then
; B += A, a Fibonacci sequence modulo 2^256) by ADC chains that keep their CF across what
; clobbers it: PUSHF and POPF around a call to a mixing routine after each word, LAHF and
; SAHF around the pointer step. The chain's last carry is added into BP, which the mixing
; routine reads. The checksum is DX:BP: the mix of every sum word and the carries.
;
;   setup        12                   mov word [outer], the numbers (twice mov di, mov cx,
;                                     mov ax, rep stosw), xor dx, xor bp, xor bx
;   loop         OUTER x (65536 x (2 x (5 + WORDS x 14) + 2) + 2)
;     chain      5 + WORDS x 14       mov si, mov di, mov cx, clc; the words; adc bp, 0
;       word     14                   lodsw, adc, mov, pushf, call, mix (add, rol, xor,
;                                     ret), popf, lahf, add di, sahf, loop
;     trip       2                    dec bx, jnz
;     outer      2                    dec word [outer], jnz
;   result       2                    mov ax, bp; jmp finish
%include "common.inc"

OUTER   equ 10
WORDS   equ 16
FILL_A  equ 0x8765
FILL_B  equ 0x4321
num_a   equ 0x0800              ; the numbers, the low word first, in segment 0
num_b   equ 0x0820
outer   equ 0x0600

%macro chain 2                  ; %1 += %2
        mov si, %1
        mov di, %2
        mov cx, WORDS
        clc
%%word:
        lodsw
        adc ax, [di]
        mov [si - 2], ax
        pushf                   ; the chain's CF across the call
        call mix
        popf
        lahf                    ; and across the pointer step
        add di, 2
        sahf
        loop %%word
        adc bp, 0
%endmacro

        workload_start
        mov word [outer], OUTER
        mov di, num_a
        mov cx, WORDS
        mov ax, FILL_A
        rep stosw
        mov di, num_b
        mov cx, WORDS
        mov ax, FILL_B
        rep stosw
        xor dx, dx
        xor bp, bp
        xor bx, bx              ; the trip counter, from 0: 65536 trips
trip:
        chain num_a, num_b
        chain num_b, num_a
        dec bx
        jnz trip
        dec word [outer]
        jnz trip
        mov ax, bp
        jmp finish

; Mixes a sum word into DX; the flags are not kept.
mix:
        add dx, ax
        rol dx, 1
        xor dx, bp
        ret

        workload_end 12 + OUTER * (65536 * (2 * (5 + WORDS * 14) + 2) + 2) + 2, 0
