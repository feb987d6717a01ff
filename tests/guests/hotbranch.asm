; Hot loops that rewrite their own branch displacements. The first stores, on trip 300, a new
; displacement into the short JMP right after the store, which must go the new way on that
; very trip: 012B 02BD (trips to each target). The second rewrites, on trip 300, the JNZ that
; closes the loop so that it goes back past the loop's first instruction: 012C 03E8 (trips
; through the first instruction, trips in all).
%include "guest.inc"
        org     0x7C00

start:
        start_counts
.jump_trip:
        pick_on_trip 300, .jump + 1, HOT_SCRATCH
        mov     byte [bx], .to_b - (.jump + 2)
.jump:  jmp     short .to_a
.to_a:  inc     si
        jmp     short .jump_back
.to_b:  inc     di
.jump_back:
        loop    .jump_trip
        call    put_counts

        start_counts
.head:  inc     si
.past_head:
        inc     di
        pick_on_trip 300, .back + 1, HOT_SCRATCH
        mov     byte [bx], .past_head - (.back + 2)
        dec     cx
.back:  jnz     .head
        call    put_counts
        exit_run

        put_si_di_routine put_counts, put_hex
        put_hex_routine put_hex
        boot_signature
