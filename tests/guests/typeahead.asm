; Reads late: waits until 20 timer ticks have gone by, while the run loop queues typed-ahead
; keys, and only then takes every key in the ring and prints it.
%include "guest.inc"
        org     0x7C00

.wait:  cmp     word [0x046C], 20
        jb      .wait
.take:  mov     ah, 0x01
        int     0x16
        jz      .done
        mov     ah, 0x00
        int     0x16
        mov     ah, 0x0E
        int     0x10
        jmp     .take
.done:  exit_run

        boot_signature
