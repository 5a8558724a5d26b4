/*
 * Draws the emulated text screen into stdscr and leaves it to ncurses to send the difference.
 * margins() paints the area around the 80 columns, cells() copies in the runs that CellDiff
 * reports as changed, and both wait there until finish() calls doupdate. A cell's look comes from
 * the shared CellRenditions, and its character from a table filled in the constructor, or from an
 * ASCII or line-drawing substitute when the terminal is not UTF-8. show_lines() replaces the whole
 * screen with plain text and sends it itself.
 */
#include "host/terminal/curses_writer.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "host/common/cp437.h"

namespace host {

CursesWriter::CursesWriter(CellRenditions& renditions, bool utf8)
    : renditions_(renditions), utf8_(utf8) {
    for (int c = 0; c < 256; ++c) {
        glyphs_[c] = static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(c)));
        // iswprint and wcwidth follow the current locale, so it must be set before the writer is
        // constructed. On other terminals the flags stay false and go unread.
        single_column_[c] =
            utf8_ && iswprint(static_cast<wint_t>(glyphs_[c])) && wcwidth(glyphs_[c]) == 1;
    }
}

void CursesWriter::margins(const DisplayGeometry& g, attr_t, short pair) {
    // Sets the background without repainting cells, so that wclrtoeol below fills with the
    // border's pair.
    wbkgdset(stdscr, ' ' | static_cast<chtype>(COLOR_PAIR(pair)));
    // Only the margin: the 80x25 area is drawn from the cells.
    for (int y = 0; y < g.rows; ++y) {
        if (y < g.top || y >= g.top + g.shown) {
            wmove(stdscr, y, 0);
            wclrtoeol(stdscr);
        } else {
            for (int x = 0; x < g.left; ++x) mvwaddch(stdscr, y, x, ' ' | COLOR_PAIR(pair));
            for (int x = g.left + CellDiff::COLUMNS; x < g.columns; ++x)
                mvwaddch(stdscr, y, x, ' ' | COLOR_PAIR(pair));
        }
    }
}

void CursesWriter::cells(const pc::ScreenView& view, const DisplayGeometry& g, CellDiff& diff) {
    for (int row = 0; row < g.shown; ++row) {
        const uint8_t* cells = view.cells + row * CellDiff::ROW_BYTES;
        for (const CellRun& run : diff.changed_runs(view.cells, row, 0))
            put_cells(g.top + row, g.left, cells, run.from, run.to, view);
    }
}

void CursesWriter::finish(int visibility, int y, int x, bool changed) {
    // Without a change the cursor is left alone as well, so `changed` has to cover its moves and
    // visibility too.
    if (!changed) return;
    // A hidden cursor may stay wherever the output ends; a visible one has to be put at y, x.
    leaveok(stdscr, visibility == 0 ? TRUE : FALSE);
    wmove(stdscr, y, x);
    wnoutrefresh(stdscr);
    curs_set(visibility);
    doupdate();
}

