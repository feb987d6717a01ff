; For the terminal test: prints each key as "[key]" and a line feed. 'q' ends the run, 'f'
; ends it through an unprovided service, 'l' spins until the program is stopped from outside.
%include "guest.inc"
        org     0x7C00

next:   mov     ah, 0x00
        int     0x16
        mov     bl, al
        putc    '['
        putc    bl
        putc    ']'
        putc    0x0A
        cmp     bl, 'q'
        je      .quit
        cmp     bl, 'f'
        je      .fail
        cmp     bl, 'l'
        jne     next
.spin:  jmp     .spin
.fail:  mov     ah, 0x88
        int     0x18
.quit:  exit_run

        boot_signature
