; ESC.EXE: the ES/C demonstration. Shows an editor screen with a checked C
; program, its checker's cursor running along a line; needs 43K and runs
; on either adapter.
        bits 16
        cpu 8086
NEED_KIB equ 43
STACK_BYTES equ 1024
%include "exe_header.inc"

start:
        mov ax, cs
        mov ds, ax
        call demo_main

fill_attr db 17h
tail_row db 19
need_paras dw 0
demo_name db 'ESC.EXE', 0

screen_items:
        db 0, 0, 70h, ' ES/C 1.0 DEMONSTRATION    File  Edit  Check  Run           F9 compile and run ', 0
        db 2, 4, 1Fh, 'E S / C   the C environment that checks as you type', 0
        db 4, 4, 1Bh, 'HELLO.C', 0
        db 6, 6, 17h, '#include <stdio.h>', 0
        db 8, 6, 17h, 'main()', 0
        db 9, 6, 17h, '{', 0
        db 10, 6, 17h, '    int i;', 0
        db 11, 6, 17h, '    for (i = 0; i < 3; i++)', 0
        db 12, 6, 17h, '        printf("hello, world\n");', 0
        db 13, 6, 17h, '}', 0
        db 15, 4, 1Ah, 'Line 13  Col 2    checked: no errors', 0
        db 16, 4, 17h, 'Programs of up to 200 lines in this demo.', 0
        db 24, 0, 70h, ' Esc menu   F2 save   F3 load   F5 check   F9 run                      BELLESOFT ', 0
        db 0FFh

; The checker's cursor runs along the printf line, one cell in reverse
; video written straight into video memory; the spinner turns through the
; BIOS.
animate:
        mov es, [video_seg]
        mov di, [cursor_cell]
        cmp di, 0FFFFh
        je .place
        mov al, [cursor_attr]
        mov [es:di + 1], al
.place:
        mov ax, [frame]
        xor dx, dx
        mov bx, 34
        div bx
        shl dx, 1
        mov di, 12 * 160 + 6 * 2
        add di, dx
        mov [cursor_cell], di
        mov al, [es:di + 1]
        mov [cursor_attr], al
        mov al, 70h
        call adapter_attr
        mov [es:di + 1], al
        call spin
        ret

cursor_cell dw 0FFFFh
cursor_attr db 0

%include "demo.inc"
program_end:
