/*
 * Builds two constant engine profiles over one shared set of titles, prompts and bodies, and hands
 * them out by reference. They share prompt numbers, viewer operations and colour panel, and differ
 * in key numbers, scroll step, drive A strategy, end fill and scroll rule. Tables are looked up by
 * position, so their order must agree with the enums in the header.
 */
#include "articles/testing/test_profiles.h"

#include <iterator>

#include "articles/loader.h"
#include "articles/viewer.h"
#include "panels/content_tables.h"

namespace reader::testing {

namespace {

// The null entries hold places, so that the menu stays at TEST_MENU (2) and the colours title at
// TEST_COLOURS_TITLE (4).
constexpr TitleEntry TITLES[] = {
    {nullptr, 0},
    {nullptr, 0},
    {"Main Menu~", cell(4, 35)},
    {nullptr, 0},
    {"Set RGB Colors~", cell(4, 33)},
};

// The position is the prompt number: the entry at index 2 must be the one for
// TEST_PROMPT_TOO_LARGE.
constexpr PromptEntry PROMPTS[] = {
    {"Press a function key to advance;  Press Esc for the previous panel@", cell(23, 7)},
    {"Press a function key to advance;  Press Esc to return to DOS@", cell(23, 10)},
    {"File too large. Press a key to continue@", cell(23, 20)},
    {"File not found!   Press any key to read drive A@", cell(23, 16)},
    {"Retrieving file... please wait@", cell(23, 24)},
    {"Press:    Home,\x18,PgUp, - key,    End,\x19,PgDn, + key,    or Esc to exit@", cell(23, 6)},
    {"File not found!   Press any key to continue@", cell(23, 20)},
    {"Color adapter not found!  Press any key to continue@", cell(23, 14)},
};

constexpr BodyEntry BODIES[] = {
    {nullptr, nullptr}, {nullptr, nullptr}, {"<F1> : First~<F2> : Second~<F3> : Third@", nullptr},
    {nullptr, nullptr}, {nullptr, nullptr}, {COLOUR_SETTINGS_BODY, nullptr},
};

constexpr ContentTables CONTENT = {
    TITLES, std::size(TITLES), PROMPTS, std::size(PROMPTS), BODIES, std::size(BODIES),
};

constexpr PromptNumbers PROMPT_NUMBERS = {
    TEST_PROMPT_ADVANCE_BACK, TEST_PROMPT_ADVANCE_EXIT, TEST_PROMPT_TOO_LARGE,
    TEST_PROMPT_READ_DRIVE_A, TEST_PROMPT_RETRIEVING,   TEST_PROMPT_VIEW_KEYS,
    TEST_PROMPT_NOT_FOUND,    TEST_PROMPT_NO_COLOUR,
};

constexpr Step VIEWER_OPERATIONS[] = {copy_page, scroll_back, scroll_forward};

const ProgramProfile LINE_PROFILE = {
    {11, 12, 13, 14, 15, 16, 17, 18, 19},
    PROMPT_NUMBERS,
    11,
    TEST_COLOURS_TITLE,
    TEST_COLOURS_BODY,
    &CONTENT,
    false,
    check_drive_a_then_load,
    fill_one_screen,
    &SCROLL_KEEPING_LAST_LINES,
    VIEWER_OPERATIONS,
    std::size(VIEWER_OPERATIONS),
};

// KEY_NONE stands where this reader has no arrow, plus or minus keys, so Home follows PgDn as 13.
const ProgramProfile PAGE_PROFILE = {
    {11, 12, KEY_NONE, KEY_NONE, 13, 14, KEY_NONE, KEY_NONE, 15},
    PROMPT_NUMBERS,
    22,
    TEST_COLOURS_TITLE,
    TEST_COLOURS_BODY,
    &CONTENT,
    true,
    load_from_drive_a,
    fill_to_whole_window,
    &SCROLL_BY_WHOLE_WINDOWS,
    VIEWER_OPERATIONS,
    std::size(VIEWER_OPERATIONS),
};

}  // namespace

const ProgramProfile& line_profile() {
    return LINE_PROFILE;
}

const ProgramProfile& page_profile() {
    return PAGE_PROFILE;
}

}  // namespace reader::testing
