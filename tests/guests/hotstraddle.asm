; Stores that reach into hot code from a byte before it. Prints the trips or calls counted by
; each version:
;   a word store on trip 300 into the immediate of MOV AL, 0 and the INC SI after it, both
;   hot, the same run: 02BD 012B 02BD (the 701 ones MOV AL, 1 added, INC SI, INC DI);
;   a word store on trip 400 into the byte before a hot routine and its first byte: 018F 0259;
;   a byte store on trip 500 into the immediate of a hot MOV AX that starts at linear 1FFFFh,
;   the byte past the boundary at 20000h: 01F5 (the ones it then added);
;   a word store on trip 600 into 2FFFFh, before a boundary, and 30000h, the first byte of a
;   hot routine: 0257 0191.
%include "guest.inc"
        org     0x7C00

CROSS_SEG  equ 0x1F00                   ; where the copied loop runs
CROSS_AT   equ 0x1FFFF - (cross_loop.mov_ax - cross_loop)
PAST_SEG   equ 0x3000                   ; the routine at linear 30000h
BEFORE_SEG equ 0x2FF0                   ; 2FF0:00FF is linear 2FFFFh

start:
        xor     bp, bp
        start_counts
.two:   xor     ax, ax
        pick_on_trip 300, .mov_al + 1, HOT_SCRATCH
        mov     word [bx], 0x4701       ; immediate 1, INC DI
.mov_al:
        mov     al, 0
        inc     si
        add     bp, ax
        loop    .two
        mov     ax, bp
        call    put_hex
        call    put_counts

        start_counts
.before:
        pick_on_trip 400, count - 1, HOT_SCRATCH
        mov     word [bx], 0x4700       ; INC DI as the routine's first byte
        call    count
        loop    .before
        call    put_counts

        mov     ax, CROSS_SEG
        mov     es, ax
        mov     di, CROSS_AT - CROSS_SEG * 16
        mov     si, cross_loop
        mov     cx, cross_loop.end - cross_loop
        rep     movsb
        mov     ax, 0x2000
        mov     ds, ax
        xor     bp, bp
        call    CROSS_SEG:(CROSS_AT - CROSS_SEG * 16)
        xor     ax, ax
        mov     ds, ax
        mov     ax, bp
        call    put_hex

        mov     ax, PAST_SEG
        mov     es, ax
        xor     di, di
        mov     si, far_count
        mov     cx, far_count.end - far_count
        rep     movsb
        mov     ax, BEFORE_SEG
        mov     es, ax
        start_counts
.past:  pick_on_trip 600, 0x00FF, 0x0000
        mov     word [es:bx], 0x4700
        call    PAST_SEG:0
        loop    .past
        call    put_counts
        exit_run

        db      0                       ; never run: the first byte of the store above
count:  inc     si
        ret

; Copied to CROSS_SEG:xxxx with its MOV AX at linear 1FFFFh, and run there with DS = 2000h.
cross_loop:
        mov     cx, HOT_TRIPS
.trip:  pick_on_trip 500, 0x0000, 0x0100
        mov     byte [bx], 0x01
.mov_ax:
        mov     ax, strict word 0
        add     bp, ax
        loop    .trip
        retf
.end:

; Copied to linear 30000h.
far_count:
        inc     si
        retf
.end:

        put_si_di_routine put_counts, put_hex
        put_hex_routine put_hex
        boot_signature
