#include "host/terminal/terminal_display.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/cga_blocks.h"
#include "host/common/cp437.h"

namespace host {

TerminalDisplay::TerminalDisplay(int fd, bool utf8) : fd_(fd), utf8_(utf8) {
    choose_colours();
    for (int c = 0; c < 256; ++c) {
        glyphs_[c] = static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(c)));
        single_column_[c] =
            utf8_ && iswprint(static_cast<wint_t>(glyphs_[c])) && wcwidth(glyphs_[c]) == 1;
        append_utf8(utf8_glyphs_[c], static_cast<char32_t>(glyphs_[c]));
    }
    choose_direct();
    read_size();
}

namespace {

// The cursor as curs_set takes it: 0 hidden (start line bit 5, or outside
// the rows shown), 1 an underline, 2 a block for a tall shape.
int cursor_visibility(const pc::ScreenView& view, int shown) {
    if ((view.cursor_start & 0x20) != 0 || view.cursor_row >= shown ||
        view.cursor_column >= TerminalDisplay::COLUMNS)
        return 0;
    return (view.cursor_end & 0x1F) - (view.cursor_start & 0x1F) >= 4 ? 2 : 1;
}

// A capability with its parameters filled in, "" when absent.
std::string with_parameters(const std::string& cap, int a) {
    if (cap.empty()) return "";
    const char* s = tiparm(cap.c_str(), a);
    return s ? s : "";
}

std::string with_parameters(const std::string& cap, int a, int b) {
    if (cap.empty()) return "";
    const char* s = tiparm(cap.c_str(), a, b);
    return s ? s : "";
}

}  // namespace

void TerminalDisplay::choose_direct() {
    if (!utf8_) return;
    for (bool single : single_column_)
        if (!single) return;
    cup_ = capability("cup");
    el_ = capability("el");
    ech_ = capability("ech");
    cuf_ = capability("cuf");
    sgr0_ = capability("sgr0");
    csr_ = capability("csr");
    home_ = capability("home");
    ind_ = capability("ind");
    indn_ = capability("indn");
    ri_ = capability("ri");
    rin_ = capability("rin");
    if (cup_.empty() || sgr0_.empty()) return;
    // Writing the last column must not wrap, and no rendition may be
    // dropped next to colours.
    if (tigetflag("am") > 0 && tigetflag("xenl") <= 0) return;
    if (tigetnum("ncv") > 0) return;
    if (depth_ != ColourDepth::None && (capability("setaf").empty() || capability("setab").empty()))
        return;
    for (const char* name : {"cup", "el", "ech", "cuf", "sgr0", "setaf", "setab", "bold", "smul",
                             "rev", "blink", "op", "csr", "ind", "indn", "ri", "rin", "home"})
        if (capability(name).find("$<") != std::string::npos) return;
    // Erasing gives the current background only where the terminal says
    // so; without colours the background is the terminal's own.
    erase_line_ok_ = tigetflag("bce") > 0 || depth_ == ColourDepth::None;
    termios modes{};
    newline_returns_ =
        tcgetattr(fd_, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
    direct_ = true;
}

// The whole rendition from plain: sgr0, the attributes, the colours.
std::string TerminalDisplay::sgr_of(attr_t attrs, short pair) const {
    std::string sgr = sgr0_;
    if (attrs & A_BOLD) sgr += capability("bold");
    if (attrs & A_UNDERLINE) sgr += capability("smul");
    if (attrs & A_REVERSE) sgr += capability("rev");
    if (attrs & A_BLINK) sgr += capability("blink");
    int fg = -1, bg = -1;
    if (pair != 0 && extended_pair_content(pair, &fg, &bg) == OK) {
        if (fg >= 0) sgr += with_parameters(capability("setaf"), fg);
        if (bg >= 0) sgr += with_parameters(capability("setab"), bg);
    } else if (depth_ != ColourDepth::None) {
        sgr += capability("op");
    }
    return sgr;
}

void TerminalDisplay::set_sgr(const std::string& sgr) {
    if (sgr != term_sgr_) {
        out_ += sgr;
        term_sgr_ = sgr;
    }
    term_attribute_ = -1;
}

namespace {

uint64_t row_hash(const uint8_t* cells) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < 2 * TerminalDisplay::COLUMNS; ++i) h = (h ^ cells[i]) * 1099511628211ull;
    return h;
}

}  // namespace

