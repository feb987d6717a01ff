; Reads keys in a loop and echoes each until '.', then prints 'F' when they all came within 9
; ticks (half a second) of the first, else 'S'.
%include "guest.inc"
        org     0x7C00

        mov     ah, 0x00
        int     0x16
        push    ax
        mov     ah, 0x00
        int     0x1A
        mov     si, dx                  ; the tick count at the first key
        pop     ax
.echo:  mov     ah, 0x0E
        int     0x10
        cmp     al, '.'
        je      .done
        mov     ah, 0x00
        int     0x16
        jmp     .echo
.done:  mov     ah, 0x00
        int     0x1A
        sub     dx, si
        mov     al, 'F'
        cmp     dx, 9
        jb      .print
        mov     al, 'S'
.print: mov     ah, 0x0E
        int     0x10
        exit_run

        boot_signature