void CursesWriter::show_lines(int, int columns, const std::vector<PlacedLine>& lines, bool again) {
    // Drops the border pair that margins() left as the background, or werase would fill the screen
    // with it.
    wbkgdset(stdscr, ' ');
    werase(stdscr);
    // clearok on curscr makes the doupdate below clear the terminal and redraw it all, rather than
    // rely on what ncurses believes is there.
    if (again) clearok(curscr, TRUE);
    for (const PlacedLine& line : lines)
        mvwaddnstr(stdscr, line.y, line.x, line.text.c_str(),
                   std::min(static_cast<int>(line.text.size()), columns - line.x));
    curs_set(0);
    leaveok(stdscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
}

void CursesWriter::wide_cell(cchar_t& cell, uint8_t character, const Rendition& r) {
    const wchar_t text[2] = {r.invisible ? L' ' : glyphs_[character], L'\0'};
    setcchar(&cell, text, r.attrs, r.pair, nullptr);
}

void CursesWriter::put_cell(int y, int x, uint8_t character, uint8_t attribute,
                            const pc::ScreenView& view) {
    const Rendition& r = renditions_.of(attribute, view);
    if (utf8_) {
        cchar_t cell;
        wide_cell(cell, character, r);
        mvwadd_wch(stdscr, y, x, &cell);
    } else {
        // Blanked before the lookup, so a hidden line-drawing character cannot come through in its
        // ACS form.
        if (r.invisible) character = ' ';
        const AsciiGlyph glyph = ascii_glyph(character);
        chtype ch = static_cast<unsigned char>(glyph.ascii);
        if (glyph.line != LineChar::None) ch = line_char(glyph);
        mvwaddch(stdscr, y, x, ch | r.attrs | static_cast<chtype>(COLOR_PAIR(r.pair)));
    }
}

// Cells [from, to) of one row, at terminal row `y` from column `x0`. In a
// UTF-8 terminal a run of glyphs that each take one column goes in as one
// string, which ncurses stores as adding them one by one would; any other
// glyph goes in on its own.
void CursesWriter::put_cells(int y, int x0, const uint8_t* cells, int from, int to,
                             const pc::ScreenView& view) {
    if (!utf8_) {
        for (int x = from; x < to; ++x) put_cell(y, x0 + x, cells[2 * x], cells[2 * x + 1], view);
        return;
    }
    // Holds one row, so from and to must stay within 0 to COLUMNS.
    cchar_t run[CellDiff::COLUMNS];
    int start = from, n = 0;
    auto flush = [&] {
        if (n > 0) mvwadd_wchnstr(stdscr, y, x0 + start, run, n);
        n = 0;
    };
    for (int x = from; x < to; ++x) {
        const uint8_t character = cells[2 * x];
        if (!single_column_[character]) {
            // The pending run ends here and goes in first: with such a glyph at 5, cells 0 to 4 go
            // as one string, 5 alone, and a new run starts at 6.
            flush();
            put_cell(y, x0 + x, character, cells[2 * x + 1], view);
            start = x + 1;
            continue;
        }
        if (n == 0) start = x;
        wide_cell(run[n++], character, renditions_.of(cells[2 * x + 1], view));
    }
    flush();
}

chtype CursesWriter::line_char(const AsciiGlyph& glyph) {
    // The ACS names read a table ncurses fills in when the screen is set up, so they are looked up
    // at each call and cannot be constants.
    switch (glyph.line) {
        case LineChar::HLine:
            return ACS_HLINE;
        case LineChar::VLine:
            return ACS_VLINE;
        case LineChar::ULCorner:
            return ACS_ULCORNER;
        case LineChar::URCorner:
            return ACS_URCORNER;
        case LineChar::LLCorner:
            return ACS_LLCORNER;
        case LineChar::LRCorner:
            return ACS_LRCORNER;
        case LineChar::LTee:
            return ACS_LTEE;
        case LineChar::RTee:
            return ACS_RTEE;
        case LineChar::TTee:
            return ACS_TTEE;
        case LineChar::BTee:
            return ACS_BTEE;
        case LineChar::Plus:
            return ACS_PLUS;
        case LineChar::Block:
            return ACS_BLOCK;
        case LineChar::Board:
            return ACS_CKBOARD;
        case LineChar::Bullet:
            return ACS_BULLET;
        case LineChar::Degree:
            return ACS_DEGREE;
        case LineChar::PlusMinus:
            return ACS_PLMINUS;
        case LineChar::Diamond:
            return ACS_DIAMOND;
        case LineChar::LessEqual:
            return ACS_LEQUAL;
        case LineChar::GreaterEqual:
            return ACS_GEQUAL;
        case LineChar::Pi:
            return ACS_PI;
        case LineChar::Sterling:
            return ACS_STERLING;
        case LineChar::UArrow:
            return ACS_UARROW;
        case LineChar::DArrow:
            return ACS_DARROW;
        case LineChar::LArrow:
            return ACS_LARROW;
        case LineChar::RArrow:
            return ACS_RARROW;
        case LineChar::None:
            break;
    }
    return static_cast<unsigned char>(glyph.ascii);
}

}  // namespace host
