; Short-string workload: REP MOVSB, REP STOSW, REPE CMPSB and REPNE SCASB with counts of 1
; to 16, as a string library runs them on short strings. Each trip copies N bytes of a text
; into a 64-byte slot of the destination segment, pads it with N words, compares the copy
; with the text three bytes on (REPE CMPSB, which stops early on a mismatch) and scans the
; copy for a 'c' (REPNE SCASB); N is 1 plus the trip counter's low 4 bits. The text is made
; of the letters a-d, from the top bits of a 16-bit linear congruential sequence. The
; checksum is the 32-bit sum of the counts left and the CF of each compare and scan, and of
; where the scan stopped.
;
;   setup        10                   segments (5), xor di, mov cx, mov bx, mov ax,
;                                     mov word [hi]
;   fill         TEXT x 8             mul, add, mov dl ah, shr dl, add dl, mov [di], inc di,
;                                     loop
;   run setup    3                    mov word [outer], xor bp, xor dx
;   loop         OUTER x (65536 x 32 + 2)
;     trip       32                   copy 9 (rep movsb), pad 3 (rep stosw), compare 9
;                                     (repe cmpsb, adc, adc), scan 9 (repne scasb, adc, adc,
;                                     add, adc), dec bp, jnz
;     outer      2                    dec word [outer], jnz
;   result       2                    mov ax, dx; mov dx, [hi]
%include "common.inc"

OUTER    equ 140
TEXT     equ 0x1100             ; bytes of text: all a trip can read (FFFh + 3 + 16)
TEXT_SEG equ 0x2000
COPY_SEG equ 0x3000
hi       equ 0x8000             ; the checksum's high word, in the text segment
outer    equ 0x8002

        workload_start
        mov ax, TEXT_SEG
        mov ds, ax
        mov es, ax
        mov ax, COPY_SEG
        mov es, ax
        xor di, di
        mov cx, TEXT
        mov bx, 25173
        mov ax, 1
        mov word [hi], 0
fill:
        mul bx
        add ax, 13849           ; x = 25173 x + 13849 mod 65536
        mov dl, ah
        shr dl, 6
        add dl, 'a'
        mov [di], dl
        inc di
        loop fill

        mov word [outer], OUTER
        xor bp, bp              ; the trip counter, from 0: 65536 trips
        xor dx, dx
trip:
        mov cx, bp
        and cx, 15
        inc cx                  ; N
        mov bx, cx
        mov si, bp
        and si, 0x0FFF
        mov di, bp
        and di, 0x0FC0          ; the slot
        rep movsb
        mov ax, bp
        mov cx, bx
        rep stosw
        mov si, bp
        and si, 0x0FFF
        add si, 3
        mov di, bp
        and di, 0x0FC0
        mov cx, bx
        repe cmpsb
        adc dx, cx
        adc word [hi], 0
        mov di, bp
        and di, 0x0FC0
        mov cx, bx
        mov al, 'c'
        repne scasb
        adc dx, cx
        adc word [hi], 0
        add dx, di
        adc word [hi], 0
        dec bp
        jnz trip
        dec word [outer]
        jnz trip
        mov ax, dx
        mov dx, [hi]

        workload_end 10 + TEXT * 8 + 3 + OUTER * (65536 * 32 + 2) + 2, 0
