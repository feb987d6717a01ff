; HLT with interrupts disabled, followed by data that must never run.
%include "guest.inc"
        org     0x7C00

        cli
        hlt
        db      0xF0, 0x0F, 0xFF        ; no instruction of this machine
        boot_signature
