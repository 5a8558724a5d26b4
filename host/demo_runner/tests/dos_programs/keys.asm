; KEYS.COM: types its command tail ahead into the BIOS keyboard buffer
; (INT 16h 05h), for a program started after it to read: '!' is Enter, '~'
; Ctrl-Z, '`' Esc, '#' Backspace, '_' a blank; the buffer holds 15 keys.
bits 16
org 100h
        mov si, 81h
        xor ch, ch
        mov cl, [80h]
        jcxz done
        inc si              ; the blank before the tail
        dec cx
        jcxz done
next:   lodsb
        mov dx, 1C0Dh       ; Enter
        cmp al, '!'
        je put
        mov dx, 2C1Ah       ; Ctrl-Z
        cmp al, '~'
        je put
        mov dx, 011Bh       ; Esc
        cmp al, '`'
        je put
        mov dx, 0E08h       ; Backspace
        cmp al, '#'
        je put
        mov dx, 3920h       ; Space
        cmp al, '_'
        je put
        mov dl, al
        xor dh, dh
put:    push cx
        mov cx, dx
        mov ah, 05h
        int 16h
        pop cx
        loop next
done:   mov ax, 4C00h
        int 21h
