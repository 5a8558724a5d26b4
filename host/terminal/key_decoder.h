// Terminal input bytes to PC key presses: a table of each terminal's escape
// sequences, Alt+digit for the function keys, Ctrl-C as the quit request and
// Ctrl-Z as the request to suspend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/platform/platform.h"

namespace host {

// Terminals whose Home, End and function-key sequences differ.
enum class TerminalFamily { Xterm, Tmux, Linux };

// The family of a TERM value: "linux*" is the Linux console, "screen*" and
// "tmux*" are tmux (and screen), everything else talks like xterm.
TerminalFamily terminal_family(const std::string& term);

struct DecodedKey {
    pc::KeyPress key;
    bool quit = false;     // Ctrl-C
    bool suspend = false;  // Ctrl-Z: stop as a job, as other full-screen programs do
};

class KeyDecoder {
  public:
    explicit KeyDecoder(TerminalFamily family, bool utf8 = true);
    // Adds a sequence (from the terminal's own description) unless the
    // family's table already has it.
    void add_sequence(const std::string& sequence, pc::KeyPress key);
    // Decodes what it can of the bytes; an unfinished escape sequence stays
    // pending until more bytes come or `expire` is called.
    void feed(const char* bytes, size_t size, std::vector<DecodedKey>& out);
    // No more bytes came within the escape delay: what is pending is a lone
    // Esc (or Esc and the keys after it).
    void expire(std::vector<DecodedKey>& out);
    bool pending() const { return !buffer_.empty(); }

  private:
    // Decodes one key from the front of buffer_; false when more bytes are
    // needed (and `final` is false).
    bool decode_one(bool final, std::vector<DecodedKey>& out);
    enum class Match { None, Prefix, Full };
    Match lookup(size_t& length, pc::KeyPress& key) const;

    std::vector<std::pair<std::string, pc::KeyPress>> table_;
    std::string buffer_;
    bool utf8_;
};

}  // namespace host
