; SPLINE.EXE: the SPLINE demonstration. A title with arches in block
; characters, then the fitted curve itself in CGA graphics mode 04h: three
; cubic Bezier segments, a point per step computed with the 8087, drawn one
; segment a tick. Needs 75K, a colour adapter and a coprocessor.
        bits 16
        cpu 8086
NEED_KIB equ 75
%define WAIT_SECONDS 6
TITLE_TICKS equ 9
SEGMENTS equ 3
STEPS equ 200
STACK_BYTES equ 1024
%include "exe_header.inc"

start:
        mov ax, cs
        mov ds, ax
        call demo_main

fill_attr db 10h
tail_row db 20
need_paras dw 0
demo_name db 'SPLINE.EXE', 0

screen_items:
        db 0, 0, 4Fh, ' S P L I N E   DEMONSTRATION                               Microcompatibles ', 0
        db 2, 4, 1Fh, 'Fitted curve through 78 points, drawn in colour', 0
; Arches of a parabola, one block character per column: row 18 at the ends
; of an arch, row 6 at its top.
%assign x 0
%rep 78
  %assign t x % 39
  %assign h t * (39 - t)
  %assign row 18 - (h * 12) / 380
  %if (x / 39) == 0
        db row, x + 1, 1Eh, 0DBh, 0
  %else
        db row, x + 1, 1Ch, 0DBh, 0
  %endif
  %assign x x + 1
%endrep
        db 0FFh

animate:
        cmp word [frame], TITLE_TICKS
        jb .done
        cmp byte [graphics], 0
        jne .draw
        mov ax, 0004h
        int 10h
        mov ah, 0Bh
        mov bx, 0101h            ; palette 1: cyan, magenta, white
        int 10h
        mov byte [graphics], 1
.draw:
        mov bx, [drawn]
        cmp bx, SEGMENTS
        jae .done
        inc word [drawn]
        call draw_segment
.done:
        ret

; Segment BX of the curve in colour BX + 1: for t = i / STEPS the point
; B(t) = u^3 P0 + 3 u^2 t P1 + 3 u t^2 P2 + t^3 P3, u = 1 - t.
draw_segment:
        mov al, bl
        inc al
        mov [colour], al
        mov cl, 5
        shl bx, cl
        lea si, [points + bx]
        finit
        xor cx, cx
.step:
        mov [step], cx
        fild word [step]
        fidiv word [steps]
        fstp dword [v_t]
        fld1
        fsub dword [v_t]
        fstp dword [v_u]
        fld dword [v_u]
        fmul dword [v_u]
        fmul dword [v_u]
        fstp dword [v_b0]
        fld dword [v_u]
        fmul dword [v_u]
        fmul dword [v_t]
        fimul word [three]
        fstp dword [v_b1]
        fld dword [v_u]
        fmul dword [v_t]
        fmul dword [v_t]
        fimul word [three]
        fstp dword [v_b2]
        fld dword [v_t]
        fmul dword [v_t]
        fmul dword [v_t]
        fstp dword [v_b3]
        xor bx, bx
.coordinate:
        fld dword [v_b0]
        fmul dword [si + bx]
        fld dword [v_b1]
        fmul dword [si + bx + 8]
        faddp st1
        fld dword [v_b2]
        fmul dword [si + bx + 16]
        faddp st1
        fld dword [v_b3]
        fmul dword [si + bx + 24]
        faddp st1
        fistp word [xy + bx]
        add bx, 4
        cmp bx, 8
        jb .coordinate
        fwait
        mov ah, 0Ch
        mov al, [colour]
        xor bh, bh
        mov cx, [xy]
        mov dx, [xy + 4]
        int 10h
        mov cx, [step]
        inc cx
        cmp cx, STEPS
        jbe .step
        ret

drawn dw 0
colour db 0
step dw 0
steps dw STEPS
three dw 3
v_t dd 0.0
v_u dd 0.0
v_b0 dd 0.0
v_b1 dd 0.0
v_b2 dd 0.0
v_b3 dd 0.0
xy dw 0, 0, 0, 0
; Control points x, y of each segment: a wave across the screen and back.
points:
        dd 10.0, 150.0, 60.0, 10.0, 110.0, 10.0, 160.0, 100.0
        dd 160.0, 100.0, 210.0, 190.0, 260.0, 190.0, 310.0, 50.0
        dd 310.0, 50.0, 250.0, 0.0, 70.0, 40.0, 10.0, 150.0

%include "demo.inc"
program_end:
