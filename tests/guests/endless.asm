; Prints the digits 0-9 over and over, without end, for the tests of an output that fails.
%include "guest.inc"
        org     0x7C00

.again: mov     al, '0'
.next:  mov     ah, 0x0E
        int     0x10
        inc     al
        cmp     al, '9' + 1
        jne     .next
        jmp     .again

        boot_signature
