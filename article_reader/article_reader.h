// The article reader: start-up, the panel chain, the menus and exit.
#pragma once

#include "console/program_state.h"

namespace article_reader {

// Runs the program on a machine until it returns to DOS.
void run(pc::Platform& platform);
// The program's one state record (for inspection after a run).
reader::ProgramState& state();

}  // namespace article_reader
