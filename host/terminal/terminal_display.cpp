#include "host/terminal/terminal_display.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "host/cga_blocks.h"
#include "host/cp437.h"

namespace host {

TerminalDisplay::TerminalDisplay(int fd, bool utf8) : fd_(fd), utf8_(utf8) {
    choose_colours();
    for (int c = 0; c < 256; ++c) {
        glyphs_[c] = static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(c)));
        single_column_[c] =
            utf8_ && iswprint(static_cast<wint_t>(glyphs_[c])) && wcwidth(glyphs_[c]) == 1;
    }
    read_size();
}

void TerminalDisplay::choose_colours() {
    const char* no_colour = std::getenv("NO_COLOR");
    if ((no_colour && *no_colour) || !has_colors()) return;
    start_color();
    use_default_colors();  // pair 0: the terminal's own colours
    if (COLORS >= 0x1000000) {
        depth_ = ColourDepth::Direct;
    } else if (COLORS >= 256) {
        depth_ = ColourDepth::Xterm256;
    } else if (COLORS >= 16) {
        depth_ = ColourDepth::Ansi16;
    } else if (COLORS >= 8) {
        depth_ = ColourDepth::Ansi8;
    }
}

void TerminalDisplay::read_size() {
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
        resize_term(rows_, columns_);
    } else {
        rows_ = LINES;
        columns_ = COLS;
    }
    geometry_valid_ = false;
    small_shown_ = false;
}

short TerminalDisplay::pair_for(int fg, int bg) {
    const int key = fg * 16 + bg;
    if (pairs_[key] == 0) {
        if (next_pair_ >= COLOR_PAIRS || next_pair_ > 32767) return 0;
        init_extended_pair(next_pair_, terminal_colour(static_cast<uint8_t>(fg), depth_),
                           terminal_colour(static_cast<uint8_t>(bg), depth_));
        pairs_[key] = static_cast<short>(next_pair_++);
    }
    return pairs_[key];
}

// Attributes and colour pair of a cell style on this terminal.
void TerminalDisplay::rendition(CellStyle style, attr_t& attrs, short& pair) {
    attrs = A_NORMAL;
    pair = 0;
    if (style.coloured && depth_ == ColourDepth::None) style = colourless_from(style);
    if (style.coloured) {
        int fg = style.fg, bg = style.bg;
        if (depth_ == ColourDepth::Ansi8) {
            if (fg & 8) attrs |= A_BOLD;
            fg &= 7;
            bg &= 7;
        }
        pair = pair_for(fg, bg);
    }
    if (style.bold) attrs |= A_BOLD;
    if (style.underline) attrs |= A_UNDERLINE;
    if (style.reverse) attrs |= A_REVERSE;
    if (style.blink) attrs |= A_BLINK;
}

CellStyle TerminalDisplay::colourless_from(const CellStyle& s) {
    return colourless_style(static_cast<uint8_t>((s.bg << 4) | s.fg), true);
}

const TerminalDisplay::Rendered& TerminalDisplay::rendered(uint8_t attribute,
                                                           const pc::ScreenView& view) {
    if (view.mono != rendered_mono_ || view.blink != rendered_blink_) {
        for (Rendered& r : rendered_) r.known = false;
        rendered_mono_ = view.mono;
        rendered_blink_ = view.blink;
    }
    Rendered& r = rendered_[attribute];
    if (!r.known) {
        CellStyle style;
        if (view.mono) {
            style = mono_style(attribute);
        } else if (depth_ == ColourDepth::None) {
            style = colourless_style(attribute, view.blink);
        } else {
            style = colour_style(attribute, view.blink);
        }
        rendition(style, r.attrs, r.pair);
        r.invisible = style.invisible;
        r.known = true;
    }
    return r;
}

void TerminalDisplay::wide_cell(cchar_t& cell, uint8_t character, const Rendered& r) {
    const wchar_t text[2] = {r.invisible ? L' ' : glyphs_[character], L'\0'};
    setcchar(&cell, text, r.attrs, r.pair, nullptr);
}

