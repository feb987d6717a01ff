; A guest INT 13h handler that marks each call and passes it on to the previous vector with
; PUSHF and CALL FAR, returning the flags that the disk service set.
%include "guest.inc"
        org     0x7C00

        mov     ax, [0x13 * 4]
        mov     [old13], ax
        mov     ax, [0x13 * 4 + 2]
        mov     [old13 + 2], ax
        mov     word [0x13 * 4], disk_hook
        mov     word [0x13 * 4 + 2], 0x0000

        mov     di, sp
        mov     ax, 0x0201              ; read cylinder 0, head 0, sector 2
        mov     bx, 0x8000
        mov     cx, 0x0002
        mov     dx, 0x0000
        int     0x13
        jc      .failed
        mov     si, 0x8000
        call    puts
        mov     ah, 0x20                ; not provided: CF = 1 comes back through the hook
        int     0x13
        jnc     .failed
        putc    'c'
        cmp     sp, di
        jne     .failed
        putc    's'
        exit_run
.failed:
        putc    '!'
        exit_run

disk_hook:
        push    ax
        putc    '*'
        pop     ax
        pushf
        call    far [cs:old13]
        retf    2                       ; keep the service's flags, drop the INT's

        puts_routine puts
old13:  dd      0
        boot_signature
        db      "sector two", 13, 10, 0
        times   1024 - ($ - $$) db 0
