; Hooks INT 08h and INT 1Ch with handlers that count and then chain to the previous vector
; with JMP FAR [CS:old], the start-up values 0000:0008 and 0000:001C. Prints 'j' once the
; 1Ch handler has run 18 times, then 'c' when the timer service counted as many ticks.
%include "guest.inc"
        org     0x7C00

        mov     ax, [0x08 * 4]
        mov     [old08], ax
        mov     ax, [0x08 * 4 + 2]
        mov     [old08 + 2], ax
        mov     ax, [0x1C * 4]
        mov     [old1c], ax
        mov     ax, [0x1C * 4 + 2]
        mov     [old1c + 2], ax
        cli
        mov     word [0x08 * 4], hook08
        mov     word [0x1C * 4], hook1c
        sti
.wait:  cmp     word [count1c], 18
        jb      .wait
        putc    'j'
        cli
        mov     ax, [0x046C]
        cmp     ax, [count08]
        jne     .done
        putc    'c'
.done:  exit_run

hook08: inc     word [cs:count08]
        jmp     far [cs:old08]
hook1c: inc     word [cs:count1c]
        jmp     far [cs:old1c]

old08:  dd      0
old1c:  dd      0
count08: dw     0
count1c: dw     0
        boot_signature
