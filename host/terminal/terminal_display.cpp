/*
 * Keeps the terminal showing the machine's text screen, centred, with a coloured margin and a
 * cursor, through whichever writer the constructor chose. The size from read_size decides whether
 * present draws the screen or a centred notice. present turns CGA graphics and 40-column text into
 * 80-column cells first, then sends margin, cells and cursor in that order, each compared with
 * what was last sent. Whatever overwrites the screen must also reset that remembered state, or the
 * next present would skip parts that are gone.
 */
#include "host/terminal/terminal_display.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/cga_blocks.h"
#include "host/terminal/curses_writer.h"
#include "host/terminal/direct_writer.h"

namespace host {

TerminalDisplay::TerminalDisplay(int fd, bool utf8, bool curses) : fd_(fd), renditions_(curses) {
    if (curses)
        writer_ = std::make_unique<CursesWriter>(renditions_, utf8);
    else
        writer_ = DirectWriter::open(fd, utf8, renditions_);
    // The direct writer can be null, and read_size calls the writer, so the size is read only when
    // there is one.
    if (writer_) read_size();
}

std::unique_ptr<TerminalDisplay> TerminalDisplay::open_direct(int fd, bool utf8) {
    std::unique_ptr<TerminalDisplay> display(new TerminalDisplay(fd, utf8, false));
    // The constructor cannot report failure, so the missing writer is checked here and the
    // half-made display is dropped.
    if (!display->writer_) return nullptr;
    return display;
}

std::unique_ptr<TerminalDisplay> TerminalDisplay::open_curses(int fd, bool utf8) {
    return std::unique_ptr<TerminalDisplay>(new TerminalDisplay(fd, utf8, true));
}

namespace {

// The cursor as curs_set takes it: 0 hidden (start line bit 5, or outside
// the rows shown), 1 an underline, 2 a block for a tall shape.
int cursor_visibility(const pc::ScreenView& view, int shown) {
    // A hidden cursor wins over its shape. With 24 rows shown, a cursor in row 24 counts as
    // hidden.
    if ((view.cursor_start & 0x20) != 0 || view.cursor_row >= shown ||
        view.cursor_column >= TerminalDisplay::COLUMNS)
        return 0;
    return (view.cursor_end & 0x1F) - (view.cursor_start & 0x1F) >= 4 ? 2 : 1;
}

}  // namespace

void TerminalDisplay::read_size() {
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows_ = size.ws_row;
        columns_ = size.ws_col;
        writer_->resized(rows_, columns_);
    } else {
        // The description's size, as ncurses takes it then.
        rows_ = std::max(tigetnum("lines"), 1);
        // tigetnum returns a negative number for a missing capability, which becomes 1 here, so
        // the size is never zero or below.
        columns_ = std::max(tigetnum("cols"), 1);
    }
    // The next present then works out the margins again, or shows the too-small notice again laid
    // out for the new size.
    geometry_valid_ = false;
    small_shown_ = false;
}

std::vector<std::string> too_small_lines(int columns, int rows) {
    const std::string text =
        "The terminal is " + std::to_string(columns) + "x" + std::to_string(rows) +
        "; the reader needs " + std::to_string(TerminalDisplay::COLUMNS) + "x" +
        std::to_string(TerminalDisplay::MIN_ROWS) + ". Keys are held; Ctrl-C quits.";
    // Word by word into lines of at most `columns`; a word longer than a
    // line is cut into pieces.
    std::vector<std::string> lines;
    std::string line;
    // A width of 0 would make the cutting loop below endless, as it would remove nothing from the
    // word.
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
        // At width 10, "The terminal is 70x20;" becomes "The", "terminal" and "is 70x20;":
        // "terminal is" would need 11 columns, "is 70x20;" only 9.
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
    diff_.forget();
    geometry_valid_ = false;
    small_shown_ = false;
    const int width = std::min(static_cast<int>(line.size()), columns_);
    writer_->show_lines(rows_, columns_, {{rows_ / 2, std::max(0, (columns_ - width) / 2), line}},
                        false);
    // No real visibility equals -1, so the next present that draws the screen counts the cursor as
    // changed.
    visibility_ = -1;
}

void TerminalDisplay::show_too_small() {
    // present comes here on each update while the terminal is too small; the notice is drawn once
    // until a new size, a message or a drawn screen clears the flag.
    if (small_shown_) return;
    small_shown_ = true;
    diff_.forget();
    geometry_valid_ = false;
    const std::vector<std::string> lines = too_small_lines(columns_, rows_);
    const int count = static_cast<int>(lines.size());
    // Two lines in 20 rows start at row 9. If there are more lines than rows, they start at row 0
    // and the last ones are left out.
    const int first = std::max(0, (rows_ - count) / 2);
    std::vector<DisplayWriter::PlacedLine> placed;
    for (int i = 0; i < count && first + i < rows_; ++i) {
        const int width = static_cast<int>(lines[i].size());
        placed.push_back({first + i, std::max(0, (columns_ - width) / 2), lines[i]});
    }
    // Whatever the terminal kept from before the resize goes too.
    writer_->show_lines(rows_, columns_, placed, true);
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
        // Each cell now covers two columns, so column 39 moves to 78.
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
    DisplayGeometry g;
    g.rows = rows_;
    g.columns = columns_;
    // With 50 rows and 100 columns the top is 12, the left 10 and all 25 rows show; with 24 rows
    // the top is 0 and 24 show. The too_small check above keeps the left from going negative.
    g.top = rows_ >= ROWS ? (rows_ - ROWS) / 2 : 0;
    g.left = (columns_ - COLUMNS) / 2;
    g.shown = std::min(ROWS, rows_ - g.top);
    if (!geometry_valid_ || view.border != border_ || view.mono != mono_) {
        geometry_valid_ = true;
        border_ = view.border;
        mono_ = view.mono;
        attr_t attrs = A_NORMAL;
        short pair = 0;
        if (!view.mono && renditions_.depth() != ColourDepth::None)
            renditions_.rendition(colour_style(static_cast<uint8_t>(border_ << 4 | 7), false),
                                  attrs, pair);
        writer_->margins(g, attrs, pair);
        diff_.forget();
        changed = true;
    }
    if (with_cells && lit && view.cells) {
        // The diff compares cell bytes alone, so a change of the blink setting has to discard it
        // to get unchanged cells drawn again.
        if (!diff_.known() || view.blink != blink_) {
            blink_ = view.blink;
            diff_.forget();
        }
        if (diff_.differs(view.cells)) {
            // The writer gets the diff while it still holds the previous cells; take records the
            // new ones only afterwards.
            writer_->cells(view, g, diff_);
            diff_.take(view.cells);
            changed = true;
        }
    }
    const int visibility = cursor_visibility(view, g.shown);
    const bool hidden = visibility == 0;
    // A hidden cursor is parked at the left of the last shown row, so its movements in the machine
    // do not count as changes.
    const int cursor_y = g.top + (hidden ? g.shown - 1 : view.cursor_row);
    const int cursor_x = g.left + (hidden ? 0 : view.cursor_column);
    if (visibility != visibility_ || cursor_y != cursor_y_ || cursor_x != cursor_x_) {
        visibility_ = visibility;
        cursor_y_ = cursor_y;
        cursor_x_ = cursor_x;
        changed = true;
    }
    writer_->finish(visibility, cursor_y, cursor_x, changed);
}

}  // namespace host