// Rows that only moved up or down go by scrolling the rows between: the
// longest run of rows that are old rows `shift` away, when it saves
// rewriting at least two rows. The rows the scroll opens are drawn whole
// afterwards.
void TerminalDisplay::direct_scroll(const pc::ScreenView& view, int shown, bool dirty[]) {
    if (csr_.empty() || (indn_.empty() && ind_.empty()) || (rin_.empty() && ri_.empty())) return;
    constexpr int ROW = 2 * COLUMNS;
    uint64_t was[ROWS], now[ROWS];
    bool in_place[ROWS];
    for (int r = 0; r < shown; ++r) {
        was[r] = row_hash(shadow_ + r * ROW);
        now[r] = row_hash(view.cells + r * ROW);
        in_place[r] =
            was[r] == now[r] && std::memcmp(shadow_ + r * ROW, view.cells + r * ROW, ROW) == 0;
    }
    int best_shift = 0, best_first = 0, best_last = -1, best_score = 1;
    for (int shift = -(shown - 1); shift < shown; ++shift) {
        if (shift == 0) continue;
        int first = -1, score = 0;
        for (int r = 0; r <= shown; ++r) {
            const int from = r + shift;
            const bool match = r < shown && from >= 0 && from < shown && now[r] == was[from] &&
                               std::memcmp(view.cells + r * ROW, shadow_ + from * ROW, ROW) == 0;
            if (match) {
                if (first < 0) first = r, score = 0;
                if (!in_place[r]) ++score;
            } else if (first >= 0) {
                if (score > best_score) {
                    best_score = score;
                    best_shift = shift;
                    best_first = first;
                    best_last = r - 1;
                }
                first = -1;
            }
        }
    }
    if (best_shift == 0) return;
    // The scrolled rows: [top, bottom] in the screen's rows.
    const int n = std::abs(best_shift);
    const int top = best_shift > 0 ? best_first : best_first + best_shift;
    const int bottom = best_shift > 0 ? best_last + best_shift : best_last;
    out_ += with_parameters(csr_, top_ + top, top_ + bottom);
    term_y_ = term_x_ = -1;
    set_sgr(border_sgr_);
    if (best_shift > 0) {
        direct_move(top_ + bottom, 0);
        if (!indn_.empty() && (n > 1 || ind_.empty()))
            out_ += with_parameters(indn_, n);
        else
            for (int i = 0; i < n; ++i) out_ += ind_;
    } else {
        direct_move(top_ + top, 0);
        if (!rin_.empty() && (n > 1 || ri_.empty()))
            out_ += with_parameters(rin_, n);
        else
            for (int i = 0; i < n; ++i) out_ += ri_;
    }
    out_ += with_parameters(csr_, 0, rows_ - 1);
    term_y_ = term_x_ = -1;
    // The terminal now holds the moved rows; the rows opened are unknown.
    uint8_t moved[ROWS * ROW];
    std::memcpy(moved, shadow_, sizeof moved);
    for (int r = top; r <= bottom; ++r) {
        const int from = r + best_shift;
        if (from >= top && from <= bottom) {
            std::memcpy(moved + r * ROW, shadow_ + from * ROW, ROW);
        } else {
            dirty[r] = true;
        }
    }
    std::memcpy(shadow_, moved, sizeof moved);
}

void TerminalDisplay::forget_terminal_state() {
    term_y_ = term_x_ = -1;
    term_attribute_ = -1;
    term_sgr_.clear();
}

void TerminalDisplay::before_curses_draws() {
    if (!direct_) return;
    hand_back();
    // What ncurses believes of the screen and its cursor holds only until
    // cells are written past it.
    if (written_past_curses_) clearok(curscr, TRUE);
    written_past_curses_ = false;
}

void TerminalDisplay::hand_back() {
    if (!direct_) return;
    if (term_sgr_ != sgr0_) {
        out_ = sgr0_;
        direct_flush();
    }
    forget_terminal_state();
}

