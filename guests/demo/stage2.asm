; The demo disk's second stage: a prompt with line editing and a handful of commands, each
; showing one of the BIOS services that tty86 offers.
;
; Entered from the boot sector at 0000:7E02 with DL = the boot drive, DS = ES = SS = 0 and
; the stack below 7C00h. Everything lives in segment 0; only the clock command's timer hook
; has to assume nothing about DS, so it addresses its data through CS.
;
; Output goes through INT 10h AH = 0Eh alone, with CR LF ending each line, as on a PC.
; Keys come from INT 16h AH = 00h, which waits; clock and keys also look ahead with AH = 01h,
; which does not.

%include "layout.inc"

        bits 16
        cpu 8086                        ; what tty86 runs (and every PC)
        org STAGE2_ADDRESS

LINE_MAX        equ 72                  ; characters in one command line
BACKSPACE       equ 08h
DELETE          equ 7Fh                 ; what most terminals send for the Backspace key
ESCAPE          equ 1Bh
CR              equ 0Dh
LF              equ 0Ah
TIMER_HOOK      equ 1Ch * 4             ; vector 1Ch: called by the BIOS after every tick
TICK_COUNT      equ 046Ch               ; BIOS data area: ticks since midnight, low word first

        dw STAGE2_MAGIC

main:
        mov [boot_drive], dl
        mov si, msg_banner
        call print
.prompt:
        mov si, msg_prompt
        call print
        call read_line
        call run_line
        jmp .prompt

; ---------------------------------------------------------------------------------------
; The line editor
; ---------------------------------------------------------------------------------------

