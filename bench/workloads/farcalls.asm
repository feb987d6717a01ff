; Far-call and segment-load workload: a far CALL into another code segment and RETF, LES of a
; far pointer, MOV to and from DS and ES, PUSH and POP of segment registers. The callee runs
; with CS = 07C0h (the same bytes as 0000:7C00) and works on data in segment 0300h. The
; checksum is DX:SI.
;
;   setup        8                    mov word [outer], the pointer (2), xor si, xor dx,
;                                     xor cx (LOOP from 0 runs 65536 times), mov ax,
;                                     mov [scratch]
;   loop         OUTER x (65536 x 25 + 2)
;     trip       25                   main 14: push ds, push es, call far, pop es, pop ds,
;                                       les, mov ax es, add ax bx, xor ax si, add dx, push cs,
;                                       pop es, inc word [far_ptr], loop
;                                     far_proc 11: mov ax, mov ds, mov es, add si,
;                                       add si [scratch], mov [scratch], mov ax ds, xor si,
;                                       push ss, pop ds, retf
;     outer      2                    dec word [outer], jnz
;   result       2                    mov ax, si; jmp finish
%include "common.inc"

OUTER equ 190
outer equ 0x0600                ; the outer trip count, in segment 0
far_ptr equ 0x0604              ; a far pointer in segment 0: offset word, selector word
scratch equ 0x0010              ; a word in segment 0300h (linear 3010h)
CODE_SEG equ 0x07C0             ; the callee's code segment: the boot sector at offset 0
DATA_SEG equ 0x0300

        workload_start
        mov word [outer], OUTER
        mov word [far_ptr], 0x1234
        mov word [far_ptr + 2], 0x2000
        xor si, si
        xor dx, dx
        xor cx, cx
        mov ax, 0x5A5A
        mov [DATA_SEG * 16 + scratch], ax
trip:
        push ds
        push es
        call CODE_SEG:far_proc - 0x7C00
        pop es
        pop ds
        les bx, [far_ptr]       ; ES:BX = 2000h:the offset word
        mov ax, es
        add ax, bx
        xor ax, si
        add dx, ax
        push cs
        pop es                  ; ES = 0 again
        inc word [far_ptr]
        loop trip
        dec word [outer]
        jnz trip
        mov ax, si
        jmp finish

; Runs at CS = 07C0h: loads DS and ES, reads and writes a word of segment 0300h, leaves DS = SS.
far_proc:
        mov ax, DATA_SEG
        mov ds, ax
        mov es, ax
        add si, dx
        add si, [scratch]
        mov [scratch], si
        mov ax, ds
        xor si, ax
        push ss
        pop ds
        retf

        workload_end 8 + OUTER * (65536 * 25 + 2) + 2, 0
