; Code that changes itself and must run as changed, the guard of any cache of decoded code:
; a store into the instruction right after it, a store into an immediate, a loop that rewrites
; its own branch target each trip, and a sector read over a routine that has already run.
; Prints 1, B, c a b, then 1 and 2.
%include "guest.inc"
        org     0x7C00

start:
        ; The store turns the NOP right after it into INC AX.
        xor     ax, ax
        mov     byte [.next], 0x40
.next:  nop
        add     al, '0'
        mov     ah, 0x0E
        int     0x10

        ; The store puts 'B' into the immediate of the MOV after it.
        mov     byte [.imm + 1], 'B'
.imm:   mov     al, 'x'
        mov     ah, 0x0E
        int     0x10

        ; Each trip writes the next displacement into the short jump, then takes it.
        mov     cx, 3
        mov     si, .targets
.trip:  lodsb
        mov     [.jump + 1], al
.jump:  jmp     short .to_a
.to_a:  mov     al, 'a'
        jmp     short .back
.to_b:  mov     al, 'b'
        jmp     short .back
.to_c:  mov     al, 'c'
.back:  mov     ah, 0x0E
        int     0x10
        loop    .trip

        ; The routine at 0000:7E00 is read from sector 2 and run, then sector 3 is read over
        ; it and the routine runs again.
        mov     cl, 2
        call    read_and_run
        mov     cl, 3
        call    read_and_run
        exit_run

.targets:
        db      .to_c - (.jump + 2), .to_a - (.jump + 2), .to_b - (.jump + 2)

; Reads sector CL of cylinder 0, head 0 to 0000:7E00 and calls it.
read_and_run:
        mov     ax, 0x0201
        mov     bx, 0x7E00
        xor     ch, ch
        xor     dx, dx
        int     0x13
        call    0x7E00
        ret

        boot_signature

; Sectors 2 and 3: the two versions of the routine, each printing its digit.
%macro routine 1
        mov     ax, 0x0E00 + %1
        int     0x10
        ret
        times   512 - 6 db 0
%endmacro
        routine '1'
        routine '2'
