; Teletype bytes go out uninterpreted; other video requests, the equipment list and the memory
; size leave or set registers as the PC does.
%include "guest.inc"
        org     0x7C00

        mov     si, bytes
        mov     cx, bytes_end - bytes
.next:  lodsb
        mov     ah, 0x0E
        int     0x10
        loop    .next

        mov     ax, 0x0F58              ; read video mode: nothing happens
        mov     bx, 0x1234
        int     0x10
        call    put_ax                  ; 58h 0Fh
        mov     ax, bx
        call    put_ax                  ; 34h 12h

        mov     ax, 0xFFFF
        int     0x11
        call    put_ax                  ; 21h 00h
        int     0x12
        call    put_ax                  ; 80h 02h
        exit_run

        put_ax_routine put_ax
bytes:  db      "A", 0x0D, 0x0A, 0x08, 0x07, 0x00, 0xFF, 0x1B, "z"
bytes_end:
        boot_signature
