/*
 * Turns three kinds of input into (ASCII, scan) pairs: a typed character, a scan code with its
 * shift state, and a key's name in a list. parse_key_list splits a list into words for
 * parse_key_name, which hands single characters to key_for_ascii and F1 to F10 to function_key.
 * bios_key goes the other way through the same two tables, by scan code, and also uses
 * function_key. Nothing is kept between calls, and input that stands for no key comes back as
 * nullopt, or as false from parse_key_list.
 */
#include "host/common/keyboard.h"

#include <strings.h>

#include <cctype>
#include <sstream>

namespace host {

namespace {

// Scan codes of the main keyboard's keys, by their unshifted and shifted
// characters.
struct KeyRow {
    uint8_t scan;
    char plain, shifted;
};
// Each scan code stands here once, and so does each character except the blank, which the space
// bar gives shifted or not; a search from either side therefore has one answer.
constexpr KeyRow KEY_ROWS[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// The keys whose character is a control code: Esc, Enter, Tab, Backspace.
constexpr pc::KeyPress CONTROL_KEYS[] = {{0x1B, 0x01}, {0x0D, 0x1C}, {0x09, 0x0F}, {0x08, 0x0E}};

}  // namespace

std::optional<pc::KeyPress> key_for_ascii(uint8_t ascii) {
    // These go first because their codes are also Ctrl with a letter: 08h is Backspace (scan 0Eh)
    // here, not Ctrl-H, and 0Dh is Enter, not Ctrl-M.
    for (const pc::KeyPress& key : CONTROL_KEYS)
        if (key.ascii == ascii) return key;
    for (const KeyRow& row : KEY_ROWS)
        if (row.plain == static_cast<char>(ascii) || row.shifted == static_cast<char>(ascii))
            return pc::KeyPress{ascii, row.scan};
    // Ctrl with \ ] 6 -: the PC gives these codes too (Ctrl-] ends a demo
    // on the built-in runner).
    static const uint8_t CTRL_PUNCTUATION_SCANS[] = {0x2B, 0x1B, 0x07, 0x0C};
    if (ascii >= 0x1C && ascii <= 0x1F)
        return pc::KeyPress{ascii, CTRL_PUNCTUATION_SCANS[ascii - 0x1C]};
    // Ctrl with a letter.
    if (ascii >= 1 && ascii <= 26) {
        // The letter's own row has the scan code: 03h asks for 'c', finds 2Eh and gives {03h,
        // 2Eh}. The call goes one level deep only, since a letter is found in KEY_ROWS.
        auto letter = key_for_ascii(static_cast<uint8_t>('a' + ascii - 1));
        if (letter) return pc::KeyPress{ascii, letter->scan};
    }
    return std::nullopt;
}

// Each modifier has a run of ten codes, so n must be 1 to 10. The runs for Shift and Ctrl adjoin:
// 11 with Shift would come out as 5Eh, the code of Ctrl-F1.
pc::KeyPress function_key(int n, Modifier modifier) {
    const uint8_t index = static_cast<uint8_t>(n - 1);
    switch (modifier) {
        case Modifier::None:
            return {0, static_cast<uint8_t>(0x3B + index)};
        case Modifier::Shift:
            return {0, static_cast<uint8_t>(0x54 + index)};
        case Modifier::Ctrl:
            return {0, static_cast<uint8_t>(0x5E + index)};
        case Modifier::Alt:
            return {0, static_cast<uint8_t>(0x68 + index)};
    }
    return {0, 0};
}

std::optional<pc::KeyPress> bios_key(uint8_t scan, ShiftState state) {
    if (scan >= 0x3B && scan <= 0x44) {
        // With several modifiers held, Alt wins over Ctrl and Ctrl over Shift.
        const Modifier m = state.alt     ? Modifier::Alt
                           : state.ctrl  ? Modifier::Ctrl
                           : state.shift ? Modifier::Shift
                                         : Modifier::None;
        return function_key(scan - 0x3A, m);
    }
    if (scan == 0x58) return SCREENSHOT_KEY;
    if (scan == 0x57 && !state.shift && !state.ctrl && !state.alt) return SEARCH_KEY;
    // The shift state is not asked here, so Shift-Tab gives the same pair as Tab.
    for (const pc::KeyPress& key : CONTROL_KEYS)
        if (key.scan == scan) return key;
    // The keypad's minus (4Ah) and plus (4Eh) lie inside the range tested below and must be taken
    // out before it, as they give their sign with or without Num Lock.
    switch (scan) {
        case 0x37:
            return pc::KeyPress{'*', 0x37};
        case scan::KEYPAD_MINUS:
            return pc::KeyPress{'-', scan};
        case scan::KEYPAD_PLUS:
            return pc::KeyPress{'+', scan};
        default:
            break;
    }
    // The keypad: digits with Num Lock (or Shift), the cursor keys without.
    if (scan >= 0x47 && scan <= 0x53) {
        static const char DIGITS[] = "789-456+1230.";
        // Shift reverses Num Lock, so both together give the cursor keys. Scan 47h is index 0,
        // '7', and 53h is index 12, the point; the '-' and '+' in DIGITS only keep the places
        // right.
        if (state.num_lock != state.shift)
            return pc::KeyPress{static_cast<uint8_t>(DIGITS[scan - 0x47]), scan};
        if (scan == 0x4C) return std::nullopt;  // keypad 5 without Num Lock
        return pc::KeyPress{0, scan};
    }
    for (const KeyRow& row : KEY_ROWS) {
        if (row.scan != scan) continue;
        const bool letter = row.plain >= 'a' && row.plain <= 'z';
        // Alt is tested before Ctrl and Shift and leaves no character: Alt-A is {0, 1Eh}, told
        // from other keys by its scan code alone.
        if (state.alt) return pc::KeyPress{0, scan};
        if (state.ctrl) {
            if (letter) return pc::KeyPress{static_cast<uint8_t>(row.plain - 'a' + 1), scan};
            // The control codes the PC gives for Ctrl with [ \ ] 6 - (Ctrl-]
            // ends a demo on the built-in runner).
            switch (row.plain) {
                case '[':
                    return pc::KeyPress{0x1B, scan};
                case '\\':
                    return pc::KeyPress{0x1C, scan};
                case ']':
                    return pc::KeyPress{0x1D, scan};
                case '6':
                    return pc::KeyPress{0x1E, scan};
                case '-':
                    return pc::KeyPress{0x1F, scan};
                default:
                    return std::nullopt;
            }
        }
        return pc::KeyPress{static_cast<uint8_t>(state.shift ? row.shifted : row.plain), scan};
    }
    return std::nullopt;
}

std::optional<pc::KeyPress> parse_key_name(const std::string& name) {
    struct Named {
        const char* name;
        pc::KeyPress key;
    };
    static const Named NAMED[] = {
        {"Esc", {0x1B, 0x01}},     {"PgUp", {0, scan::PGUP}}, {"PgDn", {0, scan::PGDN}},
        {"Home", {0, scan::HOME}}, {"End", {0, scan::END}},   {"Up", {0, scan::UP}},
        {"Down", {0, scan::DOWN}}, {"Plus", {'+', 0x0D}},     {"Minus", {'-', 0x0C}},
        {"Enter", {0x0D, 0x1C}},   {"Space", {' ', 0x39}},    {"F12", SCREENSHOT_KEY},
        {"F11", SEARCH_KEY},
    };
    // A single character is taken as typed, so "F" is Shift-F and "f" is the plain letter, while
    // the longer names below are compared without case. A blank cannot be given this way; its name
    // is Space.
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (c > 0x20 && c < 0x7F) return key_for_ascii(c);
        return std::nullopt;
    }
    for (const Named& n : NAMED)
        if (strcasecmp(n.name, name.c_str()) == 0) return n.key;
    // The limit of three characters keeps n below 100 and lets a hex pair that starts with F, such
    // as "F0:12", go on to the test below. F11 and F12 have already been found in NAMED.
    if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
        int n = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
            n = n * 10 + (name[i] - '0');
        }
        if (n >= 1 && n <= 10) return function_key(n);
        return std::nullopt;
    }
    if (name.size() == 5 && name[2] == ':') {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        int a = hex(name[0]), b = hex(name[1]), c = hex(name[3]), d = hex(name[4]);
        if (a < 0 || b < 0 || c < 0 || d < 0) return std::nullopt;
        return pc::KeyPress{static_cast<uint8_t>(a * 16 + b), static_cast<uint8_t>(c * 16 + d)};
    }
    return std::nullopt;
}

// Adds to `keys` without clearing it, so several lists can follow one another. On a bad name the
// keys before it stay added; an empty list adds nothing and is true.
bool parse_key_list(const std::string& list, std::vector<pc::KeyPress>& keys, std::string& bad) {
    std::istringstream words(list);
    std::string word;
    while (words >> word) {
        auto key = parse_key_name(word);
        if (!key) {
            bad = word;
            return false;
        }
        keys.push_back(*key);
    }
    return true;
}

}  // namespace host
