; Stack writes over hot code. A hot routine, MOV AX, imm16 and RET, is called every trip of
; four loops; in each a write through a stack pointed just past the routine lands on the
; immediate, on one trip, and the routine must return what was written from then on. Prints:
;   03E8, the sum of the 1000 returned 1s before any write;
;   06A5, the sum with PUSH AX of 2 on trip 300 (299 ones and 701 twos);
;   01F5, the calls from trip 500 on that returned their own return address, which the CALL
;   pushed into the immediate of the routine it called, run at once;
;   012D, the calls from trip 700 on that returned the IP of the frame that INT 60h pushed
;   over the routine, from code run as 00C3:xxxx so that the frame's CS reads C3h, RET.
%include "guest.inc"
        org     0x7C00

SCRATCH_STACK equ HOT_SCRATCH + 0x100   ; the stack on the trips that patch nothing
FRAME_CS      equ 0x00C3
saved_sp      equ HOT_SCRATCH + 0x200

; The stack moved to BX and back, with the interrupts held off in between.
%macro stack_at_bx 0
        mov     [saved_sp], sp
        cli
        mov     sp, bx
%endmacro
%macro stack_back 0
        mov     sp, [saved_sp]
        sti
%endmacro

start:
        mov     word [4 * 0x60], iret_handler
        mov     word [4 * 0x60 + 2], 0

        xor     si, si
        mov     cx, HOT_TRIPS
.plain: call    hot_mov
        add     si, ax
        loop    .plain
        mov     ax, si
        call    put_hex

        xor     si, si
        mov     cx, HOT_TRIPS
.push:  pick_on_trip 300, hot_mov + 3, SCRATCH_STACK
        stack_at_bx
        mov     ax, 2
        push    ax
        stack_back
        call    hot_mov
        add     si, ax
        loop    .push
        mov     ax, si
        call    put_hex

        xor     di, di
        mov     cx, HOT_TRIPS
.call:  pick_on_trip 500, hot_mov + 3, SCRATCH_STACK
        stack_at_bx
        call    hot_mov
.returned:
        stack_back
        sub     ax, .returned
        cmp     ax, 1                   ; a borrow when the routine returned .returned
        adc     di, 0
        loop    .call
        mov     ax, di
        call    put_hex

        xor     di, di
        mov     cx, HOT_TRIPS
.int:   pick_on_trip 700, hot_mov + 7, SCRATCH_STACK
        call    FRAME_CS:(int_stub - FRAME_CS * 16)
        call    hot_mov
        sub     ax, int_stub.after - FRAME_CS * 16
        cmp     ax, 1
        adc     di, 0
        loop    .int
        mov     ax, di
        call    put_hex
        exit_run

; Run as FRAME_CS:xxxx: INT 60h with the stack at BX.
int_stub:
        stack_at_bx
        int     0x60
.after: stack_back
        retf

iret_handler:
        iret

hot_mov:
        mov     ax, strict word 1
        ret
        times   3 db 0                  ; where the frame's CS high byte and FLAGS go

        put_hex_routine put_hex
        boot_signature