void TerminalDisplay::put_cell(int y, int x, uint8_t character, uint8_t attribute,
                               const pc::ScreenView& view) {
    const Rendered& r = rendered(attribute, view);
    if (utf8_) {
        cchar_t cell;
        wide_cell(cell, character, r);
        mvwadd_wch(stdscr, y, x, &cell);
    } else {
        if (r.invisible) character = ' ';
        const AsciiGlyph glyph = ascii_glyph(character);
        chtype ch = static_cast<unsigned char>(glyph.ascii);
        if (glyph.line != LineChar::None) ch = line_char(glyph);
        mvwaddch(stdscr, y, x, ch | r.attrs | static_cast<chtype>(COLOR_PAIR(r.pair)));
    }
}

// Cells [from, to) of one row. In a UTF-8 terminal a run of glyphs that
// each take one column goes in as one string, which ncurses stores as
// adding them one by one would; any other glyph goes in on its own.
void TerminalDisplay::put_cells(int row, int from, int to, const pc::ScreenView& view) {
    const int y = top_ + row, x0 = left_;
    const uint8_t* cells = view.cells + 2 * (row * COLUMNS);
    if (!utf8_) {
        for (int x = from; x < to; ++x) put_cell(y, x0 + x, cells[2 * x], cells[2 * x + 1], view);
        return;
    }
    cchar_t run[COLUMNS];
    int start = from, n = 0;
    auto flush = [&] {
        if (n > 0) mvwadd_wchnstr(stdscr, y, x0 + start, run, n);
        n = 0;
    };
    for (int x = from; x < to; ++x) {
        const uint8_t character = cells[2 * x];
        if (!single_column_[character]) {
            flush();
            put_cell(y, x0 + x, character, cells[2 * x + 1], view);
            start = x + 1;
            continue;
        }
        if (n == 0) start = x;
        wide_cell(run[n++], character, rendered(cells[2 * x + 1], view));
    }
    flush();
}

