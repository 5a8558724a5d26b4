/*
 * Draws the reader's panels straight into the cells of the text screen, two bytes each: the
 * character, then its attribute. Callers set draw_op and the title, body and prompt indices in
 * ProgramState and call draw, which runs perform through draw_bracketed. Texts come from the
 * profile's content tables, the box and logo shapes from tables here. The steps write to one
 * screen, so their order decides what remains where areas meet.
 */
#include "panels/renderer.h"

#include "console/console.h"
#include "panels/content_tables.h"

namespace reader {

namespace {

constexpr uint8_t BOX_TOP_LEFT = 0xC9, BOX_TOP_RIGHT = 0xBB, BOX_BOTTOM_LEFT = 0xC8,
                  BOX_BOTTOM_RIGHT = 0xBC, BOX_HORIZONTAL = 0xCD, BOX_VERTICAL = 0xBA;

// Two columns filled row by row, left before right: slot 0 is row 10 column 9, slot 1 is row 10
// column 45, slot 2 is row 12 column 9.
constexpr uint16_t DEFAULT_CELLS[] = {cell(10, 9), cell(10, 45), cell(12, 9), cell(12, 45),
                                      cell(14, 9), cell(14, 45), cell(16, 9), cell(16, 45),
                                      cell(18, 9), cell(18, 45)};

// The first two slots are on row 1, outside the rows 10 to 21 that draw_body clears, so a change
// to another body needs a cleared screen to remove them.
constexpr uint16_t MASTHEAD_CELLS[] = {cell(1, 3),   cell(1, 64),  cell(10, 31),
                                       cell(14, 15), cell(16, 17), cell(18, 33)};

struct LogoGroup {
    int row, column;
    uint8_t glyphs[5];
};
// Columns 22 to 26 and 53 to 57 on rows 3 and 5 lie inside the title box but off row 4, so
// draw_title does not wipe them.
constexpr LogoGroup LOGO_GLYPHS[4] = {
    {3, 22, {0xDF, 0xDF, 0xDB, 0xDB, 0xDB}},
    {3, 53, {0xDB, 0xDB, 0xDB, 0xDF, 0xDF}},
    {5, 22, {0xDC, 0xDC, 0xDB, 0xDB, 0xDB}},
    {5, 53, {0xDB, 0xDB, 0xDB, 0xDC, 0xDC}},
};

void put(ProgramState& s, int row, int column, uint8_t ch, uint8_t attr) {
    uint8_t* c = screen_cells(s) + row * pc::TEXT_ROW_BYTES + column * 2;
    c[0] = ch;
    c[1] = attr;
}

// Writes cells at a cell offset; a content table never leaves the screen,
// but a bad offset must not write outside it either.
void put_at(ProgramState& s, uint32_t offset, uint8_t ch, uint8_t attr) {
    if (offset + 1 >= pc::TEXT_SCREEN_BYTES) return;
    uint8_t* c = screen_cells(s) + offset;
    c[0] = ch;
    c[1] = attr;
}

void clear_cells(ProgramState& s, int row, int column, int count, uint8_t attr) {
    for (int i = 0; i < count; ++i) put(s, row, column + i, ' ', attr);
}

void perform(ProgramState& s) {
    switch (s.draw_op) {
        case DRAW_CLEAR:
            clear_screen(s);
            break;
        case DRAW_FULL_PANEL:
            clear_screen(s);
            draw_frame(s);
            draw_prompt_line(s);
            draw_title(s);
            draw_body(s);
            break;
        case DRAW_PANEL:
            draw_prompt_line(s);
            draw_title(s);
            draw_body(s);
            break;
        case DRAW_PROMPT:
            draw_prompt_line(s);
            break;
        case DRAW_FRAME:
            clear_screen(s);
            draw_frame(s);
            break;
        default: {
            // The program's own operations, from DRAW_PAGE on.
            const ProgramProfile& p = *s.profile;
            // The first test keeps the subtraction from going below zero; a number past the
            // profile's list, or an empty entry in it, draws nothing.
            if (s.draw_op < DRAW_PAGE || s.draw_op - DRAW_PAGE >= p.draw_operation_count) break;
            const Step operation = p.draw_operations[s.draw_op - DRAW_PAGE];
            if (operation) operation(s);
            break;
        }
    }
}

}  // namespace

const PositionList default_positions = {DEFAULT_CELLS, 10};
const PositionList masthead_positions = {MASTHEAD_CELLS, 6};

void draw(ProgramState& s) {
    draw_bracketed(s, perform);
}

void draw_bracketed(ProgramState& s, Step operation) {
    // Decided once, before the operation runs, so that one which changes viewer_active still gets
    // a matching pair of blank and unblank.
    const bool bracket = s.adapter == AdapterKind::Colour && !s.viewer_active;
    if (bracket) blank_display(s);
    operation(s);
    if (bracket) unblank_display(s);
}

void clear_screen(ProgramState& s) {
    uint8_t* c = screen_cells(s);
    for (int i = 0; i < pc::TEXT_CELLS; ++i) {
        c[i * 2] = ' ';
        c[i * 2 + 1] = s.text_attr;
    }
}

// Width and height include the corners: at row 22 with height 3 the sides fill row 23 alone and
// the bottom lies on row 24.
void draw_box(ProgramState& s, int r, int c, int w, int h) {
    const uint8_t a = s.text_attr;
    put(s, r, c, BOX_TOP_LEFT, a);
    for (int row = r + 1; row <= r + h - 2; ++row) put(s, row, c, BOX_VERTICAL, a);
    put(s, r + h - 1, c, BOX_BOTTOM_LEFT, a);
    for (int col = c + 1; col <= c + w - 2; ++col) put(s, r + h - 1, col, BOX_HORIZONTAL, a);
    put(s, r + h - 1, c + w - 1, BOX_BOTTOM_RIGHT, a);
    for (int row = r + h - 2; row >= r + 1; --row) put(s, row, c + w - 1, BOX_VERTICAL, a);
    put(s, r, c + w - 1, BOX_TOP_RIGHT, a);
    for (int col = c + w - 2; col >= c + 1; --col) put(s, r, col, BOX_HORIZONTAL, a);
}

void draw_frame(ProgramState& s) {
    // The prompt box comes first so that the outer frame's sides run over its corners on row 22;
    // redraw_prompt_box puts those corners back.
    draw_box(s, 22, 0, 80, 3);
    draw_box(s, 0, 0, 80, 25);
    draw_box(s, 2, 20, 40, 5);
    for (const LogoGroup& g : LOGO_GLYPHS)
        for (int i = 0; i < 5; ++i) put(s, g.row, g.column + i, g.glyphs[i], s.text_attr);
}

void redraw_prompt_box(ProgramState& s) {
    draw_box(s, 22, 0, 80, 3);
}

void draw_title(ProgramState& s) {
    // Clears columns 21 to 58, just inside the box sides at 20 and 59, before the index check, so
    // an unknown title leaves the row blank.
    clear_cells(s, 4, 21, 38, s.text_attr);
    const ContentTables& t = *s.profile->content;
    if (s.title_index >= t.title_count || !t.titles[s.title_index].text) return;
    const TitleEntry& title = t.titles[s.title_index];
    uint32_t at = title.start;
    for (const char* p = title.text; *p && *p != '~'; ++p, at += 2)
        put_at(s, at, static_cast<uint8_t>(*p), s.text_attr);
}

void draw_prompt_line(ProgramState& s) {
    clear_cells(s, 23, 1, 78, s.prompt_attr);
    const ContentTables& t = *s.profile->content;
    if (s.prompt_index >= t.prompt_count || !t.prompts[s.prompt_index].text) return;
    const PromptEntry& prompt = t.prompts[s.prompt_index];
    uint32_t at = prompt.start;
    for (const char* p = prompt.text; *p && *p != '@'; ++p, at += 2)
        put_at(s, at, static_cast<uint8_t>(*p), s.prompt_attr);
}

// A run of n marks moves n slots on, so "A~~B@" puts A in slot 0 and B in slot 2, which in the
// default list is row 12 column 9.
void draw_body(ProgramState& s) {
    for (int row = 10; row <= 21; ++row) clear_cells(s, row, 1, 78, s.text_attr);
    const ContentTables& t = *s.profile->content;
    if (s.body_index >= t.body_count || !t.bodies[s.body_index].text) return;
    const BodyEntry& body = t.bodies[s.body_index];
    const PositionList& list = body.positions ? *body.positions : default_positions;
    uint16_t slot = 0;
    const char* p = body.text;
    while (*p && *p != '@') {
        if (slot >= list.count) return;  // the content keeps its slots inside the list
        uint32_t at = list.cells[slot];
        for (; *p && *p != '~' && *p != '@'; ++p, at += 2)
            put_at(s, at, static_cast<uint8_t>(*p), s.text_attr);
        uint16_t run = 0;
        for (; *p == '~'; ++p) ++run;
        slot = static_cast<uint16_t>(slot + run);
    }
}

void show_prompt(ProgramState& s, uint16_t prompt) {
    // draw_op stays at DRAW_PROMPT afterwards, so a caller that wants another operation must set
    // it again.
    s.prompt_index = prompt;
    s.draw_op = DRAW_PROMPT;
    draw(s);
}

void tell_on_prompt_line(ProgramState& s, uint16_t prompt) {
    show_prompt(s, prompt);
    beep(s);
    read_key(s);
}

}  // namespace reader
