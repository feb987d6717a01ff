; The same linear bytes through different segments. Prints the trips or calls counted by
; each version:
;   a hot loop run as 0000:7Cxx patches its next instruction through ES = 07C0h on trip 300:
;   012B 02BD;
;   a hot loop run as 07C0:00xx patches its next instruction through DS = 0 on trip 400:
;   018F 0259;
;   a routine called far as both 0000:7Cxx and 07C0:00xx every trip is patched through
;   ES = 0700h on trip 500, between the two calls: 03E7 03E9.
%include "guest.inc"
        org     0x7C00

ALIAS         equ 0x07C0                ; 07C0:0000 is 0000:7C00
ALIAS_SCRATCH equ 0x4000                ; scratch memory as ALIAS:xxxx
THIRD         equ 0x0700                ; 0700:0C00 is 0000:7C00 too

start:
        mov     ax, ALIAS
        mov     es, ax
        start_counts
.es:    pick_on_trip 300, .es_next - ALIAS * 16, ALIAS_SCRATCH
        mov     byte [es:bx], 0x47      ; INC DI
.es_next:
        inc     si
        loop    .es
        call    put_counts

        start_counts
        jmp     ALIAS:(.cs - ALIAS * 16)
.cs:    pick_on_trip 400, .cs_next, HOT_SCRATCH
        mov     byte [bx], 0x47
.cs_next:
        inc     si
        loop    .cs
        jmp     0:.cs_done
.cs_done:
        call    put_counts

        mov     ax, THIRD
        mov     es, ax
        start_counts
.two:   call    0:count
        pick_on_trip 500, count - THIRD * 16, ALIAS_SCRATCH
        mov     byte [es:bx], 0x47
        call    ALIAS:(count - ALIAS * 16)
        loop    .two
        call    put_counts
        exit_run

count:  inc     si                      ; becomes INC DI
        retf

        put_si_di_routine put_counts, put_hex
        put_hex_routine put_hex
        boot_signature
