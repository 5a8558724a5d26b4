// Text that reaches the user's terminal in a message: bytes that would
// control the terminal (C0 and C1 controls, DEL) are written as \xNN, so
// that a file name or an argument cannot move the cursor, change the title
// or clear the screen. The function lives with the machine, whose own
// messages (a child's stop on the prompt line) need it too.
#pragma once

#include "machine/control_bytes.h"

namespace host {

using pc::escape_controls;

}  // namespace host
