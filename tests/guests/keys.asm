; Keys through INT 16h: first read with AH = 00h, each printed as its ASCII byte and scan code,
; until '.'; then polled with AH = 01h (printing what the test shows) and taken with AH = 00h,
; until 'q'.
%include "guest.inc"
        org     0x7C00

read:   mov     ah, 0x00                ; the INT below is at 7C02h
        int     0x16
        call    put_ax
        cmp     al, '.'
        jne     read

poll:   mov     ah, 0x01
        int     0x16
        jz      poll
        call    put_ax
        mov     ah, 0x00
        int     0x16
        call    put_ax
        cmp     al, 'q'
        jne     poll
        exit_run

        put_ax_routine put_ax
        boot_signature
