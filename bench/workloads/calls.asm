; Call, return and stack workload: near CALL with RET imm16 that drops two pushed arguments,
; ENTER with a frame of locals, a nested ENTER of level 1 that reads its caller's frame
; through the display, LEAVE, a far CALL with RETF, PUSH and POP. Arithmetic in the frames
; chains each trip's result into the next, and the checksum is DX:(DI xor AX).
;
;   setup        6                    mov word [outer], xor ax, xor si, xor di, xor dx,
;                                     xor cx (LOOP from 0 runs 65536 times)
;   loop         OUTER x (65536 x 27 + 2)
;     trip       27                   main 7: push ax, push si, call, add di, call far,
;                                       inc si, loop
;                                     frame_sum 8: enter, mov, add, mov, call, add, leave,
;                                       ret 4
;                                     nested 8: enter, mov, mov, xor, rol, mov, leave, ret
;                                     far_leaf 4: push bx, add dx, pop bx, retf
;     outer      2                    dec word [outer], jnz
;   result       2                    xor ax, di; jmp finish
%include "common.inc"

OUTER equ 170
outer equ 0x0600                ; the outer trip count, in segment 0

        workload_start
        mov word [outer], OUTER
        xor ax, ax
        xor si, si
        xor di, di
        xor dx, dx
        xor cx, cx
trip:
        push ax
        push si
        call frame_sum
        add di, ax
        call 0x0000:far_leaf
        inc si
        loop trip
        dec word [outer]
        jnz trip
        xor ax, di
        jmp finish

; Two arguments, [BP+6] and [BP+4]; a local at [BP-2]. Returns AX.
frame_sum:
        enter 4, 0
        mov ax, [bp + 4]
        add ax, [bp + 6]
        mov [bp - 2], ax
        call nested
        add ax, [bp - 2]
        leave
        ret 4

; Reads the caller's local through the caller's frame pointer at [BP].
nested:
        enter 2, 1
        mov bx, [bp]
        mov ax, [bx - 2]
        xor ax, dx
        rol ax, 1
        mov [bp - 4], ax
        leave
        ret

far_leaf:
        push bx
        add dx, di
        pop bx
        retf

        workload_end 6 + OUTER * (65536 * 27 + 2) + 1 + 1, 0
