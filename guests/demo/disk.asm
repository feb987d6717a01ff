; The demo disk: its code sectors, an empty note sector and zeros up to 1.44 MB.

%include "layout.inc"

        incbin "system.bin"
        times DISK_SIZE - ($ - $$) db 0
