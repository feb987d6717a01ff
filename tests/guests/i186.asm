; The 80186 instructions the way boot-sector programs use them: IMUL by a constant for the offset
; of a row in a text-mode board, PUSHA and POPA around a routine, PUSH imm before RET as a
; computed jump, BOUND with a guest handler that clamps the index, and OUTS and INS on a port.
%include "guest.inc"
        cpu     186
        org     0x7C00

ROW_BYTES equ 160                       ; one text-mode row: 80 cells of character and colour
COLUMNS   equ 5
ROWS      equ 3
BOARD     equ 0x1000                    ; the board's segment
PORT      equ 0x03F8

        mov     sp, 0x7C00
        mov     ax, BOARD
        mov     es, ax
        mov     bp, 0x1234              ; a register that the routines must keep

; Fill the board: the cell at row r, column c holds 'A' + 5r + c in colour 07h.
        xor     bx, bx                  ; the row
fill_row:
        imul    di, bx, ROW_BYTES       ; IMUL r16, r/m16, imm16: the row's offset
        imul    ax, bx, COLUMNS         ; IMUL r16, r/m16, imm8: the letter of its first cell
        add     ax, 0x0700 + 'A'
        mov     cx, COLUMNS
.cell:  stosw
        inc     ax
        loop    .cell
        inc     bx
        cmp     bx, ROWS
        jb      fill_row

; Print it row by row; print_row keeps every register.
        xor     bx, bx
.print: mov     ax, bx
        call    print_row
        inc     bx
        cmp     bx, ROWS
        jb      .print

; A computed jump: the return address and the target pushed as immediates, then RET.
        push    word after_jump
        push    word print_x
        ret
after_jump:

; PUSH imm8 is sign-extended.
        push    byte -1
        pop     ax
        cmp     ax, 0xFFFF
        jne     .wide
        putc    '1'
.wide:

; BOUND: index 9 against the bounds 0 to 4 enters the guest handler, which clamps the index
; and returns to the BOUND itself; the BOUND then passes.
        xor     ax, ax
        mov     ds, ax
        mov     word [5 * 4], clamp
        mov     word [5 * 4 + 2], 0
        mov     ax, 9
        bound   ax, [limits]
        add     al, '0'
        putc    al
        mov     al, [clamps]
        add     al, '0'
        putc    al

; REP OUTSB leaves the last byte in the port cell; REP INSB with DF = 1 fills downwards.
        mov     si, message
        mov     dx, PORT
        mov     cx, 3
        rep     outsb
        in      al, dx
        putc    al
        push    ds
        pop     es
        mov     di, buffer + 2
        mov     cx, 3
        std
        rep     insb
        cld
        mov     si, buffer
        mov     cx, 3
.show:  lodsb
        putc    al
        loop    .show

        cmp     bp, 0x1234
        jne     .lost
        putc    'p'
.lost:  exit_run

; Prints the characters of board row AX, then CR LF; keeps every register.
print_row:
        pusha
        push    ds
        imul    si, ax, ROW_BYTES
        mov     ax, BOARD
        mov     ds, ax
        mov     cx, COLUMNS
        xor     bp, bp                  ; clobbered here, restored by POPA
.next:  lodsw
        mov     ah, 0x0E
        int     0x10
        loop    .next
        pop     ds
        putc    0x0D
        putc    0x0A
        popa
        ret

print_x:
        pusha
        putc    'x'
        popa
        ret

; Interrupt 5: bring the index in AX back to the upper bound and count the call.
clamp:
        mov     ax, [limits + 2]
        inc     byte [clamps]
        iret

limits: dw      0, 4
clamps: db      0
message: db     "OUT"
buffer: times 3 db 0

        boot_signature
