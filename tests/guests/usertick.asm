; A guest INT 1Ch handler counts its calls. First the run loop's ticks must reach it; then the
; guest takes vector 08h for itself and drives the timer service by hand through vector 40h,
; five times, and prints how often its handler ran, how far the count moved and how far the
; count had moved when the handler first saw it.
%include "guest.inc"
        org     0x7C00

        mov     word [0x1C * 4], user_tick      ; segment word already 0
.real:  cmp     word [calls], 3
        jb      .real

        mov     word [0x08 * 4], quiet_timer
        mov     word [0x40 * 4], 0x0008         ; INT 40h: the native timer service
        mov     word [calls], 0
        mov     bx, [0x046C]
        mov     [start], bx
        mov     cx, 5
.tick:  int     0x40
        loop    .tick

        mov     ax, [calls]
        call    put_ax                          ; 05h 00h
        mov     ax, [0x046C]
        sub     ax, [start]
        call    put_ax                          ; 05h 00h
        mov     ax, [first_seen]
        sub     ax, [start]
        call    put_ax                          ; 01h 00h
        exit_run

user_tick:
        inc     word [cs:calls]
        cmp     word [cs:calls], 1
        jne     .done
        push    ax
        mov     ax, [0x046C]
        mov     [cs:first_seen], ax
        pop     ax
.done:  iret

quiet_timer:
        iret

        put_ax_routine put_ax
calls:  dw      0
start:  dw      0
first_seen: dw  0
        boot_signature
