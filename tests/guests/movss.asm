; Switches stacks again and again with MOV SS, MOV SP, while a 1Ch handler checks that the
; stack it was entered on is one of the two whole stacks: 1000:8000 or 0000:7C00. A tick
; between MOV SS and MOV SP would push its frame through the old SP into the new segment.
; Prints 'ok' after ten ticks, or 'X' when a tick found a half-switched stack.
%include "guest.inc"
        org     0x7C00

        mov     word [0x1C * 4], check
again:  mov     ax, 0x1000
        mov     ss, ax
        mov     sp, 0x8000
        xor     ax, ax
        mov     ss, ax
        mov     sp, 0x7C00
        nop                             ; nine instructions: the polls meet every one
        cmp     word [count], 10
        jb      again
        mov     word [0x1C * 4], 0x001C
        cmp     word [bad], 0
        jne     .bad
        putc    'o'
        putc    'k'
        exit_run
.bad:   putc    'X'
        exit_run

; Entered with the frame of INT 1Ch (the native timer service pushes none): after the two
; pushes SP is 10 bytes below the top of the stack it belongs to.
check:  push    ax
        push    ds
        xor     ax, ax
        mov     ds, ax
        inc     word [count]
        mov     ax, ss
        cmp     ax, 0x1000
        je      .high
        cmp     sp, 0x7C00 - 32
        jb      .wrong
        cmp     sp, 0x7C00
        ja      .wrong
        jmp     .done
.high:  cmp     sp, 0x8000 - 32
        jb      .wrong
        cmp     sp, 0x8000
        jbe     .done
.wrong: mov     word [bad], 1
.done:  pop     ds
        pop     ax
        iret

count:  dw      0
bad:    dw      0
        boot_signature
