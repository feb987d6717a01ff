; Teletype bytes go out uninterpreted, and move the cursor and fill the cells of the screen as
; they would on a PC's; the video mode query, the equipment list and the memory size set
; registers as the PC does.
%include "guest.inc"
        org     0x7C00

        mov     si, bytes
        mov     cx, bytes_end - bytes
.next:  lodsb
        mov     ah, 0x0E
        int     0x10
        loop    .next

        mov     ah, 0x03                ; read the cursor of page 0: row 1, column 4
        xor     bh, bh
        int     0x10
        mov     ax, dx
        call    put_ax                  ; 04h 01h
        mov     ax, 0xB800              ; the cell before it: "z" in light grey
        mov     es, ax
        mov     ax, [es:(80 + 3) * 2]
        call    put_ax                  ; 7Ah 07h

        mov     ax, 0x0F58              ; read video mode: 80 columns, mode 03h, page 0
        mov     bx, 0x1234
        int     0x10
        call    put_ax                  ; 03h 50h
        mov     ax, bx
        call    put_ax                  ; 34h 00h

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
