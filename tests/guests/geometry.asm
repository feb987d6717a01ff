; Asks for the drive parameters and reads the last sector they describe: prints BL (drive
; type), CL (sectors per track), CH (last cylinder), DH (last head), the first word of the
; parameter table at ES:DI, then the first four bytes of the last sector.
%include "guest.inc"
        org     0x7C00

        mov     ah, 0x08
        int     0x13
        mov     al, bl
        mov     ah, cl
        call    put_ax
        mov     al, ch
        mov     ah, dh
        call    put_ax
        mov     ax, [es:di]
        call    put_ax
        push    cs
        pop     es
        mov     bx, 0x8000
        mov     dl, 0                   ; AH = 08h left the drive count in DL
        mov     ax, 0x0201              ; CH, CL and DH as AH = 08h left them
        int     0x13
        mov     ax, [0x8000]
        call    put_ax
        mov     ax, [0x8002]
        call    put_ax
        exit_run

        put_ax_routine put_ax
        boot_signature
