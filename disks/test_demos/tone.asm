; A demo that plays the PC speaker all the time it runs: channel 2 of the
; timer as a square wave, 440 Hz for its first second, then a scale of
; eight notes of half a second each (C5 to C6), then it ends. It times the
; notes by the BIOS tick count, polling it without a pause, and never reads
; the keyboard. A .COM program; the test disk has it as ESC.EXE, the first
; demo's program.
        bits 16
        org 100h

TICK_COUNT equ 006Ch

        mov ax, 0040h
        mov es, ax
        mov al, 0B6h            ; channel 2, low then high byte, square wave
        out 43h, al
        in al, 61h
        or al, 3                ; gate on, speaker on
        out 61h, al
        mov si, notes
        sti
.note:
        lodsw                   ; the note's count (0: the end)
        test ax, ax
        jz .done
        out 42h, al
        mov al, ah
        out 42h, al
        lodsw                   ; its length in ticks
        mov cx, ax
.tick:
        mov dx, [es:TICK_COUNT]
.same:
        cmp dx, [es:TICK_COUNT]
        je .same
        loop .tick
        jmp .note
.done:
        in al, 61h
        and al, 0FCh
        out 61h, al
        mov ax, 4C00h
        int 21h

; Counts of the timer's 1,193,182 Hz and ticks of 1/18.2 s.
notes:
        dw 2712, 18             ; 440 Hz
        dw 2281, 9, 2032, 9, 1810, 9, 1709, 9, 1522, 9, 1356, 9, 1208, 9, 1140, 9
        dw 0
