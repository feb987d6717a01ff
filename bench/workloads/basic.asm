; BASIC workload: a small BASIC interpreter that runs its program from the text each time,
; as the tiny BASICs of the early PCs do: each line's number is read digit by digit, its
; keyword found by trying the keyword table in order with REPE CMPSB, its expressions read
; operand by operand, a GOTO finds its line by reading the line numbers from the top and
; skipping each other line with REPNE SCASB for its CR, and an IF whose condition fails or
; a REM skips the rest of the line the same way. Numbers are 16-bit; * keeps the low word
; of MUL; < compares signed. The checksum is the variables A (high word) and B.
;
; Every line's text is read the same way each time it runs, so the count follows from the
; program: the sum of the parts below over the lines as they run, from the first line to END,
; is RUN_INSTRUCTIONS, which bench/models.py adds up again from the program text and checks.
;
;   setup        6                    mov di, mov cx, xor ax, rep stosw, mov si, jmp line
;   line         8 + 10 x digits      call number, xor ax, each digit (mov, sub, cmp, ja,
;                                     inc, mov, mul, mov, add, jmp), the test that ends
;                                     them (4), ret; inc si (the blank)
;   keyword      1 + 9 x misses + 8   mov bx; a miss: mov cx, lea, push, repe cmpsb, je,
;                                     pop, add, add, jmp; the match: the first five, pop,
;                                     inc si, jmp [di]
;   operand      number 9 + 10 x digits: mov, cmp, jb, then number's part (6 + 10 x digits);
;                                     variable 10: mov, cmp, jb, inc, sub, cbw, mov, shl,
;                                     mov, ret
;   expression   9 + operands + 13 a +, 18 a -, 19 a *
;                                     call operand; after the last operand mov, three cmp
;                                     and jcc, ret (8); an operator: its tests (3, 5 or 7),
;                                     inc, push, push, call operand, pop, pop, its action
;                                     (4: cmp, je, add, jmp; 7: two cmp, je, xchg, sub, jmp;
;                                     6: two cmp, je, mul, jmp)
;   LET          11 + expression      lodsb, sub, cbw, push, inc, call; pop, shl, mov, jmp;
;                                     inc si (next_line)
;   IF           7 + 2 expressions    call, push, inc, call, pop, cmp, jl; then when taken
;                                     inc si, jmp and the GOTO's keyword and GOTO; else jmp,
;                                     call skip, skip (6), jmp line: 9
;   GOTO         9 + 10 x digits, then for each line above the target 17 + 10 x digits,
;                                     and 11 + 10 x digits for the target: call number and
;                                     its part, mov bp, mov si; per line call number and its
;                                     part, cmp, je, then call skip, skip (6), jmp; or inc
;                                     si, jmp statement (the target's number is not read again)
;   REM          8                    call skip, skip, jmp line
;   END          3                    mov ax, mov dx, jmp finish

%include "common.inc"

RUN_INSTRUCTIONS equ 293317615 ; from the first line to END
vars equ 0x0600                 ; A to Z, a word each

        workload_start
        mov di, vars
        mov cx, 26
        xor ax, ax
        rep stosw
        mov si, program
        jmp line

; After a statement: SI at the CR that ends its line.
next_line:
        inc si
line:
        call number             ; the line's number
        inc si
statement:
        mov bx, keywords
.try:
        mov cx, [bx]
        lea di, [bx + 2]
        push si
        repe cmpsb
        je .found
        pop si
        add bx, [bx]
        add bx, 4
        jmp .try
.found:
        pop ax
        inc si                  ; the blank or CR after the keyword
        jmp [di]

; The number at SI in AX, SI after its digits.
number:
        xor ax, ax
.digit:
        mov bl, [si]
        sub bl, '0'
        cmp bl, 9
        ja .end
        inc si
        mov dx, 10
        mul dx
        mov bh, 0
        add ax, bx
        jmp .digit
.end:
        ret

; The variable or number at SI in AX.
operand:
        mov al, [si]
        cmp al, 'A'
        jb number
        inc si
        sub al, 'A'
        cbw
        mov bx, ax
        shl bx, 1
        mov ax, [bx + vars]
        ret

; The expression at SI, operands joined by + - * from the left, in AX.
expression:
        call operand
.more:
        mov dl, [si]
        cmp dl, '+'
        je .operator
        cmp dl, '-'
        je .operator
        cmp dl, '*'
        jne .end
.operator:
        inc si
        push ax
        push dx
        call operand
        pop dx
        pop cx
        cmp dl, '+'
        je .add
        cmp dl, '-'
        je .subtract
        mul cx
        jmp .more
.add:
        add ax, cx
        jmp .more
.subtract:
        xchg ax, cx
        sub ax, cx
        jmp .more
.end:
        ret

do_let:
        lodsb
        sub al, 'A'
        cbw
        push ax
        inc si                  ; =
        call expression
        pop bx
        shl bx, 1
        mov [bx + vars], ax
        jmp next_line

do_if:
        call expression
        push ax
        inc si                  ; <
        call expression
        pop cx
        cmp cx, ax
        jl .taken
        jmp skip_line
.taken:
        inc si                  ; the blank before GOTO
        jmp statement

do_goto:
        call number
        mov bp, ax
        mov si, program
.seek:
        call number
        cmp ax, bp
        je .found
        call skip
        jmp .seek
.found:
        inc si
        jmp statement

do_rem:
skip_line:
        call skip
        jmp line

; SI past the next CR: at the start of the next line.
skip:
        mov di, si
        mov al, 13
        mov cx, 0xFFFF
        repne scasb
        mov si, di
        ret

do_end:
        mov ax, [vars + ('B' - 'A') * 2]
        mov dx, [vars]
        jmp finish

%macro keyword 2
        dw %%end - %%text
%%text: db %1
%%end:  dw %2
%endmacro

keywords:
        keyword 'REM', do_rem
        keyword 'LET', do_let
        keyword 'IF', do_if
        keyword 'GOTO', do_goto
        keyword 'END', do_end

program:
        db '10 LET I=0', 13
        db '20 LET A=A*5+I+7', 13
        db '30 REM MIX', 13
        db '40 LET B=B+A*3-I', 13
        db '50 LET I=I+1', 13
        db '60 IF I<1000 GOTO 20', 13
        db '70 LET K=K+1', 13
        db '80 IF K<400 GOTO 10', 13
        db '90 END', 13

        workload_end 6 + RUN_INSTRUCTIONS, 0
