; A 1Ch clock while INT 16h AH = 00h waits for a key that never comes: the handler counts the
; ticks and, at the 18th, prints 'w' and ends the run from inside the wait.
%include "guest.inc"
        org     0x7C00

        mov     word [0x1C * 4], tick
        mov     ah, 0x00
        int     0x16
        putc    '!'                     ; a key came: not what the test sends
        exit_run

tick:   inc     word [cs:count]
        cmp     word [cs:count], 18
        jb      .done
        putc    'w'
        exit_run
.done:  iret

count:  dw      0
        boot_signature
