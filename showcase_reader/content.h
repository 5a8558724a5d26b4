// The showcase reader's content tables, its key and prompt numbers, its
// profile, and the table of its demonstration programs.
#pragma once

#include <cstdint>

#include "console/program_state.h"
#include "panels/content_tables.h"
#include "panels/menu_tree.h"

namespace showcase_reader {

using reader::NameRecord;

// Prompt numbers.
enum : uint16_t {
    PROMPT_ADVANCE_EXIT = 0,
    PROMPT_ADVANCE_BACK = 1,
    PROMPT_RETRIEVING = 2,
    PROMPT_TOO_LARGE = 3,
    PROMPT_VIEW_KEYS = 4,
    PROMPT_READ_DRIVE_A = 5,
    PROMPT_NOT_FOUND = 6,
    PROMPT_NO_COLOUR = 7,
    PROMPT_DEMO_READ_DRIVE_A = 8,
    PROMPT_DEMO_NOT_FOUND = 9,
    PROMPT_RUN_DEMO = 10,
    PROMPT_DEMO_PANEL = 11,
    PROMPT_NO_MEMORY = 12,
    PROMPT_COMMAND_DISK = 13,
    PROMPT_MAGAZINE_DISK = 14,
    PROMPT_RETRIEVING_DEMO = 15,
};

// Key codes of the showcase reader (F1..F10 are 1..10).
enum : reader::KeyCode {
    KEY_PGUP = 11,
    KEY_PGDN = 12,
    KEY_HOME = 13,
    KEY_END = 14,
    KEY_ESC = 15,
};

// The keys of the menus.
enum : reader::KeyCode {
    KEY_TABLE_OF_CONTENTS = reader::KEY_F1,  // the main menu
    KEY_COLOURS = reader::KEY_F2,
    KEY_INTRODUCTION = reader::KEY_F3,
    KEY_ADVERTISEMENTS = reader::KEY_F4,
    KEY_DEMOS = reader::KEY_F5,
    KEY_RUN_DEMO = reader::KEY_F1,  // a demo's panel
};

// Titles and bodies by number.
enum : uint16_t {
    TITLE_MASTHEAD = 0,
    TITLE_BECAUSE_YOU_ASKED = 1,
    TITLE_ADVERTISERS = 2,
    TITLE_MAIN_MENU = 3,
    TITLE_COLOURS = 4,
    TITLE_DEMOS = 5,
    TITLE_HIGHLIGHTS = 6,
};
enum : uint16_t {
    BODY_MASTHEAD = 0,
    BODY_ADVERTISERS = 1,
    BODY_MAIN_MENU = 2,
    BODY_DEMOS = 3,
    BODY_COLOURS = 4,
    BODY_HIGHLIGHTS = 5,
    BODY_BECAUSE_YOU_ASKED = 18,
};

extern const reader::ContentTables CONTENT;
extern const reader::ProgramProfile PROFILE;

// The main menu and the DEMOS panel it opens, as one table.
extern const reader::MenuTable MAIN_MENU, DEMOS_MENU;

// What a demonstration program needs of the machine.
enum DemoRequirement : uint8_t {
    NEEDS_NOTHING = 0,
    NEEDS_COLOUR = 1,
    NEEDS_COLOUR_AND_COPROCESSOR = 2,
};

struct DemoEntry {
    NameRecord ad_record;  // the advertisement, on the current drive
    // "X:NAME.EXT" and a zero; the first character is the drive of the
    // next attempt, written before every attempt.
    char program_path[14];
    uint16_t needed_kib;
    DemoRequirement requirement;
};

// The demos of F1, F2 and F3 of the DEMOS panel, as built; the program keeps
// a copy in its state record, whose drive letters it rewrites.
extern const DemoEntry DEMO_TABLE[3];

}  // namespace showcase_reader