void TerminalDisplay::direct_flush() {
    size_t done = 0;
    while (done < out_.size()) {
        const ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    out_.clear();
}

// Bytes the terminal receives for `s`: the tty may turn each "\n" into two.
static size_t sent_size(const std::string& s, bool newline_returns) {
    if (!newline_returns) return s.size();
    return s.size() + static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

void TerminalDisplay::direct_move(int y, int x) {
    if (y == term_y_ && x == term_x_) return;
    std::string best;
    size_t best_size = SIZE_MAX;
    auto consider = [&](std::string s) {
        const size_t n = sent_size(s, newline_returns_);
        if (n < best_size) {
            best_size = n;
            best = std::move(s);
        }
    };
    if (term_y_ >= 0 && term_x_ >= 0) {
        // Line feeds down (never from the last row, which would scroll),
        // from the start of the row.
        if (y > term_y_) {
            std::string s = newline_returns_ ? std::string() : std::string("\r");
            s.append(static_cast<size_t>(y - term_y_), '\n');
            if (x > 0) s += with_parameters(cuf_, x);
            if (x == 0 || !cuf_.empty()) consider(std::move(s));
        } else if (y == term_y_) {
            if (x > term_x_ && !cuf_.empty()) consider(with_parameters(cuf_, x - term_x_));
            if (x < term_x_) {
                std::string s = "\r";
                if (x > 0) s += with_parameters(cuf_, x);
                if (x == 0 || !cuf_.empty()) consider(std::move(s));
            }
        }
    }
    if (y == 0 && x == 0 && !home_.empty()) consider(home_);
    if (best_size > 2) consider(with_parameters(cup_, y, x));
    out_ += best;
    term_y_ = y;
    term_x_ = x;
}

// The margins of one terminal row, as blanks in the border colour.
void TerminalDisplay::direct_margins(int y) {
    if (columns_ <= COLUMNS) return;
    set_sgr(border_sgr_);
    if (left_ > 0) {
        direct_move(y, 0);
        out_.append(static_cast<size_t>(left_), ' ');
        term_x_ += left_;
    }
    direct_move(y, left_ + COLUMNS);
    out_.append(static_cast<size_t>(columns_ - left_ - COLUMNS), ' ');
    term_y_ = term_x_ = -1;  // at the last column
}

void TerminalDisplay::direct_glyph(uint8_t character, uint8_t attribute,
                                   const pc::ScreenView& view) {
    const Rendered& r = rendered(attribute, view);
    if (attribute != term_attribute_) {
        if (r.sgr != term_sgr_) {
            out_ += r.sgr;
            term_sgr_ = r.sgr;
        }
        term_attribute_ = attribute;
    }
    out_ += r.invisible ? std::string_view(" ") : std::string_view(utf8_glyphs_[character]);
    if (++term_x_ >= columns_) term_y_ = term_x_ = -1;
}

void TerminalDisplay::direct_cells(const pc::ScreenView& view, int shown, bool all) {
    const bool at_right_edge = left_ + COLUMNS == columns_;
    auto blank = [&](const uint8_t* cells, int x) {
        const uint8_t c = cells[2 * x];
        return c == 0x20 || c == 0x00 || c == 0xFF || rendered(cells[2 * x + 1], view).invisible;
    };
    bool dirty[ROWS] = {};
    if (!all) direct_scroll(view, shown, dirty);
    for (int row = 0; row < shown; ++row) {
        const uint8_t* was = shadow_ + 2 * row * COLUMNS;
        const uint8_t* now = view.cells + 2 * row * COLUMNS;
        const bool whole = all || dirty[row];
        if (!whole && std::memcmp(was, now, 2 * COLUMNS) == 0) continue;
        auto same = [&](int x) {
            return !whole && was[2 * x] == now[2 * x] && was[2 * x + 1] == now[2 * x + 1];
        };
        if (dirty[row]) direct_margins(top_ + row);
        // The blank tail: cells t..79, blanks of one rendition an erase gives.
        int tail = COLUMNS;
        if (erase_line_ok_ && (at_right_edge || !ech_.empty())) {
            const uint8_t a = now[2 * (COLUMNS - 1) + 1];
            if (blank(now, COLUMNS - 1) && rendered(a, view).erasable) {
                tail = COLUMNS - 1;
                while (tail > 0 && now[2 * (tail - 1) + 1] == a && blank(now, tail - 1)) --tail;
            }
        }
        int x = 0;
        while (x < COLUMNS) {
            while (x < COLUMNS && same(x)) ++x;
            if (x == COLUMNS) break;
            // A run of changed cells, with gaps of a few unchanged ones
            // written again rather than stepped over.
            int last = x, end = x + 1;
            while (end < COLUMNS) {
                if (!same(end)) {
                    last = end++;
                    continue;
                }
                int gap = end;
                while (gap < COLUMNS && same(gap)) ++gap;
                if (gap == COLUMNS || gap - end > 3) break;
                end = gap;
            }
            const int erase_from = std::max(tail, x);
            if (erase_from <= last && COLUMNS - erase_from > 3) {
                direct_move(top_ + row, left_ + x);
                for (int i = x; i < erase_from; ++i) direct_glyph(now[2 * i], now[2 * i + 1], view);
                if (term_y_ < 0) direct_move(top_ + row, left_ + erase_from);
                const uint8_t a = now[2 * (COLUMNS - 1) + 1];
                if (a != term_attribute_) {
                    set_sgr(rendered(a, view).sgr);
                    term_attribute_ = a;
                }
                out_ += at_right_edge ? el_ : with_parameters(ech_, COLUMNS - erase_from);
                break;
            }
            direct_move(top_ + row, left_ + x);
            for (int i = x; i <= last;) {
                // A long run of blanks of one rendition is erased and
                // stepped over.
                int j = i;
                if (erase_line_ok_ && !ech_.empty() && !cuf_.empty() && blank(now, i) &&
                    rendered(now[2 * i + 1], view).erasable) {
                    while (j <= last && now[2 * j + 1] == now[2 * i + 1] && blank(now, j)) ++j;
                }
                if (j - i > 12 && term_y_ >= 0) {
                    if (now[2 * i + 1] != term_attribute_) {
                        set_sgr(rendered(now[2 * i + 1], view).sgr);
                        term_attribute_ = now[2 * i + 1];
                    }
                    out_ += with_parameters(ech_, j - i);
                    direct_move(top_ + row, left_ + j);
                    i = j;
                    continue;
                }
                direct_glyph(now[2 * i], now[2 * i + 1], view);
                ++i;
            }
            x = last + 1;
        }
    }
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
        term_attribute_ = -1;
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
        if (direct_) {
            r.sgr = sgr_of(r.attrs, r.pair);
            r.erasable = (r.attrs & (A_UNDERLINE | A_REVERSE)) == 0;
        }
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
    before_curses_draws();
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
    before_curses_draws();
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
    // A child's CGA graphics as half blocks, its 40-column text with each
    // cell doubled.
    pc::ScreenView view = screen;
    if (cga_graphics(screen)) {
        cga_as_blocks(screen, graphics_cells_);
        view.cells = graphics_cells_;
        view.blink = false;
    } else if (text_40_columns(screen)) {
        text_40_as_80(screen, graphics_cells_);
        view.cells = graphics_cells_;
        view.columns = pc::TEXT_COLUMNS;
        view.cursor_column = static_cast<uint8_t>(screen.cursor_column * 2);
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
        if (direct_) {
            // All in the border colour, as the clear that starts ncurses'
            // update leaves it; the side margins are written over it
            // below, the cells after them.
            border_sgr_ = sgr_of(attrs, pair);
            werase(stdscr);
        }
        // Only the margin: the 80x25 area is drawn from the cells below.
        for (int y = 0; !direct_ && y < rows_; ++y) {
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
        if (direct_) {
            // The margin goes out now, on a cleared screen, and the cells
            // after it.
            before_curses_draws();
            leaveok(stdscr, TRUE);
            wnoutrefresh(stdscr);
            doupdate();
            forget_terminal_state();
            top_ = top;
            left_ = left;
            for (int y = top; y < top + shown; ++y) direct_margins(y);
        }
    }
    if (direct_) {
        present_direct(view, with_cells && lit && view.cells, top, left, shown);
        return;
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
    const int visibility = cursor_visibility(view, shown);
    const bool hidden = visibility == 0;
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

void TerminalDisplay::present_direct(const pc::ScreenView& view, bool cells, int top, int left,
                                     int shown) {
    if (cells) {
        const bool all = !shadow_valid_ || view.blink != blink_;
        if (all || std::memcmp(shadow_, view.cells, sizeof shadow_) != 0) {
            blink_ = view.blink;
            top_ = top;
            left_ = left;
            direct_cells(view, shown, all);
            std::memcpy(shadow_, view.cells, sizeof shadow_);
            shadow_valid_ = true;
        }
    }
    const int visibility = cursor_visibility(view, shown);
    const bool hidden = visibility == 0;
    if (!hidden) direct_move(top + view.cursor_row, left + view.cursor_column);
    visibility_ = visibility;
    cursor_y_ = top + (hidden ? shown - 1 : view.cursor_row);
    cursor_x_ = left + (hidden ? 0 : view.cursor_column);
    if (!out_.empty()) {
        written_past_curses_ = true;
        direct_flush();
    }
    curs_set(visibility);
}

}  // namespace host
