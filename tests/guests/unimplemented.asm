; INT 15h AH = 88h (extended memory size), which the machine does not provide, at 0000:7C50.
%include "guest.inc"
        org     0x7C00

        mov     ah, 0x88
        times   0x50 - ($ - $$) nop
        int     0x18
        exit_run

        boot_signature
