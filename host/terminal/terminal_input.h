// The reading half of the terminal console: the raw terminal's bytes through
// the key decoder, with the terminal description's own key strings, the
// escape delay, and the keys typed ahead on the command line.
#pragma once

#include <deque>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "machine/platform/host_console.h"

namespace host {

// What one wait for input brought besides keys.
struct InputEvents {
    bool resized = false;  // the window changed size
    bool quit = false;     // Ctrl-C
    bool suspend = false;  // Ctrl-Z
};

class TerminalInput {
  public:
    TerminalInput(int fd, bool utf8, TerminalFamily family, std::vector<pc::KeyPress> typed_ahead);

    // The next key typed ahead on the command line, if any is left.
    bool take_typed_ahead(pc::KeyPress& key);
    // The next key read from the terminal, if one has come.
    bool take_key(pc::KeyPress& key);
    // Drops what was typed and not yet read, also in the terminal's queue.
    void discard_typed();
    // Waits for bytes from the terminal, a window change or the end of the
    // escape delay, and decodes what came. Throws pc::InputEnded when the
    // terminal is gone.
    InputEvents wait();
    // The same without waiting: takes what has come (and waits out the
    // escape delay of a sequence under way).
    InputEvents poll_now();
    // While a child runs, Ctrl-C is its key (03h), not the quit request.
    void set_ctrl_c_is_key(bool on) { ctrl_c_is_key_ = on; }

  private:
    void add_terminal_keys();
    InputEvents read_input(bool block);

    int fd_;
    KeyDecoder decoder_;
    std::deque<pc::KeyPress> typed_ahead_, keys_;
    int escape_delay_ = 25;
    bool ctrl_c_is_key_ = false;
};

}  // namespace host
