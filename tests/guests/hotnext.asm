; Hot loops that, on trip 300, store into the instruction right after the store and run it
; as changed on that same trip. Prints the trips counted by each version:
;   an opcode of the same length, INC SI made INC DI: 012B 02BD;
;   a two-byte MOV made a NOP and the INC SI its immediate held: 02BD 03E8 (INC SI from trip
;   300 on, and every trip);
;   a NOP made an ES: prefix, through a CS: store, so that the INC after it counts in another
;   segment: 012B 02BD.
%include "guest.inc"
        org     0x7C00

COUNTER   equ HOT_SCRATCH + 0x100
OTHER_SEG equ 0x1000                    ; ES, so that ES:COUNTER is another word

start:
        start_counts
.same:  pick_on_trip 300, .next, HOT_SCRATCH
        mov     byte [bx], 0x47         ; INC DI
.next:  inc     si
        loop    .same
        call    put_counts

        start_counts
.split: pick_on_trip 300, .mov, HOT_SCRATCH
        mov     byte [bx], 0x90         ; NOP, leaving the immediate 46h to run as INC SI
.mov:   mov     al, 0x46
        inc     di
        loop    .split
        call    put_counts

        mov     ax, OTHER_SEG
        mov     es, ax
        mov     cx, HOT_TRIPS
.prefix:
        pick_on_trip 300, .nop, HOT_SCRATCH
        mov     byte [cs:bx], 0x26      ; ES:
.nop:   nop
        inc     word [COUNTER]
        loop    .prefix
        mov     ax, [COUNTER]
        call    put_hex
        mov     ax, [es:COUNTER]
        call    put_hex
        exit_run

        put_si_di_routine put_counts, put_hex
        put_hex_routine put_hex
        boot_signature
