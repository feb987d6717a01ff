; Teletype workload: 200,000 characters through INT 10h AH = 0Eh, 2000 lines of 98 characters
; and CR LF. Character k of the run (k from 0, lines not counted) is 30h + (k mod 64); the
; checksum is 0000:(the sum of the words AX held at each INT 10h of a character, modulo
; 65536).
;
;   setup        3                    xor si, xor dx, mov di
;   line         LINES x (1 + 98 x 8 + 6)
;                                     mov cx; the characters; mov ax, int 10h, mov al,
;                                     int 10h, dec di, jnz
;     character  8                    mov al, and, add, mov ah, int 10h, add si, inc dl, loop
;   result       3                    mov ax, si; xor dx, dx; jmp finish
%include "common.inc"

LINES equ 2000
WIDTH equ 98

        workload_start
        xor si, si
        xor dx, dx              ; DL counts the characters
        mov di, LINES
line:
        mov cx, WIDTH
character:
        mov al, dl
        and al, 0x3F
        add al, 0x30
        mov ah, 0x0E
        int 0x10
        add si, ax
        inc dl
        loop character
        mov ax, 0x0E0D
        int 0x10
        mov al, 0x0A
        int 0x10
        dec di
        jnz line
        mov ax, si
        xor dx, dx
        jmp finish

        workload_end 3 + LINES * (1 + WIDTH * 8 + 6) + 3, LINES * (WIDTH + 2)
