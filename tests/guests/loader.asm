; A two-stage loader: the boot sector reads a three-sector second stage that starts at
; cylinder 0, head 1, sector 18 and runs on to cylinder 1, loads it at 2000:0000, above the
; first 64 KiB, and jumps to it.
%include "guest.inc"
stage2_sector   equ 35                  ; (0 * 36 + 1 * 18 + 18 - 1)
stage2_sectors  equ 3

        section boot start=0 vstart=0x7C00
        mov     si, booting
        call    puts
        mov     ax, 0x2000
        mov     es, ax
        xor     bx, bx
        mov     ax, 0x0200 | stage2_sectors
        mov     cx, 0x0012              ; cylinder 0, sector 18
        mov     dx, 0x0100              ; head 1, drive 0
        int     0x13
        jc      .failed
        cmp     ax, stage2_sectors      ; status 00h, the sectors read
        jne     .failed
        jmp     0x2000:0x0000
.failed:
        mov     si, failed
        call    puts
        exit_run

        puts_routine puts
booting: db     "boot", 13, 10, 0
failed: db      "read failed", 13, 10, 0
        boot_signature

        section stage2 start=stage2_sector*512 vstart=0
        mov     ax, cs
        mov     ds, ax
        mov     si, first
        call    puts2
        mov     si, second
        call    puts2
        mov     si, third
        call    puts2
        exit_run

        puts_routine puts2
first:  db      "stage 2 at ", 0
        times   512 - ($ - $$) db 0
second: db      "2000:0000 ", 0         ; cylinder 1, head 0, sector 1
        times   1024 - ($ - $$) db 0
third:  db      "in three sectors", 13, 10, 0
        times   1536 - ($ - $$) db 0
