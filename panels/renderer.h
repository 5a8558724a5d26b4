// The panel renderer: the frame, titles, bodies and the prompt line, and
// `draw`, which performs a DrawOp inside the blanking bracket: its own panel
// operations, and from DRAW_PAGE on those of the program's profile.
#pragma once

#include "console/program_state.h"

namespace reader {

void draw(ProgramState& s);
// Performs an operation inside the blanking bracket: on a colour adapter,
// outside the viewer, the display is blanked at a vertical retrace first
// and lit again after.
void draw_bracketed(ProgramState& s, Step operation);
void clear_screen(ProgramState& s);
void draw_box(ProgramState& s, int row, int column, int width, int height);
void draw_frame(ProgramState& s);
void redraw_prompt_box(ProgramState& s);
void draw_title(ProgramState& s);
void draw_prompt_line(ProgramState& s);
void draw_body(ProgramState& s);

// Sets prompt_index and draws the prompt line alone.
void show_prompt(ProgramState& s, uint16_t prompt);
// Tells a failure on the prompt line: the prompt, a beep, a wait for any
// key (its KeyCode stays in last_key).
void tell_on_prompt_line(ProgramState& s, uint16_t prompt);

}  // namespace reader
