/*
 * Builds each frame as escape sequences and UTF-8 glyphs in out_ and hands it to the terminal in
 * one go. open() gives out a writer only after choose() has checked the terminal's description. A
 * frame runs through margins() when the border must be drawn, cells() for scrolls and changed
 * runs, and finish() for the cursor and the write. The term_ fields mirror the cursor position and
 * rendition that the bytes queued so far will leave, and output is skipped where they already
 * match; code that queues bytes directly has to update them or mark them unknown.
 */
#include "host/terminal/direct_writer.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>
#include <vector>

#include "host/common/cp437.h"
#include "host/terminal/terminal_session.h"

namespace host {

namespace {

constexpr int COLUMNS = CellDiff::COLUMNS;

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

// Bytes the terminal receives for `s`: the tty may turn each "\n" into two.
size_t sent_size(const std::string& s, bool newline_returns) {
    if (!newline_returns) return s.size();
    return s.size() + static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

}  // namespace

std::unique_ptr<DirectWriter> DirectWriter::open(int fd, bool utf8, CellRenditions& renditions) {
    if (!utf8) return nullptr;
    std::unique_ptr<DirectWriter> writer(new DirectWriter(fd, renditions));
    if (!writer->choose()) return nullptr;
    return writer;
}

bool DirectWriter::choose() {
    // Every glyph must take one column.
    for (int c = 0; c < 256; ++c) {
        const auto glyph = static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(c)));
        // move() and glyph() count one column per character, so a single wider or unprintable
        // glyph would put the tracked cursor out of step.
        if (!iswprint(static_cast<wint_t>(glyph)) || wcwidth(glyph) != 1) return false;
        append_utf8(utf8_glyphs_[c], static_cast<char32_t>(glyph));
    }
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
    if (cup_.empty() || sgr0_.empty()) return false;
    // The cursor's visibility goes with the frame unless padded.
    for (const char* name : {"civis", "cnorm", "cvvis"}) {
        std::string cap = capability(name);
        // Delays written as $<...> are carried out by tputs, which out_ does not go through. The
        // second letter below picks the slot: civis 0, cnorm 1, cvvis 2.
        if (cap.find("$<") != std::string::npos) cap.clear();
        visibility_caps_[name[1] == 'i' ? 0 : name[1] == 'n' ? 1 : 2] = cap;
    }
    // Writing the last column must not wrap, and no rendition may be
    // dropped next to colours.
    if (tigetflag("am") > 0 && tigetflag("xenl") <= 0) return false;
    if (tigetnum("ncv") > 0) return false;
    const ColourDepth depth = renditions_.depth();
    if (depth != ColourDepth::None && (capability("setaf").empty() || capability("setab").empty()))
        return false;
    for (const char* name : {"cup", "el", "ech", "cuf", "sgr0", "setaf", "setab", "bold", "smul",
                             "rev", "blink", "op", "csr", "ind", "indn", "ri", "rin", "home"})
        if (capability(name).find("$<") != std::string::npos) return false;
    // Erasing gives the current background only where the terminal says
    // so; without colours the background is the terminal's own.
    erase_line_ok_ = tigetflag("bce") > 0 || depth == ColourDepth::None;
    // A clear of the whole screen, in the terminal's own colours and, where
    // erasing gives it, in the border colour.
    plain_clear_ = capability("clear");
    if (plain_clear_.find("$<") != std::string::npos) plain_clear_.clear();
    if (erase_line_ok_) clear_ = plain_clear_;
    // The program's screen is entered with the first frame.
    smcup_ = capability("smcup");
    if (smcup_.find("$<") != std::string::npos) return false;
    termios modes{};
    // The tty adds a carriage return to a line feed only with both output flags set; if the modes
    // cannot be read, move() sends its own. They are read once, so they must be final by now.
    newline_returns_ =
        tcgetattr(fd_, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
    return true;
}

// The whole rendition from plain: sgr0, the attributes, the colours.
std::string DirectWriter::sgr_of(attr_t attrs, short pair) const {
    // Starting from sgr0 makes the string independent of what was set before, so equal strings
    // mean equal looks and set_sgr() can compare them.
    std::string sgr = sgr0_;
    if (attrs & A_BOLD) sgr += capability("bold");
    if (attrs & A_UNDERLINE) sgr += capability("smul");
    if (attrs & A_REVERSE) sgr += capability("rev");
    if (attrs & A_BLINK) sgr += capability("blink");
    int fg = -1, bg = -1;
    if (pair != 0 && renditions_.pair_colours(pair, fg, bg)) {
        if (fg >= 0) sgr += with_parameters(capability("setaf"), fg);
        if (bg >= 0) sgr += with_parameters(capability("setab"), bg);
    } else if (renditions_.depth() != ColourDepth::None) {
        sgr += capability("op");
    }
    return sgr;
}

const DirectWriter::Style& DirectWriter::style(uint8_t attribute, const pc::ScreenView& view) {
    // of() must run before the generations are compared, since it is the call that notices a mono
    // or blink change and raises the count.
    const Rendition& r = renditions_.of(attribute, view);
    if (renditions_.generation() != generation_) {
        generation_ = renditions_.generation();
        std::memset(style_known_, 0, sizeof style_known_);
        term_attribute_ = -1;
    }
    Style& s = styles_[attribute];
    if (!style_known_[attribute]) {
        s.invisible = r.invisible;
        s.sgr = sgr_of(r.attrs, r.pair);
        s.erasable = (r.attrs & (A_UNDERLINE | A_REVERSE)) == 0;
        style_known_[attribute] = true;
    }
    return s;
}

void DirectWriter::set_sgr(const std::string& sgr) {
    if (sgr != term_sgr_) {
        out_ += sgr;
        term_sgr_ = sgr;
    }
    // The string may belong to no attribute byte, as the border's does, so the byte is unknown
    // until set_attribute() records it after this call.
    term_attribute_ = -1;
}

void DirectWriter::set_attribute(uint8_t attribute, const pc::ScreenView& view) {
    if (attribute == term_attribute_) return;
    set_sgr(style(attribute, view).sgr);
    term_attribute_ = attribute;
}

void DirectWriter::forget() {
    term_y_ = term_x_ = -1;
    term_attribute_ = -1;
    term_sgr_.clear();
}

void DirectWriter::hand_back() {
    if (term_sgr_ != sgr0_) out_ += sgr0_;
    flush();
    forget();
    // Whoever uses the terminal next may change the cursor and leave the screen, so both are sent
    // again when this writer draws next.
    visibility_sent_ = -1;
    screen_entered_ = false;
}

void DirectWriter::show_cursor(int visibility) {
    if (visibility == visibility_sent_) return;
    const std::string& cap = visibility_caps_[visibility < 0 ? 0 : visibility > 2 ? 2 : visibility];
    // A terminal without the sequence keeps its cursor as it is.
    visibility_sent_ = cap.empty() ? -1 : visibility;
    out_ += cap;
}

void DirectWriter::enter_screen() {
    if (screen_entered_) return;
    out_ += smcup_;
    // Setting the scroll region can move the cursor, so its position is unknown afterwards.
    // g_.rows must already hold the terminal's height here.
    out_ += with_parameters(csr_, 0, g_.rows - 1);
    term_y_ = term_x_ = -1;
    screen_entered_ = true;
}

bool DirectWriter::send_with_next_frame(const std::string& sequence) {
    // Padding is not given here.
    if (sequence.find("$<") != std::string::npos) return false;
    // Only queued, for the next flush. The sequence must not move the cursor or change the
    // rendition, as the tracked state is not updated.
    out_ += sequence;
    return true;
}

void DirectWriter::flush() {
    write_all(fd_, out_);
    out_.clear();
}

// Collects the possible ways to reach y, x and queues the one with the fewest bytes; on a tie the
// first considered wins. From row 5, column 10 to row 7, column 0, two line feeds count as 4 bytes
// where the tty adds carriage returns, against 6 for a cup such as ESC [ 8 ; 1 H.
void DirectWriter::move(int y, int x) {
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
            // A line feed keeps the column when the tty adds nothing, so a carriage return goes
            // first; cuf then counts from column 0.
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

// Rows that only moved up or down go by scrolling the rows between, the
// rows the scroll opens drawn whole afterwards.
void DirectWriter::scroll_rows(const uint8_t* now, CellDiff& diff) {
    if (csr_.empty() || (indn_.empty() && ind_.empty()) || (rin_.empty() && ri_.empty())) return;
    const RowScroll s = diff.find_scroll(now, g_.shown);
    if (s.shift == 0) return;
    const int n = std::abs(s.shift);
    // With g_.top at 2 and a shift of 2 over rows 0 to 24, the region becomes terminal rows 2 to
    // 26, the cursor goes to row 26 and the text scrolls up by 2.
    out_ += with_parameters(csr_, g_.top + s.top, g_.top + s.bottom);
    term_y_ = term_x_ = -1;
    set_sgr(border_sgr_);
    if (s.shift > 0) {
        move(g_.top + s.bottom, 0);
        if (!indn_.empty() && (n > 1 || ind_.empty()))
            out_ += with_parameters(indn_, n);
        else
            for (int i = 0; i < n; ++i) out_ += ind_;
    } else {
        move(g_.top + s.top, 0);
        if (!rin_.empty() && (n > 1 || ri_.empty()))
            out_ += with_parameters(rin_, n);
        else
            for (int i = 0; i < n; ++i) out_ += ri_;
    }
    // The full region has to come back before other output, or line feeds from move() could scroll
    // inside the old one.
    out_ += with_parameters(csr_, 0, g_.rows - 1);
    term_y_ = term_x_ = -1;
    // diff has to learn of the scroll before cells() asks it for changed runs, or rows already
    // moved on the terminal would be sent again.
    diff.apply_scroll(s);
}

// The margins of one terminal row, as blanks in the border colour.
void DirectWriter::row_margins(int y) {
    if (g_.columns <= COLUMNS) return;
    set_sgr(border_sgr_);
    if (g_.left > 0) {
        move(y, 0);
        out_.append(static_cast<size_t>(g_.left), ' ');
        term_x_ += g_.left;
    }
    // With 100 columns and left at 10, this follows 10 blanks with a move to column 90 and 100 -
    // 10 - 80 = 10 blanks more.
    move(y, g_.left + COLUMNS);
    out_.append(static_cast<size_t>(g_.columns - g_.left - COLUMNS), ' ');
    term_y_ = term_x_ = -1;  // at the last column
}

// Writes one cell at the tracked cursor, so a move() must come first. Neighbouring attributes with
// equal renditions cost no extra bytes.
void DirectWriter::glyph(uint8_t character, uint8_t attribute, const pc::ScreenView& view) {
    const Style& s = style(attribute, view);
    if (attribute != term_attribute_) {
        if (s.sgr != term_sgr_) {
            out_ += s.sgr;
            term_sgr_ = s.sgr;
        }
        term_attribute_ = attribute;
    }
    out_ += s.invisible ? std::string_view(" ") : std::string_view(utf8_glyphs_[character]);
    // After the last column a terminal may hold the cursor there until the next character, so the
    // position counts as unknown and the next move is absolute.
    if (++term_x_ >= g_.columns) term_y_ = term_x_ = -1;
}

void DirectWriter::margins(const DisplayGeometry& geometry, attr_t attrs, short pair) {
    // All in the border colour; the side margins are written over it, the
    // cells after them.
    border_sgr_ = sgr_of(attrs, pair);
    g_ = geometry;
    enter_screen();
    set_sgr(border_sgr_);
    // Without a clear in the border colour, every row is in blanks of it.
    if (!clear_whole(clear_)) return;
    for (int y = g_.top; y < g_.top + g_.shown; ++y) row_margins(y);
}

bool DirectWriter::clear_whole(const std::string& clear) {
    if (!clear.empty()) {
        out_ += clear;
        term_y_ = term_x_ = 0;
        return true;
    }
    for (int y = 0; y < g_.rows; ++y) {
        move(y, 0);
        out_.append(static_cast<size_t>(g_.columns), ' ');
        term_y_ = term_x_ = -1;  // at the last column
    }
    // False tells margins() that the sides are already in blanks of the border colour.
    return false;
}

void DirectWriter::show_lines(int rows, int columns, const std::vector<PlacedLine>& lines, bool) {
    g_.rows = rows;
    g_.columns = columns;
    enter_screen();
    set_sgr(sgr0_);
    clear_whole(plain_clear_);
    for (const PlacedLine& line : lines) {
        if (line.y < 0 || line.y >= rows || line.x < 0 || line.x >= columns) continue;
        move(line.y, line.x);
        out_.append(line.text, 0, static_cast<size_t>(columns - line.x));
        term_y_ = term_x_ = -1;
    }
    show_cursor(0);
    flush();
    forget();
    // forget() also dropped the rendition, but this one is known: sgr0 was the last set.
    term_sgr_ = sgr0_;
}

void DirectWriter::cells(const pc::ScreenView& view, const DisplayGeometry& geometry,
                         CellDiff& diff) {
    g_ = geometry;
    // el clears to the edge of the terminal, so it can end a row only where there is no right
    // margin to wipe out; elsewhere ech erases a counted number of cells.
    const bool at_right_edge = g_.left + COLUMNS == g_.columns;
    auto blank = [&](const uint8_t* cells, int x) {
        const uint8_t c = cells[2 * x];
        return c == 0x20 || c == 0x00 || c == 0xFF || style(cells[2 * x + 1], view).invisible;
    };
    scroll_rows(view.cells, diff);
    for (int row = 0; row < g_.shown; ++row) {
        const RowRuns runs = diff.changed_runs(view.cells, row, 3);
        if (runs.count == 0) continue;
        const uint8_t* now = view.cells + row * CellDiff::ROW_BYTES;
        const int y = g_.top + row;
        if (diff.opened(row)) row_margins(y);
        // The blank tail: cells t..79, blanks of one rendition an erase gives.
        int tail = COLUMNS;
        if (erase_line_ok_ && (at_right_edge || !ech_.empty())) {
            const uint8_t a = now[2 * (COLUMNS - 1) + 1];
            // Walks back from column 79 while the cells are blank in its attribute: with text
            // ending at column 39, tail becomes 40.
            if (blank(now, COLUMNS - 1) && style(a, view).erasable) {
                tail = COLUMNS - 1;
                while (tail > 0 && now[2 * (tail - 1) + 1] == a && blank(now, tail - 1)) --tail;
            }
        }
        for (const CellRun& run : runs) {
            const int x = run.from, last = run.to - 1;
            // For a run of cells 10 to 79 and tail at 40, cells 10 to 39 are written and 40 to 79
            // erased with one sequence. Three blanks or fewer are written out.
            const int erase_from = std::max(tail, x);
            if (erase_from <= last && COLUMNS - erase_from > 3) {
                move(y, g_.left + x);
                for (int i = x; i < erase_from; ++i) glyph(now[2 * i], now[2 * i + 1], view);
                if (term_y_ < 0) move(y, g_.left + erase_from);
                set_attribute(now[2 * (COLUMNS - 1) + 1], view);
                out_ += at_right_edge ? el_ : with_parameters(ech_, COLUMNS - erase_from);
                // The erase has covered the row up to column 79, so later runs have nothing left
                // to draw.
                break;
            }
            move(y, g_.left + x);
            for (int i = x; i <= last;) {
                // A long run of blanks of one rendition is erased and
                // stepped over.
                int j = i;
                if (erase_line_ok_ && !ech_.empty() && !cuf_.empty() && blank(now, i) &&
                    style(now[2 * i + 1], view).erasable) {
                    while (j <= last && now[2 * j + 1] == now[2 * i + 1] && blank(now, j)) ++j;
                }
                // Erasing takes two sequences, as ech leaves the cursor where it is and move()
                // must then step over, so 12 blanks or fewer are written out.
                if (j - i > 12 && term_y_ >= 0) {
                    set_attribute(now[2 * i + 1], view);
                    out_ += with_parameters(ech_, j - i);
                    move(y, g_.left + j);
                    i = j;
                    continue;
                }
                glyph(now[2 * i], now[2 * i + 1], view);
                ++i;
            }
        }
    }
}

void DirectWriter::finish(int visibility, int y, int x, bool) {
    // A hidden cursor can stay where the output left it, which saves a move.
    if (visibility != 0) move(y, x);
    show_cursor(visibility);
    if (!out_.empty()) flush();
}

}  // namespace host
