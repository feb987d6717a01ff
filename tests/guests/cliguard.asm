; Rewrites vector 1Ch again and again between CLI and STI, offset word first, then segment
; word, alternating between two values that reach the same handler (0000:tick and
; 07C0:tick-7C00h). A tick that came between the two writes would enter a half-written vector;
; with CLI holding the ticks off none does. Prints 'ok' after ten ticks.
%include "guest.inc"
        org     0x7C00

again:  cli
        mov     word [0x1C * 4], tick
        call    delay
        mov     word [0x1C * 4 + 2], 0x0000
        sti
        nop                             ; the tick waiting, if any, comes after this
        cli
        mov     word [0x1C * 4], tick - 0x7C00
        call    delay
        mov     word [0x1C * 4 + 2], 0x07C0
        sti
        cmp     word [count], 10
        jb      again
        cli
        mov     word [0x1C * 4], 0x001C
        mov     word [0x1C * 4 + 2], 0x0000
        sti
        putc    'o'
        putc    'k'
        exit_run

delay:  mov     si, 300
.next:  dec     si
        jnz     .next
        ret

; Reached through either segment: addresses its counter through DS = 0.
tick:   push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        inc     word [count]
        pop     ax
        pop     ds
        iret

count:  dw      0
        boot_signature
