; Far-pointer workload, as a C compiler's large model writes it: every round fills an array
; of ELEMENTS words from a 16-bit linear congruential sequence, sorts it with a recursive
; quicksort, and inserts the sorted words into an open-addressing hash table. The array
; (2000h:0000h) and the table (3000h:0000h) are reached through far pointers in memory
; loaded with LES and LDS; the quicksort and the insert are far procedures in another code
; segment (CS = 07C0h, the same bytes as 0000:7C00) with BP frames, their arguments on the
; stack and the caller removing them; the insert is called through a far function pointer.
; The quicksort is Lomuto's partition with a signed compare, the left part sorted by a
; recursive call and the right part by the loop. The table has SLOTS words, probed linearly;
; a key is stored with its low bit set, so 0 marks an empty slot. The checksum is the 16-bit
; sum of the slots the inserts return (low word) and a rotating XOR of the sorted words.
;
; The sort and the probes branch on the data, so the count is the sum over each way through
; them, taken the number of times stated below: bench/models.py counts the same from its
; model and fails when they differ.
;
;   setup        10                   the pointers (6), mov word [rounds], the seed, the sum
;                                     (2)
;   round        ROUNDS x (4 + ELEMENTS x 4 + 1 + 6 + 4 + 1 + ELEMENTS x 14 + 2)
;                                     fill: les di, mov cx, mov ax, mov bx; mul, add, stosw,
;                                     loop; mov [seed]; the sort's call (4 pushes, call,
;                                     add sp); clear: les di, mov cx, xor ax, rep stosw;
;                                     xor di; the inserts; dec word [rounds], jnz
;     insert     14                   les bx, push es:[bx + di], push, push, call, add sp,
;                                     add [sum], les bx, mov ax, xor, rol, add di, cmp, jb
;   sort         CALLS x 11 + PARTITIONS x 29 + STEPS x 7 + SWAPS x 3
;     call       11                   push bp, mov bp sp, push si, push di; the last
;                                     lo < hi test (3); pop di, pop si, pop bp, retf
;     partition  29                   the lo < hi test (3), les bx, a[hi] and the offsets (8);
;                                     the scan's end (2); the last swap (3); the left call's
;                                     arguments (4 and 4); add sp, inc di, mov [bp + 10], jmp
;     step       7 (10 with a swap)   cmp si cx, jge; mov ax, cmp, jge; (xchg, mov, add di);
;                                     add si, jmp
;   insert       ROUNDS x ELEMENTS x 21 + PROBES x 8 + DUPLICATES
;     call       21                   push bp, mov bp sp, push ds, push si, lds, mov ax, or,
;                                     mov si, mov cl, shr, xor, and (12); the last probe
;                                     (mov, test, jz, and mov [bx + si]; or for a key already
;                                     there mov, test, jz, cmp, je: one more); mov ax si,
;                                     pop si, pop ds, pop bp, retf
;     probe      8                    mov, test, jz, cmp, je, add, and, jmp
;   result       3                    mov ax, [sum]; mov dx, [sum + 2]; jmp finish
%include "common.inc"

ROUNDS     equ 1750
ELEMENTS   equ 1024
SLOTS      equ 2048
CALLS      equ 1194487          ; the quicksort's calls, over all the rounds
PARTITIONS equ 1192737
STEPS      equ 19899168         ; steps of the partitions' scans
SWAPS      equ 9942235          ; of them, with a swap
PROBES     equ 854574           ; the inserts' probes of a slot that holds another key
DUPLICATES equ 14437            ; inserts of a key already in the table
CODE_SEG   equ 0x07C0           ; the procedures' code segment: the boot sector at offset 0
array      equ 0x0600           ; far pointers, in segment 0
table      equ 0x0604
insert_fn  equ 0x0608
rounds     equ 0x060C
seed       equ 0x060E
sum        equ 0x0610           ; a doubleword

        workload_start
        mov word [array], 0
        mov word [array + 2], 0x2000
        mov word [table], 0
        mov word [table + 2], 0x3000
        mov word [insert_fn], insert - 0x7C00
        mov word [insert_fn + 2], CODE_SEG
        mov word [rounds], ROUNDS
        mov word [seed], 1
        mov word [sum], 0
        mov word [sum + 2], 0
