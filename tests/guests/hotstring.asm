; String instructions over hot code, each in a hot loop that aims it at scratch memory on
; every trip but one. Prints the calls or trips counted by each version:
;   REP MOVSB over the instructions right after itself on trip 300, changing their lengths:
;   012B 02BD;
;   REP MOVSW copying a routine from elsewhere over a hot one on trip 400: 018F 0259;
;   REP STOSB downwards (DF = 1) over the four NOPs of a hot routine on trip 500, making them
;   four INC BP: 07D4 (four for each of the last 501 calls);
;   REP INSB from a port over a hot routine on trip 600: 0257 0191.
%include "guest.inc"
        cpu     186
        org     0x7C00

PORT equ 0x0300

start:
        xor     dx, dx
        xor     bp, bp
        mov     cx, HOT_TRIPS
.movsb: pick_on_trip 300, .after, HOT_SCRATCH
        push    cx
        mov     di, bx
        mov     si, .add_bp
        mov     cx, 3
        rep     movsb
.after: inc     dx                      ; becomes ADD BP, 1
        nop
        nop
        pop     cx
        loop    .movsb
        call    put_dx_bp

        xor     dx, dx
        xor     bp, bp
        mov     cx, HOT_TRIPS
.movsw: pick_on_trip 400, count_dx, HOT_SCRATCH
        push    cx
        mov     di, bx
        mov     si, count_bp
        mov     cx, 1
        rep     movsw
        pop     cx
        call    count_dx
        loop    .movsw
        call    put_dx_bp

        xor     bp, bp
        mov     cx, HOT_TRIPS
.stosb: pick_on_trip 500, four_nops + 3, HOT_SCRATCH + 3
        push    cx
        mov     di, bx
        mov     al, 0x45                ; INC BP
        mov     cx, 4
        std
        rep     stosb
        cld
        pop     cx
        call    four_nops
        loop    .stosb
        mov     ax, bp
        call    put_hex

        mov     dx, PORT
        mov     al, 0x45                ; INC BP
        out     dx, al
        xor     si, si
        xor     bp, bp
        mov     cx, HOT_TRIPS
.insb:  pick_on_trip 600, count_si, HOT_SCRATCH
        push    cx
        mov     di, bx
        mov     cx, 1
        rep     insb
        pop     cx
        call    count_si
        loop    .insb
        mov     ax, si
        call    put_hex
        mov     ax, bp
        call    put_hex
        exit_run

.add_bp:
        add     bp, byte 1

; The hot routines, and the one copied over the first.
count_dx:
        inc     dx
        ret
count_bp:
        inc     bp
        ret
four_nops:
        times   4 nop
        ret
count_si:
        inc     si
        ret

put_dx_bp:
        mov     ax, dx
        call    put_hex
        mov     ax, bp
        call    put_hex
        ret

        put_hex_routine put_hex
        boot_signature
