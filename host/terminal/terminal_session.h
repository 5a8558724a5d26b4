// How the terminal console holds the terminal while its screen is up: as an
// ncurses screen (the display then draws through ncurses), or with the
// terminal's description alone where the display writes straight to the
// terminal, no screen of ncurses' made at all (its windows, its terminal
// read a second time, its signal handlers).
#pragma once

#include <memory>
#include <string>

#include "host/terminal/terminal_curses.h"

namespace host {

// All of `bytes` to `fd`, again after a signal; stops at an error.
void write_all(int fd, const std::string& bytes);

class TerminalSession {
  public:
    virtual ~TerminalSession() = default;
    // A sequence of the terminal's own, out at once (after what stdout holds).
    virtual void send(const std::string& sequence) = 0;
    // The terminal's bell (or its flash where it has none).
    virtual void beep() = 0;
    // The screen ended for now: the cursor shown at the bottom, the shell's
    // screen and modes back. `keep_modes`: the program's modes are kept to
    // be taken up again by `resume`.
    virtual void leave(bool keep_modes) = 0;
    // After `leave(true)`: the program's modes again; the next update
    // draws everything.
    virtual void resume() = 0;
    // The terminal's picture is unknown: the next update draws it all.
    virtual void redraw_all() = 0;
};

// The ncurses screen on the terminal `term` (the description set up by
// setupterm is freed first), in the program's modes; null when ncurses
// cannot open it.
std::unique_ptr<TerminalSession> open_curses_session(const char* term);
// The terminal `fd` under the description setupterm set up (kept until the
// session ends), in the program's modes: raw, no echo, no CR translation.
std::unique_ptr<TerminalSession> open_plain_session(int fd);

}  // namespace host
