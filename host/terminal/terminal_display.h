// The drawing half of the terminal console: the adapter's 80x25 cells, the
// border colour around them and the cursor, sending only what changed since
// the last update. The cells sent are kept in a CellDiff; a writer draws
// straight to the terminal where it allows, else through ncurses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/terminal/cell_diff.h"
#include "host/terminal/cell_renditions.h"
#include "host/terminal/display_writer.h"
#include "machine/platform/host_console.h"

namespace host {

// The lines that say a terminal of `columns` x `rows` is too small, each at
// most `columns` wide.
std::vector<std::string> too_small_lines(int columns, int rows);

class TerminalDisplay {
  public:
    static constexpr int ROWS = CellDiff::ROWS, COLUMNS = CellDiff::COLUMNS;
    // The smallest terminal the reader runs in: row 24 may be left out.
    static constexpr int MIN_ROWS = 24;

    // Written straight to the terminal under the description setupterm
    // set up, ncurses with no screen; null where the terminal does not
    // allow it (then through ncurses).
    static std::unique_ptr<TerminalDisplay> open_direct(int fd, bool utf8);
    // Drawn through ncurses, whose screen must be up.
    static std::unique_ptr<TerminalDisplay> open_curses(int fd, bool utf8);

    // Reads the terminal's size again (after a window change, on resume).
    void read_size();
    // The terminal is smaller than the adapter's screen.
    bool too_small() const { return rows_ < MIN_ROWS || columns_ < COLUMNS; }
    // Brings the terminal up to date: the margin and cursor always, the
    // cells when `with_cells` (a lit display only), and only what changed.
    void present(const pc::ScreenView& view, bool with_cells);
    // The screen cleared but for `line`, in the middle, the cursor hidden.
    void show_message(const std::string& line);
    // Whether the last view presented was lit.
    bool was_lit() const { return was_lit_; }
    // The terminal's contents are unknown: the next update draws every cell.
    void forget_cells() {
        diff_.forget();
        writer_->forget();
    }
    // Before the terminal goes to someone else (a suspended job, a
    // program in its own window, the end): plain attributes again.
    void hand_back() { writer_->hand_back(); }
    // A sequence of the terminal's own (its title, its keypad mode) sent
    // with the next update; false when the caller must send it itself.
    bool send_with_next_frame(const std::string& sequence) {
        return writer_->send_with_next_frame(sequence);
    }

  private:
    TerminalDisplay(int fd, bool utf8, bool curses);
    void show_too_small();

    int fd_;
    CellRenditions renditions_;
    std::unique_ptr<DisplayWriter> writer_;
    CellDiff diff_;
    uint8_t graphics_cells_[pc::TEXT_SCREEN_BYTES] = {};

    int rows_ = 0, columns_ = 0;
    bool geometry_valid_ = false, small_shown_ = false;
    bool was_lit_ = true, mono_ = false, blink_ = true;
    uint8_t border_ = 0;
    int visibility_ = -1, cursor_y_ = -1, cursor_x_ = -1;
};

}  // namespace host
