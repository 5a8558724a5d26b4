// SDL's key scan codes as the PC's keys: one table from SDL's scan codes to
// the PC keyboard's, and the firmware's translation (host/keyboard.h) for
// the (ASCII, scan) pair, as the terminal's key names use it.
#pragma once

#include <SDL_keyboard.h>

#include <optional>

#include "machine/platform/platform.h"

namespace host {

// The pair the PC's firmware gives for the key with these modifiers (US
// layout); nullopt for keys the PC has not or reports alone (shift keys).
std::optional<pc::KeyPress> pc_key(SDL_Scancode code, Uint16 modifiers);

}  // namespace host
