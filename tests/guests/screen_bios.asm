; Writes the text screen through INT 10h: a teletype line, three white-on-red X at row 4 from
; column 5 (AH = 09h after AH = 02h), a green window over rows 10-12, columns 0-9 (AH = 06h),
; "str" in light green at row 6 with the cursor left after it (AH = 13h) and "tt" through the
; teletype there. Then it waits for a key, prints it through the teletype and ends.
%include "guest.inc"
        org     0x7C00

        mov     si, boot
        call    puts

        mov     ah, 0x02                ; cursor of page 0 to row 4, column 5
        xor     bh, bh
        mov     dx, 0x0405
        int     0x10
        mov     ax, 0x0958              ; 'X' in white on red, three times
        mov     bx, 0x004F
        mov     cx, 3
        int     0x10

        mov     ax, 0x0600              ; blank rows 10-12, columns 0-9 in black on green
        mov     bh, 0x20
        mov     cx, 0x0A00
        mov     dx, 0x0C09
        int     0x10

        mov     ax, 0x1301              ; "str" at row 6, column 0, cursor after it
        mov     bx, 0x000A
        mov     cx, 3
        mov     dx, 0x0600
        mov     bp, str
        int     0x10

        putc    't'
        putc    't'

        mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        exit_run

        puts_routine puts
boot:   db      "boot", 0x0D, 0x0A, 0
str:    db      "str"
        boot_signature
