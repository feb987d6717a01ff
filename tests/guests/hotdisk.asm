; INT 13h sector reads over hot code. The first loop calls a routine at 0000:9000 every trip
; and reads two sectors to 0000:8E00 on trip 300, the second of which lands on the routine:
; 012B 02BD (calls before and after). The second loop calls a routine that itself reads a
; sector, on trip 400 over itself, and the instruction after its INT 13h must be the one the
; read brought: 018F 0259.
%include "guest.inc"
        org     0x7C00

ROUTINE   equ 0x9000
SELF_READ equ 0x9400
BUFFER    equ 0x1000                    ; where the reads go on the trips that patch nothing

start:
        mov     bx, ROUTINE             ; sector 2, the first routine
        mov     cl, 2
        call    read_sector
        mov     bx, SELF_READ           ; sector 4, the first self-reading routine
        mov     cl, 4
        call    read_sector

        start_counts
.call:  pick_on_trip 300, ROUTINE - 512, BUFFER
        push    cx
        mov     ax, 0x0202              ; sectors 2 and 3
        mov     cx, 0x0002
        xor     dx, dx
        int     0x13
        pop     cx
        call    ROUTINE
        loop    .call
        call    put_counts

        start_counts
.self:  pick_on_trip 400, SELF_READ, BUFFER
        push    cx
        mov     ax, 0x0201              ; sector 5
        mov     cx, 0x0005
        xor     dx, dx
        call    SELF_READ
        pop     cx
        loop    .self
        call    put_counts
        exit_run

; Reads sector CL of cylinder 0, head 0 to 0000:BX.
read_sector:
        mov     ax, 0x0201
        xor     ch, ch
        xor     dx, dx
        int     0x13
        ret

        put_si_di_routine put_counts, put_hex
        put_hex_routine put_hex
        boot_signature

; Sectors 2 to 5: the two routines, then the two self-reading routines, alike up to the
; instruction after their INT 13h.
%macro end_sector 0
        times   (512 - ($ - $$) % 512) % 512 db 0
%endmacro
        inc     si
        ret
        end_sector
        inc     di
        ret
        end_sector
        int     0x13
        inc     si
        ret
        end_sector
        int     0x13
        inc     di
        ret
        end_sector
