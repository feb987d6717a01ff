; A prompt that reads its command line as DOS does. Its own INT 21h gives AH = 09h (print the
; '$'-terminated string at DS:DX) and AH = 0Ah (buffered input into DS:DX: the room, then the
; length read, then the characters and a CR). The input waits for each key by polling INT 16h
; AH = 01h, calling the idle interrupt INT 28h between two polls, and then takes it with
; AH = 00h; keys are echoed through INT 10h AH = 0Eh, Backspace erases, a full line beeps.
; INT 28h returns at once, as DOS's own does, until the command "hlt" has it wait for the next
; interrupt with HLT, as a power-saving idle handler does. "ver" prints the version, "exit"
; ends the run, an empty line does nothing; any other line is a bad command. After "count" the
; poll loop counts its polls in DI, as a loop that works between its polls does.
%include "guest.inc"
        org     0x7C00

        xor     ax, ax
        mov     ds, ax
        mov     ss, ax
        mov     sp, 0x7C00
        mov     word [0x21 * 4], int21
        mov     word [0x21 * 4 + 2], ax
        mov     word [0x28 * 4], int28
        mov     word [0x28 * 4 + 2], ax

shell:  mov     dx, prompt_text
        mov     ah, 0x09
        int     0x21
        mov     dx, line
        mov     ah, 0x0A
        int     0x21
        mov     dx, new_line
        mov     ah, 0x09
        int     0x21
        mov     si, line + 1
        lodsb                           ; the length read
        test    al, al
        jz      shell
        mov     di, ver_word
        call    same
        mov     dx, ver_text
        je      .print
        mov     di, exit_word
        call    same
        je      .exit
        mov     di, hlt_word
        call    same
        jne     .count
        mov     byte [idle], 0xF4       ; HLT before the IRET
        jmp     shell
.count: mov     di, count_word
        call    same
        jne     .bad
        mov     byte [read_key.counter], 0x47    ; INC DI
        jmp     shell
.bad:   mov     dx, bad_text
.print: mov     ah, 0x09
        int     0x21
        jmp     shell
.exit:  exit_run

; ZF = 1 when the line at SI, ended by CR, is the word at DI, ended by CR. Keeps SI.
same:   push    si
.next:  mov     al, [si]
        cmp     al, [di]
        jne     .done
        inc     si
        inc     di
        cmp     al, 0x0D
        jne     .next
.done:  pop     si
        ret

int21:  sti
        push    ax
        push    bx
        push    cx
        push    si
        push    di
        mov     si, dx
        cmp     ah, 0x09
        je      .string
        cmp     ah, 0x0A
        je      .input
.done:  pop     di
        pop     si
        pop     cx
        pop     bx
        pop     ax
        iret
.string:
        lodsb
        cmp     al, '$'
        je      .done
        call    echo
        jmp     .string
.input: xor     bx, bx                  ; the length read
        mov     cl, [si]                ; the room, the CR included
.key:   call    read_key
        cmp     al, 0x0D
        je      .enter
        cmp     al, 0x08
        je      .erase
        inc     bx
        cmp     bl, cl
        jb      .keep
        dec     bx
        mov     al, 0x07                ; no room: the bell
        call    echo
        jmp     .key
.keep:  mov     [si + bx + 1], al
        call    echo
        jmp     .key
.erase: test    bx, bx
        jz      .key
        dec     bx
        call    echo
        mov     al, ' '
        call    echo
        mov     al, 0x08
        call    echo
        jmp     .key
.enter: mov     [si + bx + 2], al
        mov     [si + 1], bl
        call    echo
        jmp     .done

; AL = the next key's character: polls, idling between polls, then takes the key.
read_key:
.poll:  mov     ah, 0x01
        int     0x16
        jnz     .take
        int     0x28
.counter:
        nop                             ; INC DI once "count" has run
        jmp     .poll
.take:  mov     ah, 0x00
        int     0x16
        ret

echo:   mov     ah, 0x0E
        int     0x10
        ret

int28:  sti
idle:   nop                             ; HLT once "hlt" has run
        iret

prompt_text:    db      'A>$'
new_line:       db      13, 10, '$'
ver_text:       db      'TTY-DOS version 1.0', 13, 10, '$'
bad_text:       db      'Bad command or file name', 13, 10, '$'
ver_word:       db      'ver', 13
exit_word:      db      'exit', 13
hlt_word:       db      'hlt', 13
count_word:     db      'count', 13
line:           db      40, 0
                times   41 db 0

        boot_signature
