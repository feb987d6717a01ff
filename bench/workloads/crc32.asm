; ALU and branch workload: the bitwise CRC-32 (reflected, polynomial EDB88320h, initial value
; and final XOR FFFFFFFFh: the CRC of zip and PNG) of 80 passes over a 64 KiB block, one bit
; per step of the inner loop. The block is filled first with the words of a 16-bit linear
; congruential sequence. The checksum is the CRC of the 5 MiB that the passes read.
;
; Both ways through the bit step run the same number of instructions: when the bit shifted
; out is 0, the polynomial's two XORs give way to INC BP and a JMP back. So the count does
; not depend on the data:
;
;   setup        7                    mov ax, mov es, mov ds, xor di, mov cx, mov bx, mov ax
;   fill         32768 x 4            mul, add, stosw, loop
;   CRC setup    4                    mov dx, mov bx, xor bp, mov di
;   pass         80 x (2 + 65536 x 60 + 2)
;                                     xor si, xor cx; the bytes; dec di, jnz
;     byte       3 + 8 x 7 + 1        lodsb, xor, mov ah; eight bits; loop
;       bit      7                    shr, rcr, jnc, (xor, xor | inc, jmp), dec, jnz
;   result       4                    not dx, not bx, mov ax, jmp finish
%include "common.inc"

PASSES   equ 80
DATA_SEG equ 0x2000

        workload_start
        mov ax, DATA_SEG
        mov es, ax
        mov ds, ax
        xor di, di
        mov cx, 0x8000          ; 32768 words: the whole 64 KiB
        mov bx, 25173
        mov ax, 1
fill:
        mul bx
        add ax, 13849           ; x = 25173 x + 13849 mod 65536
        stosw
        loop fill

        mov dx, 0xFFFF          ; the CRC in DX:BX
        mov bx, 0xFFFF
        xor bp, bp              ; counts the bit steps without the polynomial
        mov di, PASSES
pass:
        xor si, si
        xor cx, cx              ; LOOP from 0 runs 65536 times
crc_byte:
        lodsb
        xor bl, al
        mov ah, 8
crc_bit:
        shr dx, 1
        rcr bx, 1
        jnc no_poly
        xor dx, 0xEDB8
        xor bx, 0x8320
next_bit:
        dec ah
        jnz crc_bit
        loop crc_byte
        dec di
        jnz pass

        not dx
        not bx
        mov ax, bx
        jmp finish

no_poly:
        inc bp
        jmp next_bit

        workload_end 7 + 32768 * 4 + 4 + PASSES * (2 + 65536 * (3 + 8 * 7 + 1) + 2) + 4, 0
