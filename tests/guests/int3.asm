; An INT 3 left in the code as a breakpoint, between two letters: with the start-up vector 3
; it is service 03h, which is not provided, unless tty86-debug --int3-breaks stops at it.
%include "guest.inc"
        org     0x7C00

        putc    'a'
        int3
        putc    'b'
        exit_run

        boot_signature
