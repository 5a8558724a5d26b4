// The showcase reader's profile, for the engine's tests.
#pragma once

#include "console/program_state.h"

namespace reader {
const ProgramProfile& showcase_profile();
}
