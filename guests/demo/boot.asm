; The demo disk's boot sector.
;
; The BIOS has read this sector to 0000:7C00 and jumped to it with DL = the boot drive.
; It loads the second stage from the sectors after it on track 0 with INT 13h AH = 02h,
; checks that what arrived is the second stage, and jumps to it with DL still the drive.
; A disk that cannot be read, or that holds no second stage, ends with INT 18h, which a PC
; BIOS offers for "no bootable disk" (tty86 ends the run there with its not-implemented line).

%include "layout.inc"

        bits 16
        cpu 8086                        ; what tty86 runs (and every PC)
        org 7C00h

start:
        cli                             ; no interrupt while SS:SP is half set
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 7C00h                   ; the stack grows down from this sector
        sti
        cld
        mov [boot_drive], dl

        mov si, msg_booting
        call print

        mov di, 3                       ; three tries, with a drive reset after each failure
.read:
        mov ax, 0200h | STAGE2_SECTORS  ; AH = 02h read sectors, AL = how many
        mov cx, STAGE2_SECTOR           ; CH = cylinder 0, CL = first sector
        xor dh, dh                      ; head 0
        mov dl, [boot_drive]
        mov bx, STAGE2_ADDRESS          ; ES:BX = where the sectors go
        int 13h
        jnc .loaded
        xor ah, ah                      ; AH = 00h reset the drive, then try again
        mov dl, [boot_drive]
        int 13h
        dec di
        jnz .read
        mov si, msg_read_error
        jmp fail

.loaded:
        ; A short image reads as success but leaves the memory as it was: check the mark.
        cmp word [STAGE2_ADDRESS], STAGE2_MAGIC
        je .run
        mov si, msg_no_stage2
        jmp fail
.run:
        mov dl, [boot_drive]
        jmp 0000h:STAGE2_ADDRESS + 2    ; past the mark

fail:
        call print
        int 18h                         ; no bootable disk
.hang:
        jmp .hang                       ; a BIOS whose INT 18h returns

; print: writes the zero-terminated string at DS:SI with INT 10h AH = 0Eh (teletype).
print:
        mov ah, 0Eh
        xor bx, bx                      ; BH = page 0, BL = colour (unused in text mode)
.next:
        lodsb
        test al, al
        jz .done
        int 10h
        jmp .next
.done:
        ret

msg_booting     db "Booting the tty86 demo disk", 13, 10, 0
msg_read_error  db "boot: disk read error", 13, 10, 0
msg_no_stage2   db "boot: no second stage on this disk", 13, 10, 0
boot_drive      db 0

        times 510 - ($ - $$) db 0
        dw 0AA55h                       ; boot signature
