/*
 * Holds the showcase reader's constant data: texts, key and prompt choices, draw operations, demos
 * and menus. The renderer reaches the texts through PROFILE, which points to CONTENT, and looks
 * them up by the numbers in the header, so an entry's position in its table matters. The menu
 * tables tie keys to article files, functions or a further panel. The drive letters that change
 * belong to the copy of DEMO_TABLE in the program's state.
 */
#include "showcase_reader/content.h"

#include <iterator>

#include "articles/loader.h"
#include "articles/viewer.h"
#include "panels/colour_settings.h"
#include "panels/panel_text.h"
#include "showcase_reader/demo_launcher.h"
#include "showcase_reader/issue_text.h"

namespace showcase_reader {

namespace {

using reader::BodyEntry;
using reader::cell;
using reader::join_lines;
using reader::PanelBuffer;
using reader::PositionList;
using reader::PromptEntry;
using reader::TitleEntry;

// Each text ends at its "~" and must fit the 38 columns of the title box: the 14 characters of
// "Set RGB Colors" fill columns 33 to 46.
constexpr TitleEntry TITLES[] = {
    {"MOSSGATEDIGEST~", cell(4, 33)}, {"Because You Asked~", cell(4, 32)},
    {"Advertisers~", cell(4, 35)},    {"Main Menu~", cell(4, 35)},
    {"Set RGB Colors~", cell(4, 33)}, {"DEMOS~", cell(4, 37)},
    {"Highlights~", cell(4, 35)},
};

// The order is that of the PROMPT_ numbers, and a text must end by column 78. The second, 66
// characters from column 7, ends at column 72.
constexpr PromptEntry PROMPTS[] = {
    {"Press a function key to advance;  Press Esc to return to DOS@", cell(23, 10)},
    {"Press a function key to advance;  Press Esc for the previous panel@", cell(23, 7)},
    {"Retrieving file... please wait@", cell(23, 25)},
    {"File too large. Press a key to continue@", cell(23, 25)},
    {"Press:    Home, PgUp,    End, PgDn,    or Esc to exit@", cell(23, 12)},
    {"File not found!   Press any key to read drive A@", cell(23, 16)},
    {"File not found!   Press any key to continue@", cell(23, 18)},
    {"Color adapter not found!  Press any key to continue@", cell(23, 15)},
    {"DEMO not found!   Press any key to read drive A@", cell(23, 17)},
    {"DEMO not found!   Press any key to continue@", cell(23, 19)},
    {"Press F1 to run DEMO;  Press Esc for DEMO panel@", cell(23, 17)},
    {"Press Esc for DEMO panel@", cell(23, 26)},
    {"Insufficient memory to run DEMO. Press Esc to exit@", cell(23, 15)},
    {"Insert COMMAND.COM disk in drive A. Press any key@", cell(23, 15)},
    {"Insert MGDX disk into current drive. Press any key@", cell(23, 15)},
    {"Retrieving DEMO... please wait@", cell(23, 25)},
};

constexpr uint16_t COLUMN_18_CELLS[] = {cell(10, 18), cell(11, 18), cell(12, 18), cell(13, 18),
                                        cell(14, 18), cell(15, 18), cell(16, 18)};
constexpr uint16_t COLUMN_12_CELLS[] = {cell(10, 12), cell(11, 12), cell(12, 12), cell(13, 12),
                                        cell(14, 12), cell(15, 12), cell(16, 12), cell(17, 12)};
constexpr PositionList COLUMN_18_LIST_OF_6 = {COLUMN_18_CELLS, 6};
constexpr PositionList COLUMN_18_LIST_OF_7 = {COLUMN_18_CELLS, 7};
constexpr PositionList COLUMN_12_LIST_OF_8 = {COLUMN_12_CELLS, 8};

// Joined in a constant expression, so text that overran the buffer would fail to compile. The six
// lines fill the six masthead slots in order.
constexpr PanelBuffer MASTHEAD =
    join_lines({MASTHEAD_ISSUE_LABEL, MASTHEAD_ISSUE_DATE, MASTHEAD_EDITOR, MASTHEAD_RIGHTS,
                MASTHEAD_ADDRESS, MASTHEAD_PHONE},
               "~");
constexpr PanelBuffer ADVERTISERS =
    join_lines({ADVERTISER_LINES[0], ADVERTISER_LINES[1], ADVERTISER_LINES[2], ADVERTISER_LINES[3],
                ADVERTISER_LINES[4], ADVERTISER_LINES[5], ADVERTISER_LINES[6]},
               "~");

// Keeps a number's place in BODIES; its null text makes draw_body clear the area and stop.
constexpr BodyEntry NO_BODY = {nullptr, nullptr};

// Null positions mean the renderer's two-column default. There a "~" moves on to the next column,
// so the five main menu lines alternate sides, while the "~~" of the DEMOS body skips the right
// column and puts its lines on rows 10, 12 and 14.
constexpr BodyEntry BODIES[] = {
    {MASTHEAD.text, &reader::masthead_positions},
    {ADVERTISERS.text, &COLUMN_18_LIST_OF_7},
    {"<F1> : Table of Contents~<F2> : Set RGB colors~<F3> : Introduction~"
     "<F4> : Advertisements~<F5> : DEMOS@",
     nullptr},
    {"<F1> : ES/C by BELLESOFT, Inc.~~<F2> : PC/FORTH by Laboratory Microsystems, Inc.~~"
     "<F3> : Spline DEMO by Microcompatibles@",
     nullptr},
    {reader::COLOUR_SETTINGS_BODY, nullptr},
    {"DOS 2.0 EXEC Function Source Code~CLEANUP WordStar Files with Janus/Ada~"
     "Printer Control with Turbo Pascal~ES/C DEMO by BELLESOFT, Inc.~"
     "PC/FORTH DEMO by Laboratory Microsystems, Inc.~Spline DEMO by Microcompatibles@",
     &COLUMN_18_LIST_OF_6},
    NO_BODY,
    NO_BODY,
    NO_BODY,
    NO_BODY,
    NO_BODY,
    NO_BODY,  // 6..11
    NO_BODY,
    NO_BODY,
    NO_BODY,
    NO_BODY,
    NO_BODY,
    NO_BODY,  // 12..17
    {"When using DOS 2.x,  you can execute DEMOs from within~"
     "MGDX. When using DOS 1.x, you must exit MGDX and start~"
     "the DEMOs from the DOS command level.~~"
     "       DEMO and ad rates available upon request.@",
     &COLUMN_12_LIST_OF_8},
};
static_assert(std::size(BODIES) == BODY_BECAUSE_YOU_ASKED + 1);

}  // namespace

const reader::ContentTables CONTENT = {
    TITLES, std::size(TITLES), PROMPTS, std::size(PROMPTS), BODIES, std::size(BODIES),
};

namespace {

// perform takes the entry at draw_op - DRAW_PAGE, so moving one changes what an existing number
// draws.
constexpr reader::Step DRAW_OPERATIONS[] = {
    reader::copy_page,        reader::scroll_back,    reader::scroll_forward,
    redraw_after_demo_colour, redraw_after_demo_mono,
};

}  // namespace

// The values are given by position and must keep the order of the fields in ProgramProfile;
// KEY_NONE fills the key places this reader gives no key.
const reader::ProgramProfile PROFILE = {
    {KEY_PGUP, KEY_PGDN, reader::KEY_NONE, reader::KEY_NONE, KEY_HOME, KEY_END, reader::KEY_NONE,
     reader::KEY_NONE, KEY_ESC},
    {PROMPT_ADVANCE_BACK, PROMPT_ADVANCE_EXIT, PROMPT_TOO_LARGE, PROMPT_READ_DRIVE_A,
     PROMPT_RETRIEVING, PROMPT_VIEW_KEYS, PROMPT_NOT_FOUND, PROMPT_NO_COLOUR},
    22,
    TITLE_COLOURS,
    BODY_COLOURS,
    &CONTENT,
    true,  // the demo launcher needs the memory size
    reader::load_from_drive_a,
    reader::fill_to_whole_window,
    &reader::SCROLL_BY_WHOLE_WINDOWS,
    DRAW_OPERATIONS,
    std::size(DRAW_OPERATIONS),
};

// "D:PCFORTH.COM" is 13 characters and with its zero fills the 14 bytes of program_path, so no
// longer name fits. The leading letter is replaced before a run.
const DemoEntry DEMO_TABLE[3] = {
    {reader::name_record("DEMO1   AD "), "D:ESC.EXE", 43, NEEDS_NOTHING},
    {reader::name_record("DEMO2   AD "), "D:PCFORTH.COM", 96, NEEDS_COLOUR},
    {reader::name_record("DEMO3   AD "), "D:SPLINE.EXE", 75, NEEDS_COLOUR_AND_COPROCESSOR},
};

namespace {

using reader::MenuEntry;

// Eleven characters: the name padded to eight with blanks, then an extension of three, without a
// dot.
constexpr NameRecord TABLE_OF_CONTENTS = reader::name_record("TOCDX   TXT");
constexpr NameRecord INTRODUCTION = reader::name_record("INTRODX TXT");
constexpr NameRecord ADVERTISEMENTS = reader::name_record("ADS     TXT");

// F1..F3 of the DEMOS panel: the demo of that row of DEMO_TABLE, shown by
// its advertisement.
constexpr MenuEntry DEMOS_ENTRIES[] = {
    {.key = reader::KEY_F1, .file = &DEMO_TABLE[0].ad_record},
    {.key = reader::KEY_F2, .file = &DEMO_TABLE[1].ad_record},
    {.key = reader::KEY_F3, .file = &DEMO_TABLE[2].ad_record},
};

void open_demos(reader::ProgramState& s) {
    // The menu passes the base type, so this entry may be used only with a state that is a
    // ShowcaseState.
    demo_menu(static_cast<ShowcaseState&>(s));
}

}  // namespace

const reader::MenuTable DEMOS_MENU = {TITLE_DEMOS, BODY_DEMOS, DEMOS_ENTRIES,
                                      std::size(DEMOS_ENTRIES)};

namespace {

// The keys must agree with the F1 to F5 labels in the main menu's body, which is plain text and
// not built from them.
constexpr MenuEntry MAIN_MENU_ENTRIES[] = {
    {.key = KEY_TABLE_OF_CONTENTS, .file = &TABLE_OF_CONTENTS},
    {.key = KEY_COLOURS, .own = reader::colour_settings_panel},
    {.key = KEY_INTRODUCTION, .file = &INTRODUCTION},
    {.key = KEY_ADVERTISEMENTS, .file = &ADVERTISEMENTS},
    {.key = KEY_DEMOS, .panel = &DEMOS_MENU, .own = open_demos},
};

}  // namespace

const reader::MenuTable MAIN_MENU = {TITLE_MAIN_MENU, BODY_MAIN_MENU, MAIN_MENU_ENTRIES,
                                     std::size(MAIN_MENU_ENTRIES)};

}  // namespace showcase_reader
