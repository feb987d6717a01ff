; The sectors that hold the demo's code: the boot sector and the second stage, ending where
; the note sector begins. `make run` writes them over its copy of the disk, so a rebuilt
; demo runs while the saved note stays.

%include "layout.inc"

        incbin "boot.bin"
        incbin "stage2.bin"
        times SYSTEM_SECTORS * SECTOR_SIZE - ($ - $$) db 0
