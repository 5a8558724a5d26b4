// A program's fixed panel texts and where they go on screen.
//
// Panel texts are code page 437 bytes with two marks that are never shown:
// "~" ends a title, or a body line (a run of n moves n slots on in the
// body's position list), and "@" ends a prompt or a body.
#pragma once

#include <cstdint>

#include "console/program_state.h"

namespace reader {

// Cell offset in the text screen of (row, column).
constexpr uint16_t cell(int row, int column) {
    return static_cast<uint16_t>(row * pc::TEXT_ROW_BYTES + column * 2);
}

struct PositionList {
    const uint16_t* cells;
    uint16_t count;
};

struct TitleEntry {
    const char* text;  // ends with "~"
    uint16_t start;    // cell offset on row 4
};

struct PromptEntry {
    const char* text;  // ends with "@"
    uint16_t start;    // cell offset on row 23
};

struct BodyEntry {
    const char* text;               // lines separated by runs of "~", ends with "@"; null: no body
    const PositionList* positions;  // null: default_positions
};

struct ContentTables {
    const TitleEntry* titles;
    uint16_t title_count;
    const PromptEntry* prompts;
    uint16_t prompt_count;
    const BodyEntry* bodies;
    uint16_t body_count;
};

// A NameRecord on the current drive from the 11 characters of an FCB name
// ("TOC     TXT").
constexpr NameRecord name_record(const char (&name)[12]) {
    NameRecord r{};
    for (int i = 0; i < 11; ++i) r.bytes[1 + i] = static_cast<uint8_t>(name[i]);
    return r;
}

// The two-column menu layout of every body that names no list of its own.
extern const PositionList default_positions;
// The title panel's masthead: issue label and date on row 1, then the
// editor, rights, address and telephone lines; the same in both programs.
extern const PositionList masthead_positions;

// The colour settings panel's body, the same in both programs.
inline constexpr const char* COLOUR_SETTINGS_BODY =
    "<F1> : Change foreground color~~<F2> : Change background color~~"
    "<F3> : Change prompt-line color~~<F4> : Change border color@";

}  // namespace reader
