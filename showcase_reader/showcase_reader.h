// The showcase reader: start-up, the panel chain, the main menu and exit.
#pragma once

#include "machine/platform.h"
#include "showcase_reader/demo_launcher.h"

namespace showcase_reader {

// Runs the program on a machine until it returns to DOS.
void run(pc::Platform& platform);
// The program's one state record (for inspection after a run).
ShowcaseState& state();

}  // namespace showcase_reader