round:
        les di, [array]
        mov cx, ELEMENTS
        mov ax, [seed]
        mov bx, 25173
fill:
        mul bx
        add ax, 13849           ; x = 25173 x + 13849 mod 65536
        stosw
        loop fill
        mov [seed], ax
        push ELEMENTS - 1       ; qsort(array, 0, ELEMENTS - 1)
        push 0
        push word [array + 2]
        push word [array]
        call CODE_SEG:qsort - 0x7C00
        add sp, 8
        les di, [table]
        mov cx, SLOTS
        xor ax, ax
        rep stosw
        xor di, di
insert_next:
        les bx, [array]
        push word [es:bx + di]  ; insert(table, array[i])
        push word [table + 2]
        push word [table]
        call far [insert_fn]
        add sp, 6
        add [sum], ax
        les bx, [array]
        mov ax, [es:bx + di]
        xor [sum + 2], ax
        rol word [sum + 2], 1
        add di, 2
        cmp di, 2 * ELEMENTS
        jb insert_next
        dec word [rounds]
        jnz round
        mov ax, [sum]
        mov dx, [sum + 2]
        jmp finish

; void far qsort(int far *a, int lo, int hi), at CS = 07C0h.
qsort:
        push bp
        mov bp, sp
        push si
        push di
.while:
        mov ax, [bp + 10]       ; lo
        cmp ax, [bp + 12]       ; hi
        jge .done
        les bx, [bp + 6]        ; a
        mov si, [bp + 12]
        shl si, 1
        mov dx, [es:bx + si]    ; the pivot a[hi]
        mov di, ax
        shl di, 1               ; i, as an offset
        mov si, di              ; j
        mov cx, [bp + 12]
        shl cx, 1
.scan:
        cmp si, cx
        jge .scanned
        mov ax, [es:bx + si]
        cmp ax, dx
        jge .next
        xchg ax, [es:bx + di]   ; a[i] and a[j] swapped
        mov [es:bx + si], ax
        add di, 2
.next:
        add si, 2
        jmp .scan
.scanned:
        mov ax, [es:bx + di]    ; a[i] and a[hi] swapped
        xchg ax, [es:bx + si]
        mov [es:bx + di], ax
        shr di, 1
        mov ax, di
        dec ax
        push ax                 ; qsort(a, lo, i - 1)
        push word [bp + 10]
        push word [bp + 8]
        push word [bp + 6]
        call CODE_SEG:qsort - 0x7C00
        add sp, 8
        inc di
        mov [bp + 10], di       ; lo = i + 1
        jmp .while
.done:
        pop di
        pop si
        pop bp
        retf

; int far insert(int far *table, int key): the key's slot, as an offset; at CS = 07C0h.
insert:
        push bp
        mov bp, sp
        push ds
        push si
        lds bx, [bp + 6]
        mov ax, [bp + 10]
        or ax, 1
        mov si, ax
        mov cl, 5
        shr si, cl
        xor si, ax
        and si, 2 * SLOTS - 2
.probe:
        mov dx, [bx + si]
        test dx, dx
        jz .empty
        cmp dx, ax
        je .found
        add si, 2
        and si, 2 * SLOTS - 2
        jmp .probe
.empty:
        mov [bx + si], ax
.found:
        mov ax, si
        pop si
        pop ds
        pop bp
        retf

        workload_end 10 + ROUNDS * (4 + ELEMENTS * 4 + 1 + 6 + 4 + 1 + ELEMENTS * 14 + 2) \
                     + CALLS * 11 + PARTITIONS * 29 + STEPS * 7 + SWAPS * 3 \
                     + ROUNDS * ELEMENTS * 21 + PROBES * 8 + DUPLICATES + 3, 0
