; The timer chip's count and the display's retrace, as programs read them directly.
; 'P' when 256 reads of port 40h (low byte, then high byte) give at least 64 changes of the
; count; 'V' once 30 vertical retraces (bit 3 of port 3DAh set, then clear) have been waited
; for.
%include "guest.inc"
        org     0x7C00

        xor     bx, bx                  ; the count last read
        xor     si, si                  ; changes seen
        mov     cx, 256
.read:  in      al, 0x40
        mov     ah, al
        in      al, 0x40
        xchg    al, ah
        cmp     ax, bx
        je      .same
        inc     si
.same:  mov     bx, ax
        push    cx
        mov     cx, 2000                ; some work between two reads (a microsecond or more)
.work:  loop    .work
        pop     cx
        loop    .read
        cmp     si, 64
        jb      .retrace
        putc    'P'

.retrace:
        mov     dx, 0x3DA
        mov     cx, 30
.wait_on:
        in      al, dx
        test    al, 0x08
        jz      .wait_on
.wait_off:
        in      al, dx
        test    al, 0x08
        jnz     .wait_off
        loop    .wait_on
        putc    'V'

        exit_run

        boot_signature
