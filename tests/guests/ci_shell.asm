; A shell in the manner of a small DOS, for driving tty86-debug from a commands file: prints
; the prompt "A>", reads a line of keys with INT 16h (echoed, Backspace erases), and answers
; "ver" with its version, "exit" by ending the run, an empty line with nothing; a key without a
; character (F1, an arrow, Alt+letter) is shown as its scan code in hex in brackets, and any
; other line is a bad command.
%include "guest.inc"
        org     0x7C00

prompt: mov     si, prompt_text
        call    puts
        xor     bx, bx                  ; the line's length
.key:   mov     ah, 0x00
        int     0x16
        cmp     al, 0x0D
        je      .enter
        cmp     al, 0x08
        je      .erase
        test    al, al
        jz      .scan
        cmp     al, 0x1B
        je      .escape
        cmp     bx, line_size
        jae     .key
        mov     [line + bx], al
        inc     bx
        mov     ah, 0x0E
        int     0x10
        jmp     .key
.erase: test    bx, bx
        jz      .key
        dec     bx
        mov     si, erase_text
        call    puts
        jmp     .key
.escape:
        mov     si, escape_text
        call    puts
        jmp     .key
.scan:  push    ax
        mov     al, '['
        mov     ah, 0x0E
        int     0x10
        pop     ax
        mov     al, ah                  ; the scan code
        xor     ah, ah
        call    put_hex
        mov     al, ']'
        mov     ah, 0x0E
        int     0x10
        jmp     .key
.enter: mov     si, new_line
        call    puts
        mov     byte [line + bx], 0
        test    bx, bx
        jz      prompt
        mov     si, line
        mov     di, ver_word
        call    same
        je      .ver
        mov     si, line
        mov     di, exit_word
        call    same
        je      .exit
        mov     si, bad_text
        call    puts
        jmp     prompt
.ver:   mov     si, ver_text
        call    puts
        jmp     prompt
.exit:  exit_run

; ZF = 1 when the zero-terminated strings at SI and DI are the same.
same:   lodsb
        cmp     al, [di]
        jne     .done
        inc     di
        test    al, al
        jnz     same
.done:  ret

        puts_routine puts
        put_hex_routine put_hex

prompt_text:    db      'A>', 0
erase_text:     db      8, ' ', 8, 0
escape_text:    db      '[Esc]', 0
new_line:       db      13, 10, 0
ver_word:       db      'ver', 0
exit_word:      db      'exit', 0
ver_text:       db      'TTY-DOS 1.0', 13, 10, 0
bad_text:       db      'Bad command or file name', 13, 10, 0
line_size       equ     40
line:           times   line_size + 1 db 0

        boot_signature
