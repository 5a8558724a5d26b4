// The cells the terminal was last sent, and what a new picture of the
// adapter's 80x25 cells changes in them: runs of changed cells row by row,
// and rows that only moved up or down. Knows nothing of the terminal: the
// writers turn what it finds into output.
#pragma once

#include <array>
#include <cstdint>

namespace host {

// Cells [from, to) of one row.
struct CellRun {
    int from = 0, to = 0;
    bool operator==(const CellRun&) const = default;
};

// The changed runs of one row, left to right.
struct RowRuns {
    int count = 0;
    std::array<CellRun, 40> runs{};  // at most every other cell changed
    const CellRun* begin() const { return runs.data(); }
    const CellRun* end() const { return runs.data() + count; }
};

// Rows [top, bottom] scrolled by `shift`: row r now shows what row
// r + shift showed (up when positive, down when negative).
struct RowScroll {
    int top = 0, bottom = -1, shift = 0;
    bool operator==(const RowScroll&) const = default;
};

class CellDiff {
  public:
    static constexpr int ROWS = 25, COLUMNS = 80;
    static constexpr int ROW_BYTES = 2 * COLUMNS, BYTES = ROWS * ROW_BYTES;

    // Whether the terminal's cells are known.
    bool known() const { return known_; }
    // The terminal's contents are unknown: every row is written whole.
    void forget() { known_ = false; }
    // Whether `now` (BYTES of character, attribute pairs) differs from the
    // cells sent, or none are known.
    bool differs(const uint8_t* now) const;
    // The runs of `row` in `now` to write: none when the row is unchanged,
    // the whole row when the cells are unknown or the row was opened by a
    // scroll. Unchanged gaps of at most `max_gap` cells between two changed
    // cells are written again rather than stepped over.
    RowRuns changed_runs(const uint8_t* now, int row, int max_gap) const;
    // The row was opened by a scroll: its contents are unknown.
    bool opened(int row) const { return opened_[row]; }
    // The longest run of rows among the first `shown` that are the old
    // rows some shift away, when it saves rewriting at least two rows that
    // changed; none (shift 0) otherwise.
    RowScroll find_scroll(const uint8_t* now, int shown) const;
    // The terminal scrolled as `scroll` says: the cells sent move with it,
    // and the rows it opened are unknown.
    void apply_scroll(const RowScroll& scroll);
    // `now` went out: these are the cells sent.
    void take(const uint8_t* now);
    // The cells sent, BYTES of them.
    const uint8_t* cells() const { return sent_; }

  private:
    uint8_t sent_[BYTES] = {};
    bool opened_[ROWS] = {};
    bool known_ = false;
};

}  // namespace host
