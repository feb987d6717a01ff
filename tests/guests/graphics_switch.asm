; Text, then mode 13h, then text again, a key between each: "BEFORE" on the text screen; the
; top half of the screen in colour 4 (red); "AFTER" on the text screen; then the end.
%include "guest.inc"
        org     0x7C00

        mov     ax, 0x0003
        int     0x10
        mov     si, before
        call    puts
        xor     ah, ah
        int     0x16

        mov     ax, 0x0013
        int     0x10
        mov     ax, 0xA000
        mov     es, ax
        xor     di, di
        mov     cx, 320 * 100
        mov     al, 4
        rep stosb
        xor     ah, ah
        int     0x16

        mov     ax, 0x0003
        int     0x10
        mov     si, after
        call    puts
        xor     ah, ah
        int     0x16
        exit_run

puts_routine puts

before: db      "BEFORE", 0
after:  db      "AFTER", 0
