; A hot loop that stores the trip's count into the immediates of two ADDs of its own straight
; run, a new value every trip: the ADD after the stores must add this trip's value, the ADD
; before them the value stored on the trip before (0 on the first). Of the counts 1000 down to
; 1 that gives the sums A314 (all of them) and A313 (all but the 1 of the last trip).
%include "guest.inc"
        org     0x7C00

start:
        xor     si, si
        xor     dx, dx
        mov     cx, HOT_TRIPS
.trip:
.before:
        add     si, strict word 0
        mov     [.before + 2], cx
        mov     [.after + 2], cx
        mov     ax, cx                  ; something between the store and its target
        not     ax
.after:
        add     dx, strict word 0
        loop    .trip

        mov     ax, dx
        call    put_hex
        mov     ax, si
        call    put_hex
        exit_run

        put_hex_routine put_hex
        boot_signature