chtype TerminalDisplay::line_char(const AsciiGlyph& glyph) {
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

std::vector<std::string> too_small_lines(int columns, int rows) {
    const std::string text = "The terminal is " + std::to_string(columns) + "x" +
                             std::to_string(rows) + "; the reader needs " +
                             std::to_string(TerminalDisplay::COLUMNS) + "x" +
                             std::to_string(TerminalDisplay::MIN_ROWS) +
                             ". Keys are held; Ctrl-C quits.";
    // Word by word into lines of at most `columns`; a word longer than a
    // line is cut into pieces.
    std::vector<std::string> lines;
    std::string line;
    const size_t width = static_cast<size_t>(std::max(columns, 1));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        while (word.size() > width) {
            if (!line.empty()) lines.push_back(line);
            line.clear();
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() <= width) {
            line += " " + word;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void TerminalDisplay::show_message(const std::string& line) {
    shadow_valid_ = false;
    geometry_valid_ = false;
    small_shown_ = false;
    wbkgdset(stdscr, ' ');
    werase(stdscr);
    const int width = std::min(static_cast<int>(line.size()), columns_);
    mvwaddnstr(stdscr, rows_ / 2, std::max(0, (columns_ - width) / 2), line.c_str(), width);
    curs_set(0);
    leaveok(stdscr, TRUE);
    visibility_ = -1;
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalDisplay::show_too_small() {
    if (small_shown_) return;
    small_shown_ = true;
    shadow_valid_ = false;
    geometry_valid_ = false;
    wbkgdset(stdscr, ' ');
    werase(stdscr);
    // Whatever the terminal kept from before the resize goes too.
    clearok(curscr, TRUE);
    const std::vector<std::string> lines = too_small_lines(columns_, rows_);
    const int count = static_cast<int>(lines.size());
    const int first = std::max(0, (rows_ - count) / 2);
    for (int i = 0; i < count && first + i < rows_; ++i) {
        const int width = static_cast<int>(lines[i].size());
        mvwaddnstr(stdscr, first + i, std::max(0, (columns_ - width) / 2), lines[i].c_str(),
                   std::min(width, columns_));
    }
    curs_set(0);
    leaveok(stdscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
}

void TerminalDisplay::present(const pc::ScreenView& screen, bool with_cells) {
    // A child's CGA graphics as half blocks.
    pc::ScreenView view = screen;
    if (cga_graphics(screen)) {
        cga_as_blocks(screen, graphics_cells_);
        view.cells = graphics_cells_;
        view.blink = false;
    }
    const bool lit = view.mono || view.lit;
    was_lit_ = lit;
    if (too_small()) {
        show_too_small();
        return;
    }
    small_shown_ = false;
    bool changed = false;
    // A terminal of 24 rows shows rows 0 to 23: row 24 holds only the
    // frame's bottom line and the hidden cursor.
    const int top = rows_ >= ROWS ? (rows_ - ROWS) / 2 : 0, left = (columns_ - COLUMNS) / 2;
    const int shown = std::min(ROWS, rows_ - top);
    if (!geometry_valid_ || view.border != border_ || view.mono != mono_) {
        geometry_valid_ = true;
        border_ = view.border;
        mono_ = view.mono;
        attr_t attrs = A_NORMAL;
        short pair = 0;
        if (!view.mono && depth_ != ColourDepth::None) {
            rendition(colour_style(static_cast<uint8_t>(border_ << 4 | 7), false), attrs, pair);
        }
        wbkgdset(stdscr, ' ' | static_cast<chtype>(COLOR_PAIR(pair)));
        // Only the margin: the 80x25 area is drawn from the cells below.
        for (int y = 0; y < rows_; ++y) {
            if (y < top || y >= top + shown) {
                wmove(stdscr, y, 0);
                wclrtoeol(stdscr);
            } else {
                for (int x = 0; x < left; ++x) mvwaddch(stdscr, y, x, ' ' | COLOR_PAIR(pair));
                for (int x = left + COLUMNS; x < columns_; ++x)
                    mvwaddch(stdscr, y, x, ' ' | COLOR_PAIR(pair));
            }
        }
        shadow_valid_ = false;
        changed = true;
    }
    if (with_cells && lit && view.cells) {
        if (!shadow_valid_ || view.blink != blink_) {
            blink_ = view.blink;
            top_ = top;
            left_ = left;
            for (int row = 0; row < shown; ++row) put_cells(row, 0, COLUMNS, view);
            std::memcpy(shadow_, view.cells, sizeof shadow_);
            shadow_valid_ = true;
            changed = true;
        } else if (std::memcmp(shadow_, view.cells, sizeof shadow_) != 0) {
            top_ = top;
            left_ = left;
            for (int row = 0; row < shown; ++row) {
                const uint8_t* was = shadow_ + 2 * row * COLUMNS;
                const uint8_t* now = view.cells + 2 * row * COLUMNS;
                if (std::memcmp(was, now, 2 * COLUMNS) == 0) continue;
                // Each run of changed cells in the row.
                int x = 0;
                while (x < COLUMNS) {
                    while (x < COLUMNS && was[2 * x] == now[2 * x] &&
                           was[2 * x + 1] == now[2 * x + 1])
                        ++x;
                    const int from = x;
                    while (x < COLUMNS &&
                           (was[2 * x] != now[2 * x] || was[2 * x + 1] != now[2 * x + 1]))
                        ++x;
                    if (from < x) put_cells(row, from, x, view);
                }
            }
            std::memcpy(shadow_, view.cells, sizeof shadow_);
            changed = true;
        }
    }
    // The cursor: hidden by start line bit 5, else an underline or, for
    // a tall shape, a block.
    const bool hidden = (view.cursor_start & 0x20) != 0 || view.cursor_row >= shown ||
                        view.cursor_column >= COLUMNS;
    const int visibility =
        hidden ? 0 : ((view.cursor_end & 0x1F) - (view.cursor_start & 0x1F) >= 4 ? 2 : 1);
    const int cursor_y = top + (hidden ? shown - 1 : view.cursor_row);
    const int cursor_x = left + (hidden ? 0 : view.cursor_column);
    if (visibility != visibility_ || cursor_y != cursor_y_ || cursor_x != cursor_x_) {
        visibility_ = visibility;
        cursor_y_ = cursor_y;
        cursor_x_ = cursor_x;
        changed = true;
    }
    if (!changed) return;
    leaveok(stdscr, hidden ? TRUE : FALSE);
    wmove(stdscr, cursor_y, cursor_x);
    wnoutrefresh(stdscr);
    curs_set(visibility);
    doupdate();
}

}  // namespace host
