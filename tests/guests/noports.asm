; What a program that probes the AT's system services, the serial ports and the printers is
; told: for each call, AX after it as four hex digits, and then 'c' when CF = 1, else 'n'.
%include "guest.inc"
        org     0x7C00

        mov     si, calls
.next:  lodsw                           ; the interrupt number, then AX for the call
        test    al, al
        jz      .done
        mov     [.int + 1], al
        lodsw
        mov     dx, 0x0000
        clc
.int:   int     0x00
        pushf
        call    put_hex
        popf
        mov     al, 'n'
        jnc     .flag
        mov     al, 'c'
.flag:  mov     ah, 0x0E
        int     0x10
        jmp     .next
.done:  exit_run

calls:  dw      0x15, 0xC000            ; system configuration: not supported
        dw      0x15, 0x8800            ; extended memory: none
        dw      0x15, 0xE820            ; memory map: not supported
        dw      0x15, 0x4100            ; wait on external event: not supported
        dw      0x15, 0x4F1E            ; keyboard intercept: keep the scan code
        dw      0x14, 0x00E3            ; initialise the serial port: time-out
        dw      0x14, 0x0141            ; send a byte: time-out
        dw      0x17, 0x0041            ; print a byte: time-out
        dw      0x17, 0x0200            ; printer status: time-out
        dw      0

        put_hex_routine put_hex
        boot_signature