; read_line: reads one line into `line` (zero-terminated) and ends it on the screen.
; Printable keys are echoed and stored; Backspace (08h) and Delete (7Fh) rub out the last
; character; Enter ends the line, as CR (0Dh) or LF (0Ah); a LF right after a CR belongs to
; the same Enter. A terminal sends its cursor and function keys as escape sequences, Esc [
; ... or Esc O x, one byte per key; they are skipped. Other control keys are ignored, and so
; is a key that would overfill the line.
read_line:
        xor cx, cx                      ; characters in the line so far
.key:
        call get_key
.got:
        mov ah, [last_key]
        mov [last_key], al
        cmp al, CR
        je .done
        cmp al, LF
        jne .edit
        cmp ah, CR
        je .key                         ; the LF of a CR LF pair
        jmp .done
.edit:
        cmp al, ESCAPE
        je .escape
        cmp al, BACKSPACE
        je .rub_out
        cmp al, DELETE
        je .rub_out
        cmp al, ' '
        jb .key                         ; another control key
        cmp al, '~'
        ja .key                         ; not a printable ASCII character
        cmp cx, LINE_MAX
        jae .key                        ; the line is full
        mov bx, cx
        mov [line + bx], al
        inc cx
        call putc
        jmp .key
.rub_out:
        jcxz .key                       ; nothing to rub out
        dec cx
        mov si, msg_rub_out             ; back, blank, back
        call print
        jmp .key
.escape:
        call get_key
        cmp al, 'O'
        je .last_byte
        cmp al, '['
        jne .got                        ; Esc alone: the key after it counts as typed
.sequence:
        call get_key                    ; parameters (30h-3Fh) and intermediates (20h-2Fh)
        cmp al, 40h
        jb .sequence
        jmp .key                        ; the final byte, 40h-7Eh, ends the sequence
.last_byte:
        call get_key
        jmp .key
.done:
        mov bx, cx
        mov byte [line + bx], 0
        jmp newline

; get_key: waits for a key with INT 16h AH = 00h: AL = ASCII code, AH = scan code.
get_key:
        xor ah, ah
        int 16h
        ret

; run_line: runs the command that `line` names, with SI at its arguments.
run_line:
        mov si, line
        call skip_spaces
        cmp byte [si], 0
        je .done                        ; an empty line
        call lower_word
        mov bx, commands
.next:
        mov di, [bx]                    ; the command's name
        test di, di
        jz .unknown
        push si
        call match_word
        jnc .found
        pop si
        add bx, 4
        jmp .next
.found:
        add sp, 2                       ; drop the saved start of the word
        call skip_spaces
        call [bx + 2]
.done:
        ret
.unknown:
        push si
        mov si, msg_unknown
        call print
        pop si
        call print_word
        mov si, msg_unknown_end
        jmp print

; The commands: name, handler.
commands:
        dw name_help, cmd_help
        dw name_mem, cmd_mem
        dw name_disk, cmd_disk
        dw name_time, cmd_time
        dw name_date, cmd_date
        dw name_uptime, cmd_uptime
        dw name_clock, cmd_clock
        dw name_note, cmd_note
        dw name_show, cmd_show
        dw name_keys, cmd_keys
        dw name_exit, cmd_exit
        dw 0

name_help       db "help", 0
name_mem        db "mem", 0
name_disk       db "disk", 0
name_time       db "time", 0
name_date       db "date", 0
name_uptime     db "uptime", 0
name_clock      db "clock", 0
name_note       db "note", 0
name_show       db "show", 0
name_keys       db "keys", 0
name_exit       db "exit", 0

; ---------------------------------------------------------------------------------------
; The commands. Each is called with SI at its arguments (spaces skipped).
; ---------------------------------------------------------------------------------------

cmd_help:
        mov si, msg_help
        jmp print

; mem: INT 12h (memory size in KiB) and INT 11h (equipment list).
cmd_mem:
        mov si, msg_memory
        call print
        int 12h                         ; AX = KiB of conventional memory
        xor dx, dx
        call print_dec32
        mov si, msg_memory_end
        call print
        mov si, msg_equipment
        call print
        int 11h                         ; AX = equipment word
        call print_hex16
        mov si, msg_equipment_end
        jmp print

; disk: INT 13h AH = 08h (drive parameters) and AH = 15h (disk type).
cmd_disk:
        push es                         ; AH = 08h points ES:DI at a parameter table
        mov ah, 08h
        mov dl, [boot_drive]
        int 13h
        pop es
        jc disk_error
        mov [drive_type], bl
        mov [last_head], dh
        mov [last_sector], cl           ; bits 0-5: the last sector, which is the count
        ; The last cylinder: CH, with bits 6-7 of CL above it.
        mov al, cl
        xor ah, ah
        shl ax, 1
        shl ax, 1
        mov al, ch
        inc ax
        mov [cylinders], ax
        mov si, msg_drive
        call print
        mov al, [boot_drive]
        call print_small
        mov si, msg_drive_colon
        call print
        mov ax, [cylinders]
        xor dx, dx
        call print_dec32
        mov si, msg_cylinders
        call print
        mov al, [last_head]
        inc al
        call print_small
        mov si, msg_heads
        call print
        mov al, [last_sector]
        and al, 3Fh
        call print_small
        mov si, msg_sectors
        call print
        mov al, [drive_type]            ; 04h: a 1.44 MB drive
        call print_hex8
        mov si, msg_sectors_end
        call print
        mov ah, 15h                     ; AH = 01h back: a diskette without change line
        mov dl, [boot_drive]
        int 13h
        jc disk_error
        mov si, msg_type
        call print
        mov al, ah
        call print_hex8
        mov si, msg_hex_end
        jmp print

; time: INT 1Ah AH = 02h, the real-time clock, in packed BCD: CH hours, CL minutes, DH
; seconds; DL = 1 while daylight-saving time is in force.
cmd_time:
        mov ah, 02h
        int 1Ah
        jc .stopped                     ; CF = 1: the clock is not running
        call print_time
        cmp dl, 1
        jne .end
        mov si, msg_dst
        call print
.end:
        jmp newline
.stopped:
        mov si, msg_clock_stopped
        jmp print

; date: INT 1Ah AH = 04h, in packed BCD: CH century, CL year, DH month, DL day.
cmd_date:
        mov ah, 04h
        int 1Ah
        jc cmd_time.stopped
        mov al, ch
        call print_hex8                 ; a BCD byte prints as its two hex digits
        mov al, cl
        call print_hex8
        mov al, '-'
        call putc
        mov al, dh
        call print_hex8
        mov al, '-'
        call putc
        mov al, dl
        call print_hex8
        jmp newline

; uptime: INT 1Ah AH = 00h, the timer ticks since midnight in CX:DX. The count starts at 0
; when the machine starts, so it is the time since then. tty86 makes 65536 ticks exactly one
; hour (4096 ticks in 225 s), so CX counts hours and DX x 225 / 4096 the seconds within the
; hour; a PC's ticks are 0.01 % faster.
cmd_uptime:
        mov ah, 00h
        int 1Ah
        push cx
        push dx
        mov si, msg_uptime
        call print
        mov ax, dx
        mov bx, 225
        mul bx                          ; DX:AX = ticks within the hour x 225
        mov cl, 12
        shr ax, cl                      ; DX:AX / 4096, which fits in AX
        mov cl, 4
        shl dx, cl
        or ax, dx
        mov bx, ax
        pop dx
        pop cx
        push cx
        push dx
        mov ax, 3600
        mul cx                          ; DX:AX = hours x 3600
        add ax, bx
        adc dx, 0
        call print_dec32
        mov si, msg_seconds
        call print
        pop ax
        pop dx
        call print_dec32
        mov si, msg_ticks
        jmp print

; clock: shows the time once a second until a key is pressed. It puts its own handler in
; vector 1Ch, which the BIOS calls after every timer tick, and that handler passes each tick
; on to the vector's previous owner, as a PC program chains an interrupt. Keys are tested
; with INT 16h AH = 01h, which does not wait.
cmd_clock:
        mov si, msg_clock
        call print
        ; The ticks that fell due while the prompt waited for a key come in one burst at the
        ; next tick; let them pass before the hook is in place.
        mov ax, [TICK_COUNT]
.first_tick:
        cmp ax, [TICK_COUNT]
        je .first_tick
        mov word [hook_ticks], 0
        cli                             ; no tick between the two words of the vector
        mov ax, [TIMER_HOOK]
        mov [previous_hook], ax
        mov ax, [TIMER_HOOK + 2]
        mov [previous_hook + 2], ax
        mov word [TIMER_HOOK], timer_hook
        mov word [TIMER_HOOK + 2], 0
        sti
        mov byte [shown_second], 0FFh
        xor bx, bx                      ; hook ticks seen so far
        call show_clock
.wait:
        mov ah, 01h                     ; INT 16h AH = 01h: ZF = 0 when a key waits
        int 16h
        jnz .key
        cmp bx, [hook_ticks]
        je .wait
        mov bx, [hook_ticks]
        call show_clock
        jmp .wait
.key:
        call get_key                    ; take the key out of the buffer
        cli
        mov ax, [previous_hook]
        mov [TIMER_HOOK], ax
        mov ax, [previous_hook + 2]
        mov [TIMER_HOOK + 2], ax
        sti
        call newline
        mov si, msg_hook
        call print
        mov ax, [hook_ticks]
        xor dx, dx
        call print_dec32
        mov si, msg_ticks
        jmp print

; show_clock: rewrites the time on its line when the second has changed.
show_clock:
        mov ah, 02h
        int 1Ah
        jc .done
        cmp dh, [shown_second]
        je .done
        mov [shown_second], dh
        mov al, CR
        call putc
        call print_time
.done:
        ret

; timer_hook: the clock command's handler in vector 1Ch. It may run with any DS, so its data
; is reached through CS. PUSHF and a far call make the stack that an INT would, so the
; previous handler's IRET comes back here; tty86 completes a far call to one of its own
; vectors natively.
timer_hook:
        inc word [cs:hook_ticks]
        pushf
        call far [cs:previous_hook]
        iret

; note TEXT: writes TEXT to the note sector with INT 13h AH = 03h.
cmd_note:
        cmp byte [si], 0
        jne .save
        mov si, msg_note_usage
        jmp print
.save:
        mov di, sector
        mov cx, SECTOR_SIZE / 2
        xor ax, ax
        rep stosw                       ; a clean sector
        mov di, sector
        mov word [di], NOTE_MAGIC & 0FFFFh
        mov word [di + 2], NOTE_MAGIC >> 16
        add di, 4
.copy:
        lodsb
        stosb
        test al, al
        jnz .copy
        mov ax, 0300h | 1               ; AH = 03h write sectors, AL = 1
        call note_transfer
        jc disk_error
        mov si, msg_saved
        jmp print

; show: reads the note sector back with INT 13h AH = 02h and prints the note.
cmd_show:
        mov ax, 0200h | 1               ; AH = 02h read sectors, AL = 1
        call note_transfer
        jc disk_error
        mov si, sector
        cmp word [si], NOTE_MAGIC & 0FFFFh
        jne .none
        cmp word [si + 2], NOTE_MAGIC >> 16
        jne .none
        add si, 4
        call print
        jmp newline
.none:
        mov si, msg_no_note
        jmp print

; note_transfer: runs the INT 13h transfer in AX on the note sector, buffer `sector`.
note_transfer:
        mov ch, NOTE_CYLINDER
        mov cl, NOTE_SECTOR
        mov dh, NOTE_HEAD
        mov dl, [boot_drive]
        mov bx, sector                  ; ES:BX = the buffer
        int 13h
        ret

; disk_error: reports the status that a failed INT 13h call left in AH.
disk_error:
        push ax
        mov si, msg_disk_error
        call print
        pop ax
        mov al, ah
        call print_hex8
        mov si, msg_hex_end
        jmp print

; keys: shows the ASCII code and the scan code of each key, until Esc. An Esc that the next
; key follows within three timer ticks as [ or O starts a terminal's escape sequence (an
; arrow or function key), and its bytes are shown too.
cmd_keys:
        mov si, msg_keys
        call print
.next:
        call get_key
        push ax
        mov si, msg_ascii
        call print
        call print_hex8
        mov si, msg_hex_end_space
        call print
        pop ax
        push ax
        cmp al, ' '
        jb .no_glyph
        cmp al, '~'
        ja .no_glyph
        mov si, msg_quote
        call print
        call putc
        mov si, msg_quote
        call print
        jmp .scan
.no_glyph:
        mov si, msg_no_glyph
        call print
.scan:
        mov si, msg_scan
        call print
        pop ax
        push ax
        mov al, ah
        call print_hex8
        mov si, msg_hex_end
        call print
        pop ax
        cmp al, ESCAPE
        jne .next
        ; A key reaches the buffer with a timer tick, so three ticks are time enough for
        ; the rest of a sequence that the terminal sent at once.
        ; The count is read before the buffer: ticks that a burst brings come with the keys
        ; that they bring, so a key is never missed by the last look.
        mov bx, [TICK_COUNT]
.peek:
        mov cx, [TICK_COUNT]
        sub cx, bx                      ; ticks since the Esc, several at once after a wait
        mov ah, 01h                     ; INT 16h AH = 01h: look at the next key, if any
        int 16h
        jnz .peeked
        cmp cx, 3
        jb .peek
        ret
.peeked:
        cmp al, '['
        je .next
        cmp al, 'O'
        je .next
        ret                             ; the key stays in the buffer for the prompt

; exit: a far jump to 0000:0000, where tty86 ends the run with exit status 0.
cmd_exit:
        mov si, msg_bye
        call print
        jmp 0000h:0000h

; ---------------------------------------------------------------------------------------
; Output and parsing helpers
; ---------------------------------------------------------------------------------------

; putc: writes AL with INT 10h AH = 0Eh (teletype). Keeps every register.
putc:
        push ax
        push bx
        mov ah, 0Eh
        xor bx, bx                      ; page 0
        int 10h
        pop bx
        pop ax
        ret

; print: writes the zero-terminated string at SI. Keeps every register but SI.
print:
        push ax
.next:
        lodsb
        test al, al
        jz .done
        call putc
        jmp .next
.done:
        pop ax
        ret

newline:
        push si
        mov si, msg_newline
        call print
        pop si
        ret

; print_word: writes the word at SI, up to a space or the end of the line.
print_word:
        lodsb
        cmp al, ' '
        je .done
        test al, al
        jz .done
        call putc
        jmp print_word
.done:
        ret

; print_hex16, print_hex8: AX or AL as four or two upper-case hex digits. A packed BCD byte
; prints as its two decimal digits.
print_hex16:
        push ax
        mov al, ah
        call print_hex8
        pop ax
print_hex8:
        push ax
        push cx
        mov ah, al
        mov cl, 4
        shr al, cl
        call .digit
        mov al, ah
        and al, 0Fh
        call .digit
        pop cx
        pop ax
        ret
.digit:
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1
.out:
        jmp putc

; print_small: AL as a decimal number.
print_small:
        xor ah, ah
        xor dx, dx
        ; falls through

; print_dec32: DX:AX as an unsigned decimal number. Two divisions by 10 per digit, the high
; word first, so that neither quotient overflows.
print_dec32:
        push bx
        push cx
        push si
        mov si, 10
        xor cx, cx                      ; digits on the stack
.divide:
        mov bx, ax
        mov ax, dx
        xor dx, dx
        div si                          ; AX = high word / 10, DX = its remainder
        xchg ax, bx                     ; BX = high quotient, AX = low word
        div si                          ; AX = low quotient, DX = the digit
        push dx
        inc cx
        mov dx, bx                      ; DX:AX = the quotient
        mov bx, ax
        or bx, dx
        jnz .divide
.digits:
        pop ax
        add al, '0'
        call putc
        loop .digits
        pop si
        pop cx
        pop bx
        ret

; print_time: CH:CL:DH (packed BCD) as hh:mm:ss.
print_time:
        mov al, ch
        call print_hex8
        mov al, ':'
        call putc
        mov al, cl
        call print_hex8
        mov al, ':'
        call putc
        mov al, dh
        jmp print_hex8

; skip_spaces: moves SI past spaces.
skip_spaces:
        cmp byte [si], ' '
        jne .done
        inc si
        jmp skip_spaces
.done:
        ret

; lower_word: turns the upper-case letters of the word at SI into lower case, in place.
lower_word:
        push si
.next:
        mov al, [si]
        cmp al, ' '
        je .done
        test al, al
        jz .done
        cmp al, 'A'
        jb .keep
        cmp al, 'Z'
        ja .keep
        add byte [si], 'a' - 'A'
.keep:
        inc si
        jmp .next
.done:
        pop si
        ret

; match_word: compares the word at SI with the zero-terminated name at DI. CF = 0 and SI
; past the word when they are equal; CF = 1 otherwise.
match_word:
        mov ah, [di]
        inc di
        lodsb
        test ah, ah
        jz .end_of_name
        cmp al, ah
        je match_word
        stc
        ret
.end_of_name:
        dec si                          ; the byte after the name must end the word
        cmp al, ' '
        je .equal
        test al, al
        jz .equal
        stc
        ret
.equal:
        clc
        ret

; ---------------------------------------------------------------------------------------
; Texts
; ---------------------------------------------------------------------------------------

msg_banner      db "tty86 demo disk. Type help for the commands.", CR, LF, 0
msg_prompt      db "> ", 0
msg_newline     db CR, LF, 0
msg_rub_out     db BACKSPACE, ' ', BACKSPACE, 0
msg_unknown     db "unknown command: ", 0
msg_unknown_end db " (type help)", CR, LF, 0
msg_help        db "help          this list", CR, LF
                db "mem           memory size and equipment word (INT 12h, INT 11h)", CR, LF
                db "disk          drive parameters and type (INT 13h AH = 08h, 15h)", CR, LF
                db "time          the time, hh:mm:ss (INT 1Ah AH = 02h)", CR, LF
                db "date          the date, yyyy-mm-dd (INT 1Ah AH = 04h)", CR, LF
                db "uptime        timer ticks since start, in seconds (INT 1Ah AH = 00h)", CR, LF
                db "clock         the time each second until a key (INT 1Ch hook, INT 16h AH = 01h)", CR, LF
                db "note TEXT     saves TEXT on the disk (INT 13h AH = 03h)", CR, LF
                db "show          reads the note back (INT 13h AH = 02h)", CR, LF
                db "keys          ASCII and scan code of each key until Esc (INT 16h AH = 00h)", CR, LF
                db "exit          ends the run (far jump to 0000:0000)", CR, LF, 0
msg_memory      db "memory: ", 0
msg_memory_end  db " KiB", CR, LF, 0
msg_equipment   db "equipment word: ", 0
msg_equipment_end db "h", CR, LF, 0
msg_drive       db "drive ", 0
msg_drive_colon db ": ", 0
msg_cylinders   db " cylinders, ", 0
msg_heads       db " heads, ", 0
msg_sectors     db " sectors per track, drive type ", 0
msg_sectors_end db "h", CR, LF, 0
msg_type        db "disk type: ", 0
msg_dst         db " (daylight saving time)", 0
msg_clock_stopped db "the clock is not running", CR, LF, 0
msg_uptime      db "uptime: ", 0
msg_seconds     db " s, ", 0
msg_ticks       db " ticks", CR, LF, 0
msg_clock       db "the time, each second; press a key to stop", CR, LF, 0
msg_hook        db "the INT 1Ch hook saw ", 0
msg_note_usage  db "usage: note TEXT", CR, LF, 0
msg_saved       db "note saved", CR, LF, 0
msg_no_note     db "no note saved", CR, LF, 0
msg_disk_error  db "disk error ", 0
msg_hex_end     db "h", CR, LF, 0
msg_hex_end_space db "h ", 0
msg_keys        db "press keys to see their codes; Esc ends", CR, LF, 0
msg_ascii       db "ascii ", 0
msg_quote       db "'", 0
msg_no_glyph    db "   ", 0
msg_scan        db " scan ", 0
msg_bye         db "bye", CR, LF, 0

boot_drive      db 0
drive_type      db 0
last_head       db 0
last_sector     db 0
cylinders       dw 0
last_key        db 0
shown_second    db 0
hook_ticks      dw 0
previous_hook   dd 0

%if ($ - $$) > STAGE2_SECTORS * SECTOR_SIZE
%error "the second stage does not fit in STAGE2_SECTORS sectors"
%endif
        times STAGE2_SECTORS * SECTOR_SIZE - ($ - $$) db 0

; Buffers, after the loaded sectors and not part of the image.
        absolute STAGE2_ADDRESS + STAGE2_SECTORS * SECTOR_SIZE
line            resb LINE_MAX + 2           ; the line and its 0, rounded up to a word
sector          resb SECTOR_SIZE
