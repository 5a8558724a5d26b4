// Straight into the viewer on one file (the host's --view): the readers'
// start-up, a cleared and framed screen, view_article with the program's
// loader, prompts and keys, then the readers' exit once the viewer is left.
#pragma once

#include "console/program_state.h"

namespace reader {

// The file with FCB name `name11` on the current drive; true when it was
// shown, false when it was missing or too large (after the prompt and a key).
bool view_one_file(ProgramState& s, const char name11[11]);

}  // namespace reader
