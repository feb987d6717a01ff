; A boot sector of zeros, as an empty or wrongly loaded image gives: ADD [BX+SI], AL runs on
; up to the end of segment 0.
        times   512 db 0
