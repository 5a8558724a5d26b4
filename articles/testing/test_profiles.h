// Profiles for the engine's own tests: the two strategies of each step that
// the programs choose from, on a small content of the tests' own. The key
// and prompt numbers are those of the readers, so that tests read alike.
#pragma once

#include "console/program_state.h"

namespace reader::testing {

// Half windows; the text's last lines stay in view; drive A is checked
// before the file is loaded from it; the image ends with a screen of blanks.
// Keys: F1..F10, then PgUp 11, PgDn 12, Up 13, Down 14, Home 15, End 16,
// Plus 17, Minus 18, Esc 19.
const ProgramProfile& line_profile();
// Whole windows, page by page; the file is loaded from drive A at once; the
// last window is filled up; the memory size is read at start-up. Keys:
// F1..F10, then PgUp 11, PgDn 12, Home 13, End 14, Esc 15.
const ProgramProfile& page_profile();

// Prompt numbers of both profiles.
enum : uint16_t {
    TEST_PROMPT_ADVANCE_BACK = 0,
    TEST_PROMPT_ADVANCE_EXIT = 1,
    TEST_PROMPT_TOO_LARGE = 2,
    TEST_PROMPT_READ_DRIVE_A = 3,
    TEST_PROMPT_RETRIEVING = 4,
    TEST_PROMPT_VIEW_KEYS = 5,
    TEST_PROMPT_NOT_FOUND = 6,
    TEST_PROMPT_NO_COLOUR = 7,
};
// Titles and bodies of the test content: a two-column menu and the colour
// settings panel.
enum : uint16_t { TEST_MENU = 2, TEST_COLOURS_TITLE = 4, TEST_COLOURS_BODY = 5 };

}  // namespace reader::testing
