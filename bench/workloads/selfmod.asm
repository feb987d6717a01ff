; Self-modifying workload: every trip stores CL into the immediate of an ADD two instructions
; ahead of the store, then runs it. The guard of every code cache: a store into code that is
; about to run must be seen by it. The checksum is DX:AX.
;
;   setup        3                    xor ax, xor dx, mov bp
;   group        GROUPS x (1 + TRIPS x 5 + 2)
;                                     mov cx; the trips; dec bp, jnz
;     trip       5                    mov [patch + 1], xor, add (patched), rol, loop
;   result       1                    jmp finish
%include "common.inc"

GROUPS equ 10
TRIPS equ 60000

        workload_start
        xor ax, ax
        xor dx, dx
        mov bp, GROUPS
group:
        mov cx, TRIPS
trip:
        mov [patch + 1], cl     ; the low byte of the ADD's immediate
        xor dx, ax
patch:
        add ax, 0x5500
        rol ax, 1
        loop trip
        dec bp
        jnz group
        jmp finish

        workload_end 3 + GROUPS * (1 + TRIPS * 5 + 2) + 1, 0
