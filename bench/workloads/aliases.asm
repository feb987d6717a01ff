; Code-cache pressure workload: one 60-instruction block, copied to PLACES places 176 bytes
; apart, is far-called at each of its 20 groups of three instructions (it returns with RETF)
; through 16 CS aliases of each place: for alias a the segment is the place's less 100h * a,
; and the offsets are 1000h * a higher. Each place runs its aliases one after another, each
; alias its 20 entries REPS times over. Every trip of the block is a function of AX alone;
; the caller adds the AX it returns into DX. A code cache keyed by CS:IP sees 640,000 runs that
; are each entered only ten times; the same bytes through every alias are 40,000 runs entered
; 160 times each. The checksum is DX:AX.
;
;   copy         2 + PLACES x 8        mov ax, mov dx; per place mov es, mov si, xor di,
;                                      mov cx, rep movsb, add ax, dec, jnz
;   setup        4                     xor ax, xor dx, mov bp, mov [places]
;   place        PLACES x (2 + ALIASES x alias + 3)
;                                      xor si, mov [aliases]; add bp, dec, jnz
;     alias      2 + REPS x rep + 4    mov [fp_seg], mov [reps]; sub bp, add si, dec, jnz
;       rep      2 + 100 + 650 + 2     mov di, mov cx; per entry k (0 to 19) 5 of the caller
;                                      (mov [fp_off], call far, add dx, add di, loop) and
;                                      3 x (20 - k) + 1 of the block (the RETF); dec, jnz
;   result       1                     jmp finish
%include "common.inc"

PLACES equ 2000
ALIASES equ 16
REPS equ 10
OFFSETS equ 20
GROUP_BYTES equ 8
PLACE_PARAS equ 11              ; 176 bytes from one place to the next
ALIAS_PARAS equ 0x100
PLACE_SEG0 equ 0x1000           ; place 0 at linear 10000h
places equ 0x0600               ; the counters and the far pointer, in segment 0
aliases equ 0x0602
reps equ 0x0604
fp_off equ 0x0608
fp_seg equ 0x060A

        workload_start
        mov ax, PLACE_SEG0
        mov dx, PLACES
copy:
        mov es, ax
        mov si, block
        xor di, di
        mov cx, block_end - block
        rep movsb
        add ax, PLACE_PARAS
        dec dx
        jnz copy
        xor ax, ax
        xor dx, dx
        mov bp, PLACE_SEG0
        mov word [places], PLACES
place_loop:
        xor si, si
        mov word [aliases], ALIASES
alias_loop:
        mov [fp_seg], bp
        mov word [reps], REPS
rep_loop:
        mov di, si
        mov cx, OFFSETS
entry_loop:
        mov [fp_off], di
        call far [fp_off]
        add dx, ax
        add di, GROUP_BYTES
        loop entry_loop
        dec word [reps]
        jnz rep_loop
        sub bp, ALIAS_PARAS
        add si, ALIAS_PARAS * 16
        dec word [aliases]
        jnz alias_loop
        add bp, ALIASES * ALIAS_PARAS + PLACE_PARAS
        dec word [places]
        jnz place_loop
        jmp finish

; The block: 20 groups of 8 bytes, each a function of AX (BX is scratch), in three kinds by
; the group's number j mod 3, with constants that follow j (bench/models.py computes the same).
block:
%assign j 0
%rep OFFSETS
  %if j % 3 == 0
        add ax, strict word (0x1234 + 0x0F1F * j) & 0xFFFF
        rol ax, 1
        xor ax, strict word (0x9E37 + 0x0531 * j) & 0xFFFF
  %elif j % 3 == 1
        mov bx, ax
        add bx, strict word (0x8101 + 0x0777 * j) & 0xFFFF
        xor ax, bx
  %else
        neg ax
        add ax, strict word (0x4321 + 0x1111 * j) & 0xFFFF
        adc ax, strict word (0x00F0 + 0x0123 * j) & 0xFFFF
  %endif
  %if ($ - block) != (j + 1) * GROUP_BYTES
    %error a group of the block is not GROUP_BYTES long
  %endif
  %assign j j + 1
%endrep
        retf
block_end:

        workload_end 2 + PLACES * 8 + 4 + PLACES * (2 + ALIASES * (2 + REPS * (2 + 100 + 650 + 2) + 4) + 3) + 1, PLACES * (block_end - block)
