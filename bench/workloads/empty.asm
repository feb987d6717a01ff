; The empty workload: the common frame and nothing else. Its time is what booting and leaving
; costs an emulator, which the other workloads' times are measured against.
;
; Instructions: 2 (the zero checksum) + the frame. Checksum: 00000000.
%include "common.inc"

        workload_start
        xor ax, ax
        xor dx, dx
        workload_end 2, 0
