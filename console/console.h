// The console layer: display adapter, colours, cursor, beep and keys.
#pragma once

#include "console/program_state.h"

namespace reader {

void detect_adapter(ProgramState& s);
void colour_startup(ProgramState& s);
void compose_text_attr(ProgramState& s);
void blank_display(ProgramState& s);
void unblank_display(ProgramState& s);
void hide_cursor(ProgramState& s);
void restore_cursor(ProgramState& s);
void park_cursor(ProgramState& s);
void beep(ProgramState& s);
void read_key(ProgramState& s);
void apply_border_colour(ProgramState& s);

// The KeyCode a key press gives under a key map (the translation of read_key).
KeyCode translate_key(const KeyMap& keys, pc::KeyPress press);

}  // namespace reader
