; String workload: per round, REP STOSW fills a 64 KiB block with a pattern, REP MOVSW copies
; it to a second 64 KiB block, one byte of the copy is changed, and REPE CMPSB compares the
; blocks until that byte. The pattern changes every round. The checksum adds up where the
; compare stopped (CX, SI, DI) and two words of the copy, its first and last.
;
; Bytes: each round stores 65536, copies 65536 and compares 65281 (offsets 0000h-FF00h, the
; changed byte included): 196353 bytes a round.
;
;   setup        4                    mov word [rounds], mov dx, xor bx, xor bp
;   round        ROUNDS x 27          7 to fill (rep stosw one of them), 6 to copy (rep movsw),
;                                     inc byte, 4 to compare (repe cmpsb), 7 to add up and
;                                     step the pattern, dec word [ss:rounds], jnz
;   result       2                    mov ax, bx; mov dx, bp
%include "common.inc"

ROUNDS  equ 4000
SRC_SEG equ 0x2000
DST_SEG equ 0x3000
rounds  equ 0x0600              ; the round count, in segment 0

        workload_start
        mov word [rounds], ROUNDS
        mov dx, 0x1357
        xor bx, bx
        xor bp, bp
round:
        mov ax, SRC_SEG
        mov es, ax
        mov ds, ax
        xor di, di
        mov ax, dx
        mov cx, 0x8000
        rep stosw
        mov ax, DST_SEG
        mov es, ax
        xor si, si
        xor di, di
        mov cx, 0x8000
        rep movsw
        inc byte [es:0xFF00]
        xor si, si
        xor di, di
        mov cx, 0xFFFF
        repe cmpsb              ; stops after FF00h: CX = 00FEh, SI = DI = FF01h
        add bx, cx
        adc bp, si
        add bx, di
        adc bp, [es:0x1234]
        add bx, [es:0xFFFE]
        adc bp, 0
        add dx, 0x2F1B
        dec word [ss:rounds]
        jnz round
        mov ax, bx
        mov dx, bp

        workload_end 4 + ROUNDS * 27 + 2, ROUNDS * (65536 + 65536 + 65281)
