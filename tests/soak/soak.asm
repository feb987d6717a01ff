; The soak guest: a long run of 32-bit LCG steps (16-bit MUL, ADD, ADC, stores through ES) with
; the timer ticking, its own INT 1Ch handler chained to the BIOS one, key codes arriving on
; standard input, and after every chunk of 65536 steps a string copy and compare of the step
; ring, one sector written to the image and read back. At the end it prints what it computed,
; which run_soak.py checks against its own model of the same arithmetic.
;
; The boot sector loads the rest (STAGE_SECTORS sectors) to 0000:7E00, where the parameters
; that run_soak.py patches come first.

cpu 8086
bits 16
org 0x7C00

STAGE_SECTORS equ 4
RING_SEG equ 0x2000          ; the last 32768 high words of x
COPY_SEG equ 0x3000
READBACK equ 0x9000          ; 0000:9000, one sector read back from the image
LCG_A_LO equ 0x4E6D          ; x = x * 41C64E6Dh + 3039h mod 2^32
LCG_A_HI equ 0x41C6
LCG_C equ 0x3039

boot:
    xor ax, ax
    mov ds, ax
    mov es, ax
    mov ss, ax
    mov sp, 0x7C00
    mov ax, 0x0200 + STAGE_SECTORS
    mov cx, 0x0002               ; cylinder 0, sector 2
    xor dx, dx                   ; head 0, drive 0
    mov bx, 0x7E00
    int 0x13
    jnc .loaded
    mov al, 'L'
    jmp fail
.loaded:
    jmp main

; Prints "FAIL c" with the reason in AL and stops.
fail:
    push ax
    mov si, fail_text
    call print
    pop ax
    call putc
    mov al, 13
    call putc
    mov al, 10
    call putc
    jmp 0:0

putc:
    mov ah, 0x0E
    int 0x10
    ret

; Prints the zero-terminated text at DS:SI.
print:
    lodsb
    or al, al
    jz .end
    call putc
    jmp print
.end:
    ret

fail_text: db 'FAIL ', 0

    times 510 - ($ - $$) db 0
    dw 0xAA55

; ---- stage 2, at 0000:7E00 ----
chunks:        dw 1          ; patched: chunks of 65536 LCG steps
keys_expected: dw 0          ; patched: key codes that standard input will bring
first_lba:     dw 8          ; patched: sectors first_lba .. first_lba + lba_span - 1 take
lba_span:      dw 2000       ; the ring's first sector, one per chunk in turn

main:
    cld
    mov ax, [0x1C * 4]
    mov [old1c], ax
    mov ax, [0x1C * 4 + 2]
    mov [old1c + 2], ax
    mov word [0x1C * 4 + 2], 0
    mov word [0x1C * 4], tick_handler
    mov ax, [first_lba]
    mov [lba], ax
    mov bp, [chunks]

chunk_loop:
    mov ax, RING_SEG
    mov es, ax
    xor di, di
    xor cx, cx                   ; LOOP from 0: 65536 steps
step:
    mov ax, [x_lo]
    mov bx, LCG_A_LO
    mul bx                       ; DX:AX = xl * a_lo
    mov si, ax
    mov [carry], dx
    mov ax, [x_lo]
    mov bx, LCG_A_HI
    mul bx
    add [carry], ax              ; + low(xl * a_hi)
    mov ax, [x_hi]
    mov bx, LCG_A_LO
    mul bx
    add ax, [carry]              ; + low(xh * a_lo)
    add si, LCG_C
    adc ax, 0
    mov [x_lo], si
    mov [x_hi], ax
    mov [es:di], ax              ; the high word: the low words repeat every 65536 steps
    add di, 2
    loop step

    call check_ring
    call disk_round
    call take_keys
    dec bp
    jz finish
    jmp chunk_loop

finish:
    ; The keys still to come, waiting for each.
.more:
    mov ax, [keycount]
    cmp ax, [keys_expected]
    jae .keys_done
    mov ah, 0
    int 0x16
    call add_key
    jmp .more
.keys_done:

    ; Tick count of the BIOS and of our own handler, read with no tick in between.
.ticks:
    mov si, [ticks_lo]
    mov di, [ticks_hi]
    mov ah, 0
    int 0x1A
    cmp si, [ticks_lo]
    jne .ticks
    mov [bios_lo], dx
    mov [bios_hi], cx

    ; Hash of the ring's words in order: h = (h rotated left by 1) + word.
    push ds
    mov ax, RING_SEG
    mov ds, ax
    xor si, si
    xor bx, bx
    mov cx, 0x8000
