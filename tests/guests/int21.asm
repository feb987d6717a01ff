; INT 21h in a boot sector, the newcomer's DOS call, reached through a vector that held a native
; service while the loop ran hot (translated) and then is set back to 0000:0000: the failure
; names interrupt 21h, not service 00h.
%include "guest.inc"
        org     0x7C00

        mov     word [0x21 * 4], 0x0011         ; INT 21h runs the equipment service ...
        mov     cx, 3000
again:  cmp     cx, 1
        jne     call21
        mov     word [0x21 * 4], 0              ; ... until the last trip
call21: mov     ah, 0x4C
        int     0x21
        loop    again
        exit_run

        boot_signature
