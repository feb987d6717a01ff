; For the terminal test: prints a line of bytes that the PC shows as glyphs (among them the
; control codes the teletype does not act on) and the four it acts on, then waits for a key:
; 'q' ends the run, 'f' prints one letter and ends it mid-line through an unprovided service.
%include "guest.inc"
        org     0x7C00

        mov     si, line
        call    puts
next:   mov     ah, 0x00
        int     0x16
        cmp     al, 'q'
        je      .quit
        cmp     al, 'f'
        jne     next
        putc    'x'
        mov     ah, 0x88
        int     0x18
.quit:  exit_run

        puts_routine puts
; 00h ends the string, so the blank cell 00h is not among these.
line:   db      'A', 0x01, 0x09, 0x1B, 0x7F, 0x80, 0xB0, 0xF9, 0xFF, 0x07, 0x08, 0x0D, 0x0A, 0

        boot_signature
