; Counts loop trips between two timer ticks, reads the real-time clock's time and date, then
; counts polls of INT 16h AH = 01h until a key waits: under a virtual clock every number is
; the same on every run. Prints "ticks TTTT time HHMMSS date CCYYMMDD key NNNN K" in hex.
%include "guest.inc"
        org     0x7C00

        mov     si, t_ticks
        call    puts
        mov     ax, [0x46C]
.first: cmp     ax, [0x46C]             ; wait for a tick to start counting at one
        je      .first
        mov     ax, [0x46C]
        xor     cx, cx
.count: inc     cx
        cmp     ax, [0x46C]
        je      .count
        mov     ax, cx
        call    put_hex4
        mov     si, t_time
        call    puts
        mov     ah, 0x02
        int     0x1A
        mov     al, ch
        call    put_hex2
        mov     al, cl
        call    put_hex2
        mov     al, dh
        call    put_hex2
        mov     si, t_date
        call    puts
        mov     ah, 0x04
        int     0x1A
        mov     al, ch
        call    put_hex2
        mov     al, cl
        call    put_hex2
        mov     al, dh
        call    put_hex2
        mov     al, dl
        call    put_hex2
        mov     si, t_key
        call    puts
        xor     cx, cx
.poll:  inc     cx
        mov     ah, 0x01
        int     0x16
        jz      .poll
        mov     ax, cx
        call    put_hex4
        putc    ' '
        xor     ah, ah
        int     0x16
        mov     ah, 0x0E
        int     0x10
        exit_run

        puts_routine puts

; put_hex4: AX as four hex digits; put_hex2: AL as two.
put_hex4:
        push    ax
        mov     al, ah
        call    put_hex2
        pop     ax
put_hex2:
        push    ax
        shr     al, 4
        call    .digit
        pop     ax
        and     al, 0x0F
.digit: add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 'a' - '0' - 10
.out:   mov     ah, 0x0E
        int     0x10
        ret

t_ticks: db     "ticks ", 0
t_time:  db     " time ", 0
t_date:  db     " date ", 0
t_key:   db     " key ", 0

        boot_signature
