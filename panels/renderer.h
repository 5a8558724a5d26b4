// The panel renderer: the frame, titles, bodies and the prompt line, and
// `draw`, which performs a DrawOp inside the blanking bracket.
#pragma once

#include "console/program_state.h"

namespace reader {

void draw(ProgramState& s);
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
