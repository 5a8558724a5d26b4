// Pieces of the child's DOS that need no CPU and no machine: they take
// plain values, return DOS error codes, and are tested as tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc::dos {

// DOS's line editing for buffered input (INT 21h 0Ah, and reads of the
// console by handle): a line of at most max-1 characters (the last place
// is the CR's); Backspace takes back a character, Esc cancels the line
// ("\" and a new line), a control character shows as ^X, a character past
// the end rings the bell. The template (the last line, or what 0Ah's
// buffer holds) is edited from as DOS's keys do: F1 or Right copies one
// of its characters, F2 and a character copies up to that character, F3
// the rest, Del skips one, F4 and a character skips up to it, F5 makes
// the line typed so far the template ("@" and a new line), Ins inserts
// without moving on in the template.
class LineEditor {
  public:
    explicit LineEditor(uint8_t max, std::string template_line = "")
        : max_(max), template_(std::move(template_line)) {}
    // One typed character; what DOS shows for it goes to `echo`. True at
    // Enter (the CR is echoed, not stored).
    bool key(uint8_t c, std::string& echo);
    // A key without a character, by its scan code.
    void extended(uint8_t scan, std::string& echo);
    const std::string& line() const { return line_; }

  private:
    bool append(uint8_t c, std::string& echo);    // false when full
    void copy_to(size_t end, std::string& echo);  // the template up to `end`
    uint8_t max_;
    std::string template_;
    size_t at_ = 0;         // the place in the template
    bool insert_ = false;   // Ins
    uint8_t awaiting_ = 0;  // F2 or F4's scan code, waiting for its character
    std::string line_;
    std::vector<uint8_t> widths_;  // screen cells of each character
};

// Function 42h's new position: CX:DX a signed 32-bit offset from the start
// (method 0), the position (1) or the end (2). Returns 0 or error 1 for
// another method; `to` may be negative (before the start).
uint16_t seek(uint32_t position, uint32_t size, uint8_t method, uint16_t cx, uint16_t dx,
              int64_t& to);

}  // namespace pc::dos
