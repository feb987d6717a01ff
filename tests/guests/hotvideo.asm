; Video services over hot code in the text screen's memory. A routine in the cells of row 10
; is called far every trip; on trip 500 INT 10h AH = 0Ah writes a new opcode into its first
; character, and on trip 700 AH = 06h scrolls row 11, another routine, up over it. Prints the
; calls each version took: 01F3 00C8 012D.
%include "guest.inc"
        org     0x7C00

ROW_10 equ 10 * 160

start:
        mov     ax, 0xB800
        mov     es, ax
        mov     word [es:ROW_10], 0xCB46          ; INC SI, RETF (as character, attribute)
        mov     word [es:ROW_10 + 160], 0xCB45    ; INC BP, RETF
        mov     ah, 0x02                          ; the cursor to row 10, column 0
        xor     bh, bh
        mov     dx, 0x0A00
        int     0x10

        xor     si, si
        xor     di, di
        xor     bp, bp
        mov     cx, HOT_TRIPS
.trip:  cmp     cx, HOT_TRIPS + 1 - 500
        jne     .no_write
        push    cx
        mov     ax, 0x0A47                        ; INC DI once at the cursor
        xor     bx, bx
        mov     cx, 1
        int     0x10
        pop     cx
.no_write:
        cmp     cx, HOT_TRIPS + 1 - 700
        jne     .no_scroll
        push    cx
        mov     ax, 0x0601                        ; rows 10 and 11 up by one
        mov     bh, 0x07
        mov     cx, 0x0A00
        mov     dx, 0x0B4F
        int     0x10
        pop     cx
.no_scroll:
        call    0xB800:ROW_10
        loop    .trip

        mov     ax, si
        call    put_hex
        mov     ax, di
        call    put_hex
        mov     ax, bp
        call    put_hex
        exit_run

        put_hex_routine put_hex
        boot_signature
