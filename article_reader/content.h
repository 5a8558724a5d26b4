// The article reader's content tables and profile.
#pragma once

#include "console/program_state.h"
#include "panels/content_tables.h"
#include "panels/menu_tree.h"

namespace article_reader {

using reader::NameRecord;

// Prompt numbers.
enum : uint16_t {
    PROMPT_ADVANCE_BACK = 0,
    PROMPT_ADVANCE_EXIT = 1,
    PROMPT_TOO_LARGE = 2,
    PROMPT_READ_DRIVE_A = 3,
    PROMPT_RETRIEVING = 4,
    PROMPT_VIEW_KEYS = 5,
    PROMPT_NOT_FOUND = 6,
    PROMPT_NO_COLOUR = 7,
};

// Key codes of the article reader.
enum : reader::KeyCode {
    KEY_PGUP = 11,
    KEY_PGDN = 12,
    KEY_UP = 13,
    KEY_DOWN = 14,
    KEY_HOME = 15,
    KEY_END = 16,
    KEY_PLUS = 17,
    KEY_MINUS = 18,
    KEY_ESC = 19,
};

// The keys of the menus.
enum : reader::KeyCode {
    KEY_EDITORS_CONSOLE = reader::KEY_F1,  // the main menu
    KEY_COLOURS = reader::KEY_F2,
    KEY_PERSONAL_COMPUTER_AGE = reader::KEY_F3,
    KEY_OPERATING_SYSTEMS = reader::KEY_F4,
    KEY_HARDWARE = reader::KEY_F5,
    KEY_LANGUAGES = reader::KEY_F6,
    KEY_ADA = reader::KEY_F1,  // the Languages panel
    KEY_ASSEMBLY = reader::KEY_F2,
    KEY_BASIC = reader::KEY_F3,
    KEY_C = reader::KEY_F4,
    KEY_FORTH = reader::KEY_F5,
    KEY_FORTRAN = reader::KEY_F6,
    KEY_LISP = reader::KEY_F7,
    KEY_PASCAL = reader::KEY_F8,
};

// Titles and bodies by number.
enum : uint16_t {
    TITLE_MASTHEAD = 0,
    TITLE_SPONSORS = 1,
    TITLE_MAIN_MENU = 2,
    TITLE_EDITORS_CONSOLE = 3,
    TITLE_COLOURS = 4,
    TITLE_HARDWARE = 5,
    TITLE_OPERATING_SYSTEMS = 6,
    TITLE_LANGUAGES = 7,
    TITLE_PERSONAL_COMPUTER_AGE = 8,
    TITLE_FIRST_LANGUAGE = 9,  // Ada, then the other seven languages in menu order
    TITLE_BECAUSE_YOU_ASKED = 17,
    TITLE_HIGHLIGHTS = 18,
};
enum : uint16_t {
    BODY_MASTHEAD = 0,
    BODY_SPONSORS = 1,
    BODY_MAIN_MENU = 2,
    BODY_HIGHLIGHTS = 3,
    BODY_EDITORS_CONSOLE = 4,
    BODY_COLOURS = 5,
    BODY_HARDWARE = 6,
    BODY_OPERATING_SYSTEMS = 7,
    BODY_LANGUAGES = 8,
    BODY_PERSONAL_COMPUTER_AGE = 9,
    BODY_FIRST_LANGUAGE = 10,  // as the titles
    BODY_BECAUSE_YOU_ASKED = 18,
};

extern const reader::ContentTables CONTENT;
extern const reader::ProgramProfile PROFILE;

// The main menu and the panels it opens, as one table.
extern const reader::MenuTable MAIN_MENU;

}  // namespace article_reader
