// The article reader's content tables and profile.
#pragma once

#include "console/program_state.h"
#include "panels/content_tables.h"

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

struct ArticleMenu {
    uint16_t title, body, entries;
    const NameRecord* records;
};

extern const reader::ContentTables CONTENT;
extern const reader::ProgramProfile PROFILE;

// The twelve article sub-menus.
extern const ArticleMenu EDITORS_CONSOLE, PERSONAL_COMPUTER_AGE, OPERATING_SYSTEMS, HARDWARE;
extern const ArticleMenu LANGUAGE_MENUS[8];

}  // namespace article_reader
