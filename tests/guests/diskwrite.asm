; Disk writes that persist: reads the two sectors at cylinder 2, head 1, sector 18 (the second
; one is cylinder 3, head 0, sector 1), prints the text at the start of each, counts the first
; letter of each up by one and writes both back. Then it waits, polling, for the key 'q'.
%include "guest.inc"
data_sector     equ 2 * 36 + 18 + 18 - 1
buffer          equ 0x8000

        section boot start=0 vstart=0x7C00
        mov     ax, 0x0202
        mov     bx, buffer
        mov     cx, 0x0212              ; cylinder 2, sector 18
        mov     dx, 0x0100              ; head 1, drive 0
        int     0x13
        jc      .failed
        mov     si, buffer
        call    puts
        mov     si, buffer + 512
        call    puts
        inc     byte [buffer]
        inc     byte [buffer + 512]
        mov     ax, 0x0302
        int     0x13
        jc      .failed
        putc    'w'
.wait:  mov     ah, 0x01
        int     0x16
        jz      .wait
        mov     ah, 0x00
        int     0x16
        cmp     al, 'q'
        jne     .wait
        exit_run
.failed:
        putc    '!'
        exit_run

        puts_routine puts
        boot_signature

        section data start=data_sector*512
        db      "a-first ", 0
        times   512 - ($ - $$) db 0
        db      "a-second ", 0
        times   1024 - ($ - $$) db 0
