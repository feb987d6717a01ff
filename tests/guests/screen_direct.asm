; Writes the text screen through video memory alone: a teletype line, then "Direct" in yellow
; on blue at row 2, a box corner and a smiling face blinking in bright red, CP437 C9h and 01h.
; Then it waits for a key, prints it through the teletype and ends; 'f' ends the run through
; an unprovided service instead, 'l' spins until the program is stopped from outside.
%include "guest.inc"
        org     0x7C00

        mov     si, boot
        call    puts
        mov     ax, 0xB800
        mov     es, ax
        mov     di, 2 * 80 * 2          ; row 2, column 0
        mov     si, direct
        mov     ah, 0x1E
.next:  lodsb
        test    al, al
        jz      .glyphs
        stosw
        jmp     .next
.glyphs:
        mov     di, (2 * 80 + 10) * 2
        mov     ax, 0x8CC9
        stosw
        mov     al, 0x01
        stosw

        mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        cmp     al, 'f'
        je      .fail
        cmp     al, 'l'
        jne     .quit
.spin:  jmp     .spin
.fail:  mov     ah, 0x88
        int     0x18
.quit:  exit_run

        puts_routine puts
boot:   db      "boot", 0x0D, 0x0A, 0
direct: db      "Direct", 0
        boot_signature
