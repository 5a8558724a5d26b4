/*
 * Checks how CellDiff finds the cells of a text screen that must be written again. The tests give
 * it a picture as the cells already sent, alter a copy, and compare the runs of changed cells or
 * the scroll it finds with those expected. The calls follow the order a display needs: find a
 * scroll, apply it to the cells held, ask for the runs left, then take the new picture. Cells not
 * known, and rows outside the screen, have tests of their own.
 */
#include "host/terminal/cell_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace host {
namespace {

constexpr int ROWS = CellDiff::ROWS, COLUMNS = CellDiff::COLUMNS;

// A screen of distinct rows: each row its own letters in attribute 07h.
struct Screen {
    // Two bytes a cell, character then attribute, row after row: the cell at row 3, column 10
    // starts at byte 2 * (3 * 80 + 10) = 500.
    uint8_t cells[CellDiff::BYTES];
    Screen() {
        for (int r = 0; r < ROWS; ++r)
            for (int x = 0; x < COLUMNS; ++x) {
                // The letters step on by one from row to row and repeat only after 26, so the 25
                // rows all differ; two equal rows would let a scroll match at the wrong distance.
                cells[2 * (r * COLUMNS + x)] = static_cast<uint8_t>('A' + (r + x) % 26);
                // Even rows get 07h and odd rows 08h, so a row moved by an odd distance brings
                // another attribute too.
                cells[2 * (r * COLUMNS + x) + 1] = static_cast<uint8_t>(0x07 + r % 2);
            }
    }
    uint8_t& character(int r, int x) { return cells[2 * (r * COLUMNS + x)]; }
    uint8_t& attribute(int r, int x) { return cells[2 * (r * COLUMNS + x) + 1]; }
    // Row `to` shows what row `from` of `other` shows.
    void copy_row(int to, const Screen& other, int from) {
        std::memcpy(cells + to * CellDiff::ROW_BYTES, other.cells + from * CellDiff::ROW_BYTES,
                    CellDiff::ROW_BYTES);
    }
};

using Runs = std::map<int, std::vector<CellRun>>;  // row -> its runs; rows left out have none

// Only rows with a run get an entry, since the map is indexed inside the inner loop; a picture
// without changes gives an empty map, equal to Runs{}.
Runs all_runs(const CellDiff& diff, const uint8_t* now, int max_gap) {
    Runs runs;
    for (int r = 0; r < ROWS; ++r)
        for (const CellRun& run : diff.changed_runs(now, r, max_gap)) runs[r].push_back(run);
    return runs;
}

// Text makes a failed comparison readable: row 3 with cell 10 changed gives "3:[10,11) ", the end
// being one past the last cell.
std::string describe(const Runs& runs) {
    std::string s;
    for (const auto& [row, list] : runs)
        for (const CellRun& run : list)
            s += std::to_string(row) + ":[" + std::to_string(run.from) + "," +
                 std::to_string(run.to) + ") ";
    return s.empty() ? "nothing" : s;
}

TEST(CellDiff, ChangedRunsOfAPictureAgainstTheCellsSent) {
    struct Case {
        const char* what;
        void (*change)(Screen&);
        // The longest stretch of unchanged cells that is written along to join two runs.
        int max_gap;
        Runs expected;
    } cases[] = {
        {"no change writes nothing", [](Screen&) {}, 3, {}},
        {"one character", [](Screen& s) { s.character(3, 10) = '*'; }, 3, {{3, {{10, 11}}}}},
        {"an attribute only", [](Screen& s) { s.attribute(7, 42) = 0x70; }, 3, {{7, {{42, 43}}}}},
        {"the row's first and last cells",
         [](Screen& s) {
             s.character(0, 0) = '*';
             s.attribute(24, 79) = 0x1F;
         },
         0,
         {{0, {{0, 1}}}, {24, {{79, 80}}}}},
        {"a run of cells",
         [](Screen& s) {
             for (int x = 20; x < 35; ++x) s.character(12, x) = ' ';
         },
         3,
         {{12, {{20, 35}}}}},
        {"a gap of three unchanged cells joined",
         [](Screen& s) {
             // Cells 11, 12 and 13 lie between, three and so within the limit: one run from 10 up
             // to 15.
             s.character(5, 10) = '*';
             s.character(5, 14) = '*';
         },
         3,
         {{5, {{10, 15}}}}},
        {"a gap of four unchanged cells stepped over",
         [](Screen& s) {
             s.character(5, 10) = '*';
             s.character(5, 15) = '*';
         },
         3,
         {{5, {{10, 11}, {15, 16}}}}},
        {"with no gap allowed, each run its own",
         [](Screen& s) {
             s.character(5, 10) = '*';
             s.attribute(5, 12) = 0x70;
             s.character(5, 13) = '*';
         },
         0,
         {{5, {{10, 11}, {12, 14}}}}},
        {"every other cell, each its own run",
         [](Screen& s) {
             // 40 runs of one cell are the most a row of 80 can have, so this also checks that a
             // row's list has room for them.
             for (int x = 0; x < COLUMNS; x += 2) s.character(9, x) = '*';
         },
         0,
         {{9,
           [] {
               std::vector<CellRun> runs;
               for (int x = 0; x < COLUMNS; x += 2) runs.push_back({x, x + 1});
               return runs;
           }()}}},
        {"a changed cell put back as it was",
         [](Screen& s) { s.character(4, 4) = s.character(4, 4); },
         3,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen sent;
        CellDiff diff;
        diff.take(sent.cells);
        Screen now = sent;
        c.change(now);
        EXPECT_EQ(diff.differs(now.cells), !c.expected.empty());
        const Runs runs = all_runs(diff, now.cells, c.max_gap);
        EXPECT_EQ(describe(runs), describe(c.expected));
    }
}

TEST(CellDiff, UnknownCellsAfterAResizeOrAForgetAreWrittenWhole) {
    Screen now;
    CellDiff fresh;
    CellDiff forgotten;
    forgotten.take(now.cells);
    forgotten.forget();
    for (const CellDiff* diff : {&fresh, &forgotten}) {
        EXPECT_FALSE(diff->known());
        EXPECT_TRUE(diff->differs(now.cells));
        EXPECT_EQ(diff->find_scroll(now.cells, ROWS), RowScroll{});
        for (int r = 0; r < ROWS; ++r) {
            SCOPED_TRACE(r);
            const RowRuns runs = diff->changed_runs(now.cells, r, 0);
            ASSERT_EQ(runs.count, 1);
            EXPECT_EQ(runs.runs[0], (CellRun{0, COLUMNS}));
        }
    }
    // Once taken, the same cells are no change.
    forgotten.take(now.cells);
    EXPECT_TRUE(forgotten.known());
    EXPECT_FALSE(forgotten.differs(now.cells));
    EXPECT_EQ(all_runs(forgotten, now.cells, 3), Runs{});
}

TEST(CellDiff, RowsOutsideTheScreenHaveNoRuns) {
    Screen now;
    // This diff has taken no cells, so a row inside the screen would give one whole run; the zero
    // count comes from the row number alone.
    CellDiff diff;
    for (int row : {-1, ROWS, 1000}) EXPECT_EQ(diff.changed_runs(now.cells, row, 3).count, 0);
}

TEST(CellDiff, RowsThatOnlyMovedAreFoundAsAScroll) {
    struct Case {
        const char* what;
        int shown;
        void (*make)(Screen& now, const Screen& sent);
        // Top and bottom are both inside the region, and row r takes what row r + shift showed: a
        // positive shift moves rows up, a negative one down.
        RowScroll expected;
    } cases[] = {
        {"a window down by one line: rows 1..24 up by one",
         ROWS,
         [](Screen& now, const Screen& sent) {
             for (int r = 0; r < ROWS - 1; ++r) now.copy_row(r, sent, r + 1);
             now.character(ROWS - 1, 0) = '#';
         },
         {0, ROWS - 1, 1}},
        {"a window up by three lines below a fixed title row",
         ROWS,
         [](Screen& now, const Screen& sent) {
             // Rows 1 to 20 move to 4 to 23; the region still starts at row 1, because the scroll
             // opens rows 1 to 3.
             for (int r = 4; r < ROWS - 1; ++r) now.copy_row(r, sent, r - 3);
         },
         {1, ROWS - 2, -3}},
        {"half a window between a title and a status row",
         ROWS,
         [](Screen& now, const Screen& sent) {
             // Rows 1 to 12 take rows 12 to 23, so 12 of the 23 rows in the region are kept by a
             // scroll of 11.
             for (int r = 1; r + 11 < ROWS - 1; ++r) now.copy_row(r, sent, r + 11);
         },
         {1, ROWS - 2, 11}},
        {"one row moved is not worth a scroll",
         ROWS,
         [](Screen& now, const Screen& sent) { now.copy_row(5, sent, 6); },
         {}},
        {"nothing moved", ROWS, [](Screen&, const Screen&) {}, {}},
        {"only the rows shown count",
         24,
         [](Screen& now, const Screen& sent) {
             // Row 23 now holds the old row 24, but that lies beyond the 24 rows shown, so the
             // region ends at 23.
             for (int r = 0; r < ROWS - 1; ++r) now.copy_row(r, sent, r + 1);
         },
         {0, 23, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen sent;
        CellDiff diff;
        diff.take(sent.cells);
        Screen now = sent;
        c.make(now, sent);
        const RowScroll scroll = diff.find_scroll(now.cells, c.shown);
        EXPECT_EQ(scroll.shift, c.expected.shift);
        if (c.expected.shift != 0) {
            EXPECT_EQ(scroll.top, c.expected.top);
            EXPECT_EQ(scroll.bottom, c.expected.bottom);
        }
    }
}

TEST(CellDiff, AScrollMovesTheCellsSentAndOpensRowsToWriteWhole) {
    struct Case {
        const char* what;
        RowScroll scroll;
        std::vector<int> opened;
    } cases[] = {
        {"up by one over the screen", {0, ROWS - 1, 1}, {ROWS - 1}},
        {"down by three between rows 1 and 23", {1, ROWS - 2, -3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen sent;
        CellDiff diff;
        diff.take(sent.cells);
        // The new picture: the rows moved, and new rows where the scroll opened them.
        Screen now = sent;
        for (int r = c.scroll.top; r <= c.scroll.bottom; ++r) {
            const int from = r + c.scroll.shift;
            // A row whose source falls outside the region is one the scroll opens: with shift 1,
            // row 24 would need row 25.
            if (from >= c.scroll.top && from <= c.scroll.bottom) now.copy_row(r, sent, from);
        }
        // Rows opened hold what the terminal had there before but for one
        // cell: still the whole row is written, for the scroll cleared it.
        for (int r : c.opened) {
            now.copy_row(r, sent, r);
            now.character(r, 0) = '#';
        }
        ASSERT_EQ(diff.find_scroll(now.cells, ROWS), c.scroll);
        diff.apply_scroll(c.scroll);
        Runs expected;
        for (int r : c.opened) expected[r] = {{0, COLUMNS}};
        EXPECT_EQ(describe(all_runs(diff, now.cells, 3)), describe(expected));
        for (int r = 0; r < ROWS; ++r)
            EXPECT_EQ(diff.opened(r),
                      std::find(c.opened.begin(), c.opened.end(), r) != c.opened.end())
                << r;
        // Taking the new picture ends the round: the opened marks go and its cells become those
        // compared with.
        diff.take(now.cells);
        for (int r = 0; r < ROWS; ++r) EXPECT_FALSE(diff.opened(r)) << r;
        EXPECT_FALSE(diff.differs(now.cells));
    }
}

TEST(CellDiff, ScrollsOutsideTheScreenChangeNothing) {
    Screen sent;
    CellDiff diff;
    diff.take(sent.cells);
    // In turn: top above the screen, bottom one past the last row, top below bottom, and no shift.
    for (RowScroll bad : {RowScroll{-1, 10, 1}, RowScroll{0, ROWS, 1}, RowScroll{10, 5, 1},
                          RowScroll{0, ROWS - 1, 0}}) {
        diff.apply_scroll(bad);
        EXPECT_FALSE(diff.differs(sent.cells));
        for (int r = 0; r < ROWS; ++r) EXPECT_FALSE(diff.opened(r));
    }
}

}  // namespace
}  // namespace host
