// Key presses as the PC keyboard gives them: (ASCII, scan code) pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/platform/platform.h"

namespace host {

// The pair of a typed character on a US keyboard (letters, digits,
// punctuation, Enter, Tab, Backspace, Esc, space); nullopt for others.
std::optional<pc::KeyPress> key_for_ascii(uint8_t ascii);
// Function key n (1..10), plain or with Shift, Ctrl or Alt.
enum class Modifier { None, Shift, Ctrl, Alt };
pc::KeyPress function_key(int n, Modifier modifier = Modifier::None);

namespace scan {
constexpr uint8_t HOME = 0x47, UP = 0x48, PGUP = 0x49, LEFT = 0x4B, RIGHT = 0x4D, END = 0x4F,
                  DOWN = 0x50, PGDN = 0x51, INS = 0x52, DEL = 0x53, KEYPAD_MINUS = 0x4A,
                  KEYPAD_PLUS = 0x4E;
}

// F12, the screenshot key of every front end: the PC's firmware (INT 16h
// function 00h) never delivers F11 or F12, so the readers never see it.
constexpr pc::KeyPress SCREENSHOT_KEY{0, 0x86};
inline bool is_screenshot_key(pc::KeyPress key) {
    return key.ascii == SCREENSHOT_KEY.ascii && key.scan == SCREENSHOT_KEY.scan;
}

// Shift+F12, the terminal's key that copies the file the viewer shows
// (the screen outside it) to the clipboard: beyond function 00h too.
constexpr pc::KeyPress COPY_FILE_KEY{0, 0x88};
inline bool is_copy_file_key(pc::KeyPress key) {
    return key.ascii == COPY_FILE_KEY.ascii && key.scan == COPY_FILE_KEY.scan;
}

// F11, the search key of every front end (host/article_walk.h), never
// given to the readers either.
constexpr pc::KeyPress SEARCH_KEY{0, 0x85};
inline bool is_search_key(pc::KeyPress key) {
    return key.ascii == SEARCH_KEY.ascii && key.scan == SEARCH_KEY.scan;
}

// What the PC's firmware gives for the key of scan code `scan` (the
// keyboard's own set, US layout) in a shift state; nullopt for a key it
// does not report (a shift key itself); F11 alone is SEARCH_KEY.
struct ShiftState {
    bool shift = false, ctrl = false, alt = false, num_lock = false;
};
std::optional<pc::KeyPress> bios_key(uint8_t scan, ShiftState state);

// One key of a --keys list: F1..F10, Esc, PgUp, PgDn, Home, End, Up, Down,
// Plus, Minus, Enter, Space, F11 (the search key), F12 (the screenshot key), one printable
// character, or AA:SS in hex.
std::optional<pc::KeyPress> parse_key_name(const std::string& name);
// A whole list separated by blanks; on a bad name returns false and sets
// `bad` to it.
bool parse_key_list(const std::string& list, std::vector<pc::KeyPress>& keys, std::string& bad);

}  // namespace host
