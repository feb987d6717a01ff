; Prints "x" and then jumps to itself for ever: only a limit ends the run.
%include "guest.inc"
        org     0x7C00

        putc    'x'
spin:   jmp     spin

        boot_signature
