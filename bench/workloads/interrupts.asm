; Interrupt workload: INT to a guest handler and IRET, four times a trip, and after every 256
; trips INT 1Ah AH = 00h, a native service in tty86 (the BIOS's own code under another
; emulator, where it costs tens of microseconds: hence not once a trip). The tick count that
; INT 1Ah returns in CX:DX and AL varies from run to run and stays out of the checksum, which
; holds what the handler leaves behind: DX:AX = (DI xor SI):BX.
;
;   setup        7                    the vector (2), xor bx, mov si, xor di, mov bp, jmp
;   group        GROUPS x (1 + 256 x 21 + 4)
;                                     mov cx; the trips; mov ah, int 1ah, dec bp, jnz
;     trip       21                   4 x (int 60h + handler 4: add, adc, xor, iret), loop
;   result       4                    mov ax, bx; mov dx, di; xor dx, si; jmp
%include "common.inc"

GROUPS equ 28000
VECTOR equ 0x60

        workload_start
        mov word [VECTOR * 4], handler
        mov word [VECTOR * 4 + 2], 0
        xor bx, bx
        mov si, 1
        xor di, di
        mov bp, GROUPS
        jmp group

handler:
        add bx, si
        adc di, bx
        xor si, di
        iret

group:
        mov cx, 256
trip:
        int VECTOR
        int VECTOR
        int VECTOR
        int VECTOR
        loop trip
        mov ah, 0
        int 0x1A
        dec bp
        jnz group
        mov ax, bx
        mov dx, di
        xor dx, si
        jmp finish

        workload_end 7 + GROUPS * (1 + 256 * 21 + 4) + 4, 0
