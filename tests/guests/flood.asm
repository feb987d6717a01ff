; Prints 131,072 letters, a to z over and over, then waits for a key, prints it and ends.
%include "guest.inc"
        org     0x7C00

        xor     si, si                  ; 65,536 letters, twice
        mov     di, 2
        mov     al, 'a'
.next:  mov     ah, 0x0E
        int     0x10
        inc     al
        cmp     al, 'z' + 1
        jne     .same
        mov     al, 'a'
.same:  dec     si
        jnz     .next
        dec     di
        jnz     .next
        mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        exit_run

        boot_signature