.hash:
    lodsw
    rol bx, 1
    add bx, ax
    loop .hash
    pop ds

    mov si, t_x
    call print
    mov ax, [x_hi]
    call hex16
    mov ax, [x_lo]
    call hex16
    mov si, t_b
    call print
    mov ax, bx
    call hex16
    mov si, t_k
    call print
    mov ax, [keysum]
    call hex16
    mov si, t_n
    call print
    mov ax, [keycount]
    call hex16
    mov si, t_t
    call print
    mov ax, [bios_hi]
    call hex16
    mov ax, [bios_lo]
    call hex16
    mov si, t_h
    call print
    mov ax, [ticks_hi]
    call hex16
    mov ax, [ticks_lo]
    call hex16
    mov si, t_end
    call print
    jmp 0:0

; The ring copied to COPY_SEG with REP MOVSW and compared back with REPE CMPSW.
check_ring:
    push ds
    mov ax, RING_SEG
    mov ds, ax
    mov ax, COPY_SEG
    mov es, ax
    xor si, si
    xor di, di
    mov cx, 0x8000
    rep movsw
    xor si, si
    xor di, di
    mov cx, 0x8000
    repe cmpsw
    pop ds
    je .same
    mov al, 'C'
    jmp fail
.same:
    ret

; The ring's first sector written at [lba] and read back into 0000:READBACK; lba moves on.
disk_round:
    mov ax, [lba]
    xor dx, dx
    mov bx, 36
    div bx                       ; AX = cylinder, DX = head * 18 + sector - 1
    mov ch, al
    mov ax, dx
    mov bl, 18
    div bl
    mov dh, al
    mov cl, ah
    inc cl
    xor dl, dl
    mov ax, RING_SEG
    mov es, ax
    xor bx, bx
    mov ax, 0x0301
    int 0x13
    jc .bad
    xor ax, ax
    mov es, ax
    mov bx, READBACK
    mov ax, 0x0201
    int 0x13
    jc .bad
    push ds
    mov ax, RING_SEG
    mov ds, ax
    xor si, si
    mov di, READBACK
    mov cx, 256
    repe cmpsw
    pop ds
    jne .bad
    mov ax, [lba]
    inc ax
    mov bx, [first_lba]
    add bx, [lba_span]
    cmp ax, bx
    jb .keep
    mov ax, [first_lba]
.keep:
    mov [lba], ax
    ret
.bad:
    mov al, 'D'
    jmp fail

; Every key already in the ring.
take_keys:
    mov ah, 1
    int 0x16
    jz .none
    mov ah, 0
    int 0x16
    call add_key
    jmp take_keys
.none:
    ret

; keysum = keysum * 31 + ASCII code; keycount + 1.
add_key:
    xor ah, ah
    mov bx, ax
    mov ax, [keysum]
    mov dx, 31
    mul dx
    add ax, bx
    mov [keysum], ax
    inc word [keycount]
    ret

; AX as four hexadecimal digits.
hex16:
    mov cx, 4
.digit:
    push cx
    mov cl, 4
    rol ax, cl
    push ax
    and al, 0x0F
    add al, '0'
    cmp al, '9'
    jbe .out
    add al, 'A' - '0' - 10
.out:
    call putc
    pop ax
    pop cx
    loop .digit
    ret

; The guest's INT 1Ch: counts the tick, uses registers and flags, and chains to the BIOS.
tick_handler:
    push ax
    push dx
    push ds
    xor ax, ax
    mov ds, ax
    add word [ticks_lo], 1
    adc word [ticks_hi], 0
    mov ax, 0x1234
    mul ax
    pushf
    call far [old1c]
    pop ds
    pop dx
    pop ax
    iret

t_x: db 'x=', 0
t_b: db ' b=', 0
t_k: db ' k=', 0
t_n: db ' n=', 0
t_t: db ' t=', 0
t_h: db ' h=', 0
t_end: db 13, 10, 0

x_lo: dw 1
x_hi: dw 0
carry: dw 0
ticks_lo: dw 0
ticks_hi: dw 0
bios_lo: dw 0
bios_hi: dw 0
keysum: dw 0
keycount: dw 0
lba: dw 0
old1c: dd 0

    times (STAGE_SECTORS + 1) * 512 - ($ - $$) db 0
