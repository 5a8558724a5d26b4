/*
 * Compares a new picture of the screen with the cells last sent and finds a small set of changes
 * to write. A scroll from find_scroll has to be passed to apply_scroll before changed_runs is
 * asked, so that the runs are measured against the rows where they now stand. take then makes the
 * new picture the reference and clears the marks that scrolling left.
 */
#include "host/terminal/cell_diff.h"

#include <cstring>

namespace host {

namespace {

// An FNV-1a hash, used to reject unequal rows cheaply; find_scroll confirms equal hashes with
// memcmp, so a collision does no harm.
uint64_t row_hash(const uint8_t* cells) {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < CellDiff::ROW_BYTES; ++i) h = (h ^ cells[i]) * 1099511628211ull;
    return h;
}

}  // namespace

bool CellDiff::differs(const uint8_t* now) const {
    return !known_ || std::memcmp(sent_, now, BYTES) != 0;
}

RowRuns CellDiff::changed_runs(const uint8_t* now, int row, int max_gap) const {
    RowRuns result;
    if (row < 0 || row >= ROWS) return result;
    const uint8_t* was = sent_ + row * ROW_BYTES;
    now += row * ROW_BYTES;
    if (!known_ || opened_[row]) {
        result.runs[result.count++] = {0, COLUMNS};
        return result;
    }
    if (std::memcmp(was, now, ROW_BYTES) == 0) return result;
    auto same = [&](int x) { return was[2 * x] == now[2 * x] && was[2 * x + 1] == now[2 * x + 1]; };
    int x = 0;
    while (x < COLUMNS) {
        while (x < COLUMNS && same(x)) ++x;
        if (x == COLUMNS) break;
        // last is the latest changed cell and end the scan position, so an unchanged tail is never
        // taken into the run.
        int last = x, end = x + 1;
        while (end < COLUMNS) {
            if (!same(end)) {
                last = end++;
                continue;
            }
            int gap = end;
            while (gap < COLUMNS && same(gap)) ++gap;
            // With cells 3 and 6 changed, the gap is 2 cells: a max_gap of 2 gives one run [3, 7),
            // a max_gap of 1 gives [3, 4) and [6, 7). Runs always have an unchanged cell between
            // them, so 40 are enough for 80 columns.
            if (gap == COLUMNS || gap - end > max_gap) break;
            end = gap;
        }
        result.runs[result.count++] = {x, last + 1};
        x = last + 1;
    }
    return result;
}

RowScroll CellDiff::find_scroll(const uint8_t* now, int shown) const {
    RowScroll best;
    if (!known_ || shown <= 1) return best;
    if (shown > ROWS) shown = ROWS;
    uint64_t was_hash[ROWS], now_hash[ROWS];
    bool in_place[ROWS];
    for (int r = 0; r < shown; ++r) {
        was_hash[r] = row_hash(sent_ + r * ROW_BYTES);
        now_hash[r] = row_hash(now + r * ROW_BYTES);
        in_place[r] = was_hash[r] == now_hash[r] &&
                      std::memcmp(sent_ + r * ROW_BYTES, now + r * ROW_BYTES, ROW_BYTES) == 0;
    }
    // Starting at 1 means that a scroll must save at least two rows to be chosen.
    int best_first = 0, best_last = -1, best_score = 1;
    for (int shift = -(shown - 1); shift < shown; ++shift) {
        if (shift == 0) continue;
        int first = -1, score = 0;
        // The extra pass at r == shown never matches, which closes a run that reaches the last
        // row.
        for (int r = 0; r <= shown; ++r) {
            const int from = r + shift;
            const bool match =
                r < shown && from >= 0 && from < shown && now_hash[r] == was_hash[from] &&
                std::memcmp(now + r * ROW_BYTES, sent_ + from * ROW_BYTES, ROW_BYTES) == 0;
            if (match) {
                if (first < 0) first = r, score = 0;
                // Rows that already show the right cells save nothing, so they lengthen a run
                // without adding to its score.
                if (!in_place[r]) ++score;
            } else if (first >= 0) {
                if (score > best_score) {
                    best_score = score;
                    best.shift = shift;
                    best_first = first;
                    best_last = r - 1;
                }
                first = -1;
            }
        }
    }
    if (best.shift == 0) return best;
    // The region covers the source rows as well as the targets. Rows 0 to 23 matching at shift 1
    // give 0 to 24, as do rows 1 to 24 at shift -1.
    best.top = best.shift > 0 ? best_first : best_first + best.shift;
    best.bottom = best.shift > 0 ? best_last + best.shift : best_last;
    return best;
}

void CellDiff::apply_scroll(const RowScroll& scroll) {
    if (scroll.shift == 0 || scroll.top < 0 || scroll.bottom >= ROWS || scroll.top > scroll.bottom)
        return;
    // Built in a copy, so that no source row is overwritten before it has been moved.
    uint8_t moved[BYTES];
    std::memcpy(moved, sent_, sizeof moved);
    for (int r = scroll.top; r <= scroll.bottom; ++r) {
        const int from = r + scroll.shift;
        if (from >= scroll.top && from <= scroll.bottom) {
            std::memcpy(moved + r * ROW_BYTES, sent_ + from * ROW_BYTES, ROW_BYTES);
        } else {
            // Its source lies outside the region: at shift 1 over rows 0 to 24, this is row 24,
            // which changed_runs will then give whole.
            opened_[r] = true;
        }
    }
    std::memcpy(sent_, moved, sizeof moved);
}

void CellDiff::take(const uint8_t* now) {
    std::memcpy(sent_, now, BYTES);
    std::memset(opened_, 0, sizeof opened_);
    known_ = true;
}

}  // namespace host
