; INT 15h AH = 86h waits 500,000 microseconds (CX:DX = 0007h:A120h), timed by the tick count:
; 'W' when 8 to 11 ticks passed meanwhile (9.1 is exact), else 'w'; then CF as '0' or '1'.
%include "guest.inc"
        org     0x7C00

        mov     ah, 0x00
        int     0x1A
        mov     si, dx
        mov     ah, 0x86
        mov     cx, 0x0007
        mov     dx, 0xA120
        stc
        int     0x15
        mov     bl, '0'
        adc     bl, 0
        mov     ah, 0x00
        int     0x1A
        sub     dx, si
        mov     al, 'W'
        cmp     dx, 8
        jb      .slow
        cmp     dx, 11
        jbe     .print
.slow:  mov     al, 'w'
.print: mov     ah, 0x0E
        int     0x10
        mov     al, bl
        int     0x10
        exit_run

        boot_signature
