; Video services over hot code in mode 13h's memory at A000h. A routine in the pixels of row 12
; is called far every trip; on trip 500 INT 10h AH = 0Ch writes a new opcode as a pixel over its
; first byte, and on trip 700 AH = 10h AL = 17h reads a DAC colour (05h 01h 00h: ADD AX, 1) over
; its first three. Prints the calls each version took: 01F3 00C8 012D.
%include "guest.inc"
        org     0x7C00

CODE equ 12 * 320 + 256                 ; 1000h: row 12, column 256

start:
        mov     ax, 0x0013
        int     0x10
        mov     ax, 0xA000
        mov     es, ax
        mov     word [es:CODE], 0x9046            ; INC SI, NOP,
        mov     word [es:CODE + 2], 0xCB90        ; NOP, RETF
        mov     ax, 0x1010                        ; DAC colour 200 = 05h, 01h, 00h
        mov     bx, 200
        mov     dh, 0x05
        mov     cx, 0x0100
        int     0x10

        xor     si, si
        xor     di, di
        xor     bp, bp                            ; the third version's count, from AX
        mov     cx, HOT_TRIPS
.trip:  cmp     cx, HOT_TRIPS + 1 - 500
        jne     .no_pixel
        push    cx
        mov     ax, 0x0C47                        ; INC DI, as colour 47h
        xor     bx, bx
        mov     cx, 256
        mov     dx, 12
        int     0x10
        pop     cx
.no_pixel:
        cmp     cx, HOT_TRIPS + 1 - 700
        jne     .no_colour
        push    cx
        mov     ax, 0x1017                        ; one colour to ES:DX
        mov     bx, 200
        mov     cx, 1
        mov     dx, CODE
        int     0x10
        pop     cx
.no_colour:
        xor     ax, ax
        call    0xA000:CODE
        add     bp, ax
        loop    .trip

        mov     ax, 0x0003
        int     0x10
        mov     ax, si
        call    put_hex
        mov     ax, di
        call    put_hex
        mov     ax, bp
        call    put_hex
        exit_run

        put_hex_routine put_hex
        boot_signature
