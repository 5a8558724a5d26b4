; A demo that reads the keyboard through DOS only: it says so, then asks
; DOS for the input status (function 0Bh) at each timer tick, reading and
; dropping each key typed with function 08h. Both check for Ctrl-C, so
; Ctrl-C ends it through INT 23h; nothing else does. A .COM program; the
; test disk has it as PCFORTH.COM, the second demo's program.
        bits 16
        org 100h

        mov ah, 09h
        mov dx, message
        int 21h
        sti
.poll:
        hlt
        mov ah, 0Bh
        int 21h
        test al, al
        jz .poll
        mov ah, 08h
        int 21h
        jmp .poll

message db "DOS KEYS DEMO: Ctrl-C ends it", 13, 10, "$"
