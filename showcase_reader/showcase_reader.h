// The showcase reader: start-up, the panel chain, the main menu and exit.
#pragma once

#include "machine/platform/platform.h"
#include "panels/menu_tree.h"
#include "showcase_reader/demo_launcher.h"

namespace showcase_reader {

// Runs the program on a machine until it returns to DOS.
void run(pc::Platform& platform);
// Shows one file of the current drive in the viewer (see view_one_file).
bool view(pc::Platform& platform, const char name11[11]);
// The menus and the files they name.
reader::MenuTree menu_tree();
// The program's one state record (for inspection after a run).
ShowcaseState& state();

}  // namespace showcase_reader
