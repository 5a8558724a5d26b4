; SPLINE.EXE: the SPLINE demonstration. Draws smooth arches across the
; screen in block characters; needs 75K, a colour adapter and a coprocessor.
        bits 16
NEED_KIB equ 75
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

%include "demo.inc"
program_end:
