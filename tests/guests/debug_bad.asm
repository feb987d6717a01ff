; Sets AX and BX, then runs 0Fh 01h 02h, an opcode the machine does not provide.
%include "guest.inc"
        org     0x7C00

        mov     ax, 0x1234
        mov     bx, ax
        db      0x0F, 0x01, 0x02

        boot_signature
