; PCFORTH.COM: the PC/FORTH demonstration. A FORTH session on a colour
; screen; wants 96K from its PSP up and says so when it gets less.
        bits 16
        cpu 8086
        org 100h

start:
        call demo_main

fill_attr db 02h
tail_row db 19
need_paras dw 96 * 64
demo_name db 'PCFORTH.COM', 0

screen_items:
        db 0, 0, 2Fh, ' PC/FORTH 83 DEMONSTRATION                        Laboratory Microsystems ', 0
        db 2, 2, 0Ah, 'PC/FORTH ready', 0
        db 4, 2, 0Fh, ': SQUARE  DUP * ;', 0
        db 4, 20, 0Ah, ' ok', 0
        db 5, 2, 0Fh, '7 SQUARE .', 0
        db 5, 13, 0Eh, '49', 0
        db 5, 16, 0Ah, ' ok', 0
        db 6, 2, 0Fh, ': STARS  0 DO  42 EMIT  LOOP ;', 0
        db 6, 33, 0Ah, ' ok', 0
        db 7, 2, 0Fh, '12 STARS', 0
        db 7, 11, 0Ch, '************', 0
        db 7, 24, 0Ah, ' ok', 0
        db 8, 2, 0Fh, 'HEX FF DECIMAL .', 0
        db 8, 19, 0Eh, '255', 0
        db 8, 23, 0Ah, ' ok', 0
        db 10, 2, 0Bh, 'Turtle graphics, editor and assembler are on the full system disk.', 0
        db 0FFh

; "60 STARS" typed out one star a tick on row 12 through the BIOS; the row
; is scrolled clear when it is full.
animate:
        mov ax, [frame]
        xor dx, dx
        mov bx, 60
        div bx
        or dx, dx
        jnz .star
        mov ax, 0600h
        mov bh, 02h
        mov cx, 0C02h
        mov dx, 0C3Dh
        int 10h
        xor dx, dx
.star:
        add dl, 2
        mov dh, 12
        mov ah, 02h
        xor bh, bh
        int 10h
        mov ax, 092Ah
        mov bx, 000Ch
        mov cx, 1
        int 10h
        call spin
        ret

%include "demo.inc"
