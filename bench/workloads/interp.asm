; Byte-code interpreter workload: a Forth-style inner interpreter whose NEXT is
; `lodsb; mov bl, al; jmp [bx + table]`, run over a byte-code loop with a data stack in
; memory. The top of the stack is CX (NEXT and LIT load AL and AX), the rest grows upwards
; from DI; DX accumulates. BH stays 0, so BX is the byte code, an even offset into the table
; of handler words. Every handler ends with its own copy of NEXT, as threaded code does.
;
;   setup        6                    mov word [outer], xor bx, xor cx, xor dx, mov di, jmp
;   run          OUTER x (2 + 3 + TRIPS x 63 + 1 + 1 + 2)
;                                     mov si, mov bp, NEXT; the trips; the last LOOP's exit
;                                     takes one more; HALT (jmp); dec word [outer], jnz
;     trip       63                   lit 8, add 6, dup 6, rol 4, xor 6, dup 6, acc 7,
;                                     lit 8, xor 6, loop 6 (each handler with its NEXT of 3)
;   result       2                    mov ax, cx; jmp finish (DX:AX is the checksum)
%include "common.inc"

OUTER equ 100
TRIPS equ 50000
outer equ 0x0600                ; the outer trip count, in segment 0
DSTACK equ 0x4000               ; the data stack, in a page of its own

%macro NEXT 0
        lodsb
        mov bl, al
        jmp [bx + table]
%endmacro

OP_LIT  equ 0
OP_ADD  equ 2
OP_XOR  equ 4
OP_DUP  equ 6
OP_ROL  equ 8
OP_ACC  equ 10
OP_LOOP equ 12
OP_HALT equ 14

        workload_start
        mov word [outer], OUTER
        xor bx, bx
        xor cx, cx
        xor dx, dx
        mov di, DSTACK
        jmp run

run:
        mov si, program
        mov bp, TRIPS
        NEXT
halted:
        dec word [outer]
        jnz run
        mov ax, cx
        jmp finish

; LIT: pushes the top and takes the word after the byte code as the new top.
op_lit:
        mov [di], cx
        inc di
        inc di
        lodsw
        mov cx, ax
        NEXT
op_add:
        dec di
        dec di
        add cx, [di]
        NEXT
op_xor:
        dec di
        dec di
        xor cx, [di]
        NEXT
op_dup:
        mov [di], cx
        inc di
        inc di
        NEXT
op_rol:
        rol cx, 1
        NEXT
; ACC: adds the top to DX and drops it.
op_acc:
        add dx, cx
        dec di
        dec di
        mov cx, [di]
        NEXT
; LOOP: counts BP down; until it reaches 0 goes on at the address in the word after it.
op_loop:
        dec bp
        jz .out
        mov si, [si]
        NEXT
.out:
        inc si
        inc si
        NEXT
op_halt:
        jmp halted

table:
        dw op_lit, op_add, op_xor, op_dup, op_rol, op_acc, op_loop, op_halt

program:
.body:
        db OP_LIT
        dw 0x1234
        db OP_ADD, OP_DUP, OP_ROL, OP_XOR, OP_DUP, OP_ACC
        db OP_LIT
        dw 0x9E37
        db OP_XOR
        db OP_LOOP
        dw .body
        db OP_HALT

        workload_end 6 + OUTER * (2 + 3 + TRIPS * 63 + 1 + 1 + 2) + 2, 0
