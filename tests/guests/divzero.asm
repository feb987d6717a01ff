; DIV by zero at 0000:7C05 with the start-up vector 0: the divide error, its address past the
; DIV as the 8086 pushes it.
%include "guest.inc"
        org     0x7C00

        mov     ax, 5
        xor     bl, bl
        div     bl
        exit_run

        boot_signature
