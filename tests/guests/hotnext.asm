; Hot loops that, on one trip, store into the instruction right after the store and run it
; as changed on that same trip: once into an opcode of the same length, once turning a
; two-byte MOV into a NOP and the INC its immediate held. Prints the trips counted before and
; after each change: 012B 02BD (INC SI became INC DI on trip 300), then 02BD 03E8 (the INC SI
; hidden in the MOV ran from trip 300 on; every trip counted).
%include "guest.inc"
        org     0x7C00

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
        exit_run

        put_si_di_routine put_counts, put_hex
        put_hex_routine put_hex
        boot_signature
