// The colour settings panel both readers open from their main menus.
#pragma once

#include "console/program_state.h"

namespace reader {

void colour_settings_panel(ProgramState& s);

}  // namespace reader
