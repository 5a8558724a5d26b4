/*
 * Holds the article reader's content as constant tables: titles, prompts, panel bodies, file names
 * and the menus that link them. Titles, prompts and bodies are found by position, so the numbers
 * in content.h are indexes into the arrays here. Text lines are first joined into panel buffers,
 * which the body table then points to. The menus are built bottom-up: file records become entries,
 * entries become article menus, and these hang under the Languages panel or directly under the
 * main menu. Tables refer to one another by pointer, so a table has to be defined before the one
 * that points to it.
 */
#include "article_reader/content.h"

#include <iterator>

#include "article_reader/issue_text.h"
#include "articles/loader.h"
#include "articles/viewer.h"
#include "panels/colour_settings.h"
#include "panels/panel_text.h"

namespace article_reader {

namespace {

using reader::BodyEntry;
using reader::cell;
using reader::join_lines;
using reader::PanelBuffer;
using reader::PositionList;
using reader::PromptEntry;
using reader::TitleEntry;

// Indexed by the TITLE_ numbers, so the order is fixed. Titles stand in row 4, centred on 80
// columns: the 14 letters of the first give (80 - 14) / 2 = 33. The closing "~" is markup and does
// not count towards the width.
constexpr TitleEntry TITLES[] = {
    {"BRAMBLECOURIER~", cell(4, 33)},
    {"Sponsors~", cell(4, 36)},
    {"Main Menu~", cell(4, 35)},
    {"Editor's Console~", cell(4, 32)},
    {"Set RGB Colors~", cell(4, 33)},
    {"Hardware~", cell(4, 36)},
    {"Operating Systems~", cell(4, 32)},
    {"Languages~", cell(4, 35)},
    {"Personal Computer Age~", cell(4, 30)},
    {"Ada~", cell(4, 38)},
    {"Assembly~", cell(4, 36)},
    {"BASIC~", cell(4, 37)},
    {"C~", cell(4, 39)},
    {"FORTH~", cell(4, 37)},
    {"FORTRAN~", cell(4, 36)},
    {"LISP~", cell(4, 37)},
    {"Pascal~", cell(4, 37)},
    {"Because You Asked~", cell(4, 32)},
    {"Highlights~", cell(4, 35)},
};

// Indexed by the PROMPT_ numbers. Here "@" ends the text, where the titles use "~". Prompts stand
// in row 23, centred like the titles: the first has 66 characters and starts at (80 - 66) / 2 = 7.
// In the PC character set \x18 and \x19 are the up and down arrows. A hex escape runs on over
// following hex digits, so the comma after it matters.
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

// Rows 10 to 21 at column 12. Lines of up to 56 characters, the limit checked in issue_text.h, fit
// centred there: (80 - 56) / 2 = 12.
constexpr uint16_t COLUMN_12_CELLS[] = {cell(10, 12), cell(11, 12), cell(12, 12), cell(13, 12),
                                        cell(14, 12), cell(15, 12), cell(16, 12), cell(17, 12),
                                        cell(18, 12), cell(19, 12), cell(20, 12), cell(21, 12)};
// Rows 10 to 18 at column 18, which centres the 44-character sponsor lines: (80 - 44) / 2 = 18.
constexpr uint16_t COLUMN_18_CELLS[] = {cell(10, 18), cell(11, 18), cell(12, 18),
                                        cell(13, 18), cell(14, 18), cell(15, 18),
                                        cell(16, 18), cell(17, 18), cell(18, 18)};
// Both column 12 lists share one array and differ only in how many slots they offer. The
// highlights fill 9 of these 11, rows 10 to 18.
constexpr PositionList COLUMN_12_LIST_OF_11 = {COLUMN_12_CELLS, 11};
// The subscription text takes 8 of the 12 slots, its blank one included. A count above 12 would
// run past the end of COLUMN_12_CELLS.
constexpr PositionList COLUMN_12_LIST_OF_12 = {COLUMN_12_CELLS, 12};
constexpr PositionList COLUMN_18_LIST = {COLUMN_18_CELLS, 9};

constexpr PanelBuffer MASTHEAD =
    join_lines({MASTHEAD_ISSUE_LABEL, MASTHEAD_ISSUE_DATE, MASTHEAD_EDITOR, MASTHEAD_RIGHTS,
                MASTHEAD_ADDRESS, MASTHEAD_PHONE},
               "~");
constexpr PanelBuffer SPONSORS =
    join_lines({SPONSOR_LINES[0], SPONSOR_LINES[1], SPONSOR_LINES[2], SPONSOR_LINES[3],
                SPONSOR_LINES[4], SPONSOR_LINES[5], SPONSOR_LINES[6]},
               "~");
constexpr PanelBuffer HIGHLIGHTS =
    join_lines({HIGHLIGHT_LINES[0], HIGHLIGHT_LINES[1], HIGHLIGHT_LINES[2], HIGHLIGHT_LINES[3],
                HIGHLIGHT_LINES[4], HIGHLIGHT_LINES[5], HIGHLIGHT_LINES[6], HIGHLIGHT_LINES[7],
                HIGHLIGHT_LINES[8]},
               "~");
// Slot 5 (row 15) stays empty.
constexpr PanelBuffer SUBSCRIPTIONS = join_lines(
    {SUBSCRIPTION_LINES[0], SUBSCRIPTION_LINES[1], SUBSCRIPTION_LINES[2], SUBSCRIPTION_LINES[3],
     SUBSCRIPTION_LINES[4], "", SUBSCRIPTION_LINES[5], SUBSCRIPTION_LINES[6]},
    "~");
// Article entries stand one per row, on the left slots.
constexpr PanelBuffer HARDWARE_BODY = join_lines({ENTRY_HARDWARE_1}, "~~");
// The doubled "~" puts an empty line between two entries, so the three articles take slots 0, 2
// and 4 and the skipped slots stay blank. The order of the entries must match OS_RECORDS, since
// the key shown in the text and the file opened come from separate tables.
constexpr PanelBuffer OS_BODY = join_lines({ENTRY_OS_1, ENTRY_OS_2, ENTRY_OS_3}, "~~");
constexpr PanelBuffer PCAGE_BODY = join_lines({ENTRY_PCAGE_1}, "~~");
constexpr PanelBuffer ADA_BODY = join_lines({ENTRY_ADA_1, ENTRY_ADA_2, ENTRY_ADA_3}, "~~");
constexpr PanelBuffer ASM_BODY = join_lines({ENTRY_ASM_1}, "~~");
constexpr PanelBuffer BASIC_BODY = join_lines({ENTRY_BASIC_1}, "~~");
constexpr PanelBuffer C_BODY = join_lines({ENTRY_C_1, ENTRY_C_2}, "~~");
constexpr PanelBuffer FORTH_BODY = join_lines({ENTRY_FORTH_1, ENTRY_FORTH_2, ENTRY_FORTH_3}, "~~");
constexpr PanelBuffer FORTRAN_BODY = join_lines({ENTRY_FORTRAN_1, ENTRY_FORTRAN_2}, "~~");
constexpr PanelBuffer LISP_BODY = join_lines({ENTRY_LISP_1, ENTRY_LISP_2}, "~~");
constexpr PanelBuffer PASCAL_BODY = join_lines({ENTRY_PASCAL_1}, "~~");

// Catches a title added or dropped without its number. It compares counts only, so two swapped
// titles would still compile.
static_assert(std::size(TITLES) == TITLE_HIGHLIGHTS + 1);

// Indexed by the BODY_ numbers, which differ from the TITLE_ numbers: Highlights is body 3 but
// title 18. The second member gives the positions of the lines; a null pointer names no list of
// its own, as for the menus. The key labels are plain text and do not bind keys, so a changed menu
// needs its entry table changed too. "<F10>:" drops the blank before the colon and so stays as
// wide as "<F9> :".
constexpr BodyEntry BODIES[] = {
    {MASTHEAD.text, &reader::masthead_positions},
    {SPONSORS.text, &COLUMN_18_LIST},
    {"<F1> : Editor's Console~<F2> : Set RGB colors~<F3> : Personal Computer Age~"
     "<F4> : Operating Systems~<F5> : Hardware~<F6> : Languages@",
     nullptr},
    {HIGHLIGHTS.text, &COLUMN_12_LIST_OF_11},
    {"<F1> : Table of Contents~<F2> : Copyright Notice~<F3> : Masthead~<F4> : Editorial~"
     "<F5> : Sponsors~<F6> : Enhancements~<F7> : Input/Output~<F8> : Writer's Guide~"
     "<F9> : SPF/PC Review~<F10>: Grabbag!@",
     nullptr},
    {reader::COLOUR_SETTINGS_BODY, nullptr},
    {HARDWARE_BODY.text, nullptr},
    {OS_BODY.text, nullptr},
    {"<F1> : Ada~<F2> : Assembly Language~<F3> : BASIC~<F4> : C~<F5> : FORTH~"
     "<F6> : FORTRAN~<F7> : LISP~<F8> : Pascal@",
     nullptr},
    {PCAGE_BODY.text, nullptr},
    {ADA_BODY.text, nullptr},
    {ASM_BODY.text, nullptr},
    {BASIC_BODY.text, nullptr},
    {C_BODY.text, nullptr},
    {FORTH_BODY.text, nullptr},
    {FORTRAN_BODY.text, nullptr},
    {LISP_BODY.text, nullptr},
    {PASCAL_BODY.text, nullptr},
    {SUBSCRIPTIONS.text, &COLUMN_12_LIST_OF_12},
};

static_assert(std::size(BODIES) == BODY_BECAUSE_YOU_ASKED + 1);

// File names in directory form: eight characters for the name and three for the extension, both
// padded with blanks, and no dot. "WRITERS GDE" is therefore WRITERS.GDE, and "GRABBAG    " has no
// extension. The position decides the key, so record 0 belongs to F1 and record 9 to F10.
constexpr NameRecord EDITORS_CONSOLE_RECORDS[] = {
    reader::name_record("TOC     TXT"), reader::name_record("CPYRIGHTTXT"),
    reader::name_record("MASTHEADTXT"), reader::name_record("EDITOR  TXT"),
    reader::name_record("SPONSORSTXT"), reader::name_record("CHANGES TXT"),
    reader::name_record("LETTERS TXT"), reader::name_record("WRITERS GDE"),
    reader::name_record("EDITOR  REV"), reader::name_record("GRABBAG    "),
};
constexpr NameRecord HARDWARE_RECORDS[] = {reader::name_record("HARD1   TXT")};
constexpr NameRecord OS_RECORDS[] = {reader::name_record("DOS1    TXT"),
                                     reader::name_record("LIST1   DOS"),
                                     reader::name_record("DOS2    TXT")};
constexpr NameRecord PCAGE_RECORDS[] = {reader::name_record("PCAGE   TXT")};
constexpr NameRecord ADA_RECORDS[] = {reader::name_record("ADA1    TXT"),
                                      reader::name_record("ADA2    TXT"),
                                      reader::name_record("LIST2   ADA")};
constexpr NameRecord ASM_RECORDS[] = {reader::name_record("ASM1    TXT")};
constexpr NameRecord BASIC_RECORDS[] = {reader::name_record("BASIC1  TXT")};
constexpr NameRecord C_RECORDS[] = {reader::name_record("C1      TXT"),
                                    reader::name_record("LIST1   C  ")};
constexpr NameRecord FORTH_RECORDS[] = {reader::name_record("FORTH1  TXT"),
                                        reader::name_record("FORTH2  TXT"),
                                        reader::name_record("FORTH3  TXT")};
constexpr NameRecord FORTRAN_RECORDS[] = {reader::name_record("FORT1   TXT"),
                                          reader::name_record("LIST1   FOR")};
constexpr NameRecord LISP_RECORDS[] = {reader::name_record("LISP1   TXT"),
                                       reader::name_record("LIST1   LSP")};
constexpr NameRecord PASCAL_RECORDS[] = {reader::name_record("PAS1    TXT")};

}  // namespace

// Pairs the arrays with their lengths. Like PROFILE and MAIN_MENU it is const, which would make it
// local to this source file if content.h did not declare it extern.
const reader::ContentTables CONTENT = {
    TITLES, std::size(TITLES), PROMPTS, std::size(PROMPTS), BODIES, std::size(BODIES),
};

namespace {

constexpr reader::Step DRAW_OPERATIONS[] = {reader::copy_page, reader::scroll_back,
                                            reader::scroll_forward};

}  // namespace

// Filled by position, so the order of the values must follow the members of ProgramProfile. Two
// keys or two prompts swapped here would still compile and then answer for each other. The prompts
// stand in the order of their numbers, 0 to 7.
const reader::ProgramProfile PROFILE = {
    {KEY_PGUP, KEY_PGDN, KEY_UP, KEY_DOWN, KEY_HOME, KEY_END, KEY_PLUS, KEY_MINUS, KEY_ESC},
    {PROMPT_ADVANCE_BACK, PROMPT_ADVANCE_EXIT, PROMPT_TOO_LARGE, PROMPT_READ_DRIVE_A,
     PROMPT_RETRIEVING, PROMPT_VIEW_KEYS, PROMPT_NOT_FOUND, PROMPT_NO_COLOUR},
    11,
    TITLE_COLOURS,
    BODY_COLOURS,
    &CONTENT,
    false,
    reader::check_drive_a_then_load,
    reader::fill_one_screen,
    &reader::SCROLL_KEEPING_LAST_LINES,
    DRAW_OPERATIONS,
    std::size(DRAW_OPERATIONS),
};

namespace {

using reader::MenuEntry;
using reader::MenuTable;

// An article menu's entries: F1 shows the first record, F2 the second, ...
template <size_t N>
struct ArticleEntries {
    // The struct is needed because a function cannot return a bare array.
    MenuEntry entries[N];
};

// N is deduced from the record array, so the number of entries cannot drift from the number of
// files. For OS_RECORDS it is 3, giving F1, F2 and F3 with pointers to records 0, 1 and 2. The
// entries keep those pointers, so the records must outlive them; the arrays above have static
// storage.
template <size_t N>
constexpr ArticleEntries<N> article_entries(const NameRecord (&records)[N]) {
    ArticleEntries<N> out{};
    for (size_t i = 0; i < N; ++i)
        out.entries[i] = {.key = static_cast<reader::KeyCode>(reader::KEY_F1 + i),
                          .file = &records[i]};
    return out;
}

// The table stores a pointer into e and does not copy the entries. That is why the entry sets
// below are named constants: a temporary passed here would be gone before the table is used.
template <size_t N>
constexpr MenuTable article_menu(uint16_t title, uint16_t body, const ArticleEntries<N>& e) {
    return {title, body, e.entries, N};
}

// Ten records take F1 to F10, so this menu has no function key left for another article.
constexpr auto EDITORS_CONSOLE_ENTRIES = article_entries(EDITORS_CONSOLE_RECORDS);
constexpr auto PCAGE_ENTRIES = article_entries(PCAGE_RECORDS);
constexpr auto OS_ENTRIES = article_entries(OS_RECORDS);
constexpr auto HARDWARE_ENTRIES = article_entries(HARDWARE_RECORDS);
constexpr auto ADA_ENTRIES = article_entries(ADA_RECORDS);
constexpr auto ASM_ENTRIES = article_entries(ASM_RECORDS);
constexpr auto BASIC_ENTRIES = article_entries(BASIC_RECORDS);
constexpr auto C_ENTRIES = article_entries(C_RECORDS);
constexpr auto FORTH_ENTRIES = article_entries(FORTH_RECORDS);
constexpr auto FORTRAN_ENTRIES = article_entries(FORTRAN_RECORDS);
constexpr auto LISP_ENTRIES = article_entries(LISP_RECORDS);
constexpr auto PASCAL_ENTRIES = article_entries(PASCAL_RECORDS);

// The language menus in the order of the Languages panel: Ada, Assembly,
// BASIC, C, FORTH, FORTRAN, LISP, Pascal.
template <size_t N>
constexpr MenuTable language_menu(uint16_t n, const ArticleEntries<N>& e) {
    // The same offset serves titles and bodies although their bases differ: FORTRAN is n = 5 and
    // gets title 9 + 5 = 14 and body 10 + 5 = 15. A new language therefore has to go into the same
    // place in both runs.
    return article_menu(static_cast<uint16_t>(TITLE_FIRST_LANGUAGE + n),
                        static_cast<uint16_t>(BODY_FIRST_LANGUAGE + n), e);
}

constexpr MenuTable EDITORS_CONSOLE =
    article_menu(TITLE_EDITORS_CONSOLE, BODY_EDITORS_CONSOLE, EDITORS_CONSOLE_ENTRIES);
constexpr MenuTable PERSONAL_COMPUTER_AGE =
    article_menu(TITLE_PERSONAL_COMPUTER_AGE, BODY_PERSONAL_COMPUTER_AGE, PCAGE_ENTRIES);
constexpr MenuTable OPERATING_SYSTEMS =
    article_menu(TITLE_OPERATING_SYSTEMS, BODY_OPERATING_SYSTEMS, OS_ENTRIES);
constexpr MenuTable HARDWARE = article_menu(TITLE_HARDWARE, BODY_HARDWARE, HARDWARE_ENTRIES);
// The index in this array must equal the first argument of language_menu, and LANGUAGES_ENTRIES
// below relies on the same order.
constexpr MenuTable LANGUAGE_MENUS[] = {
    language_menu(0, ADA_ENTRIES),   language_menu(1, ASM_ENTRIES),
    language_menu(2, BASIC_ENTRIES), language_menu(3, C_ENTRIES),
    language_menu(4, FORTH_ENTRIES), language_menu(5, FORTRAN_ENTRIES),
    language_menu(6, LISP_ENTRIES),  language_menu(7, PASCAL_ENTRIES),
};

// These entries open a further panel, where the article menus' entries name a file.
constexpr MenuEntry LANGUAGES_ENTRIES[] = {
    {.key = KEY_ADA, .panel = &LANGUAGE_MENUS[0]},
    {.key = KEY_ASSEMBLY, .panel = &LANGUAGE_MENUS[1]},
    {.key = KEY_BASIC, .panel = &LANGUAGE_MENUS[2]},
    {.key = KEY_C, .panel = &LANGUAGE_MENUS[3]},
    {.key = KEY_FORTH, .panel = &LANGUAGE_MENUS[4]},
    {.key = KEY_FORTRAN, .panel = &LANGUAGE_MENUS[5]},
    {.key = KEY_LISP, .panel = &LANGUAGE_MENUS[6]},
    {.key = KEY_PASCAL, .panel = &LANGUAGE_MENUS[7]},
};
constexpr MenuTable LANGUAGES = {TITLE_LANGUAGES, BODY_LANGUAGES, LANGUAGES_ENTRIES,
                                 std::size(LANGUAGES_ENTRIES)};

// An entry sets one of three targets: a file, a sub-panel or a function of its own. The colour
// settings use the function, as that panel is not a plain list of entries. The keys must agree
// with the labels in body BODY_MAIN_MENU.
constexpr MenuEntry MAIN_MENU_ENTRIES[] = {
    {.key = KEY_EDITORS_CONSOLE, .panel = &EDITORS_CONSOLE},
    {.key = KEY_COLOURS, .own = reader::colour_settings_panel},
    {.key = KEY_PERSONAL_COMPUTER_AGE, .panel = &PERSONAL_COMPUTER_AGE},
    {.key = KEY_OPERATING_SYSTEMS, .panel = &OPERATING_SYSTEMS},
    {.key = KEY_HARDWARE, .panel = &HARDWARE},
    {.key = KEY_LANGUAGES, .panel = &LANGUAGES},
};

}  // namespace

// Root of the menu structure; the other menu tables are reached from here through the panel
// pointers.
const MenuTable MAIN_MENU = {TITLE_MAIN_MENU, BODY_MAIN_MENU, MAIN_MENU_ENTRIES,
                             std::size(MAIN_MENU_ENTRIES)};

}  // namespace article_reader
