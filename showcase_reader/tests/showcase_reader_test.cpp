// The showcase reader as a whole: its panel chain, main menu and exit, and
// the page-wise viewer on texts of 22, 23 and 30 lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "showcase_rig.h"

namespace showcase_test {
namespace {

using namespace showcase_reader;
using pc::testing::END;
using pc::testing::HOME;
using pc::testing::PGDN;
using pc::testing::PGUP;
using pc::testing::Rig;
using pc::testing::RigOptions;

TEST(ShowcaseReader, PanelChainWalksForwardAndBack) {
    ReaderRun run;
    const KeyPress ENTER = pc::testing::ENTER;
    run.go({ENTER, F(1), F(9), ESC, ESC, ESC, F(1), ESC, ESC});
    const char* titles[] = {"MOSSGATEDIGEST", "Because You Asked", "Highlights",
                            "Advertisers",    "Highlights",        "Because You Asked",
                            "MOSSGATEDIGEST", "Because You Asked", "MOSSGATEDIGEST"};
    ASSERT_EQ(run.seen.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(run.seen[i].row(4).find(titles[i]), std::string::npos) << run.seen[i].row(4);
    }
    const Seen& title = run.seen[0];
    EXPECT_EQ(title.row(1).substr(3, 7), "Disk DX");
    EXPECT_EQ(title.row(1).substr(64, 13), "February 1984");
    EXPECT_TRUE(shows_prompt(title.row(23), PROMPT_ADVANCE_EXIT));
    // Because You Asked: rows 10 to 12, row 13 empty, row 14 indented.
    const Seen& asked = run.seen[1];
    EXPECT_EQ(asked.row(1), std::string(1, '\xBA') + std::string(78, ' ') + '\xBA');
    EXPECT_EQ(asked.row(10).substr(12, 20), "When using DOS 2.x, ");
    EXPECT_EQ(asked.row(13), run.seen[1].row(20));
    EXPECT_EQ(asked.row(14).substr(12, 12), "       DEMO ");
    EXPECT_NE(run.seen[2].row(15).find("Spline DEMO by Microcompatibles"), std::string::npos);
    EXPECT_EQ(run.seen[3].row(16).substr(18, 44), ADVERTISER_LINES[6]);
    // Back at the title panel with DRAW_PANEL: the masthead's row 1 again.
    EXPECT_EQ(run.seen[6].row(1).substr(3, 7), "Disk DX");
    EXPECT_EQ(run.seen[6].cells, run.seen[0].cells);
}

TEST(ShowcaseReader, EscOnTheTitlePanelReturnsToDosWithTheScreenCleared) {
    ReaderRun run;
    EXPECT_TRUE(run.go({ESC}));
    const uint8_t* cells = run.rig.cells();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(cells[i * 2], ' ');
        ASSERT_EQ(cells[i * 2 + 1], 0x0F);
    }
    const auto lines = run.rig.trace_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 1], "exit");
    EXPECT_EQ(run.rig.machine().screen().cursor_start, 0x06);
    EXPECT_EQ(run.rig.machine().screen().cursor_row, 24);
    EXPECT_EQ(showcase_reader::state().environment_segment, pc::memory_map::ENVIRONMENT_SEGMENT);
    EXPECT_EQ(showcase_reader::state().memory_kib, 640);
}

TEST(ShowcaseReader, MainMenuIgnoresOtherKeysAndOpensItsEntries) {
    RigOptions o;
    o.mono = true;
    ReaderRun run(o);
    run.go({F(1), F(1), F(1), F(1), F(6), F(10), PGUP, HOME, END, pc::testing::UP, F(2), F(3)});
    ASSERT_EQ(run.seen.size(), 13u);  // the last wait finds no key
    const Seen& menu = run.seen[4];
    EXPECT_NE(menu.row(4).find("Main Menu"), std::string::npos);
    EXPECT_EQ(menu.row(10).substr(9, 25), "<F1> : Table of Contents ");
    EXPECT_EQ(menu.row(10).substr(45, 21), "<F2> : Set RGB colors");
    EXPECT_EQ(menu.row(14).substr(9, 13), "<F5> : DEMOS ");
    for (size_t i = 5; i <= 10; ++i) EXPECT_EQ(run.seen[i].cells, menu.cells) << i;
    // F2 on mono: the colour panel refuses, one key, back to the menu.
    EXPECT_TRUE(shows_prompt(run.seen[10].row(23), PROMPT_ADVANCE_BACK));
    EXPECT_TRUE(shows_prompt(run.seen[11].row(23), PROMPT_NO_COLOUR));
    // F3 of the colour panel's refusal is any key: back to the menu.
    EXPECT_EQ(run.seen[12].cells, menu.cells);
}

TEST(ShowcaseReader, IgnoredMainMenuKeysCallNothingOnAColourScreen) {
    ReaderRun run;
    run.go({F(1), F(1), F(1), F(1), F(6), F(10), PGDN, HOME, ESC});
    // The six key reads in the main menu follow one another in the log
    // with nothing between them: no draw, not even a blanking.
    std::vector<size_t> reads;
    const auto lines = run.rig.trace_lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("int16", 0) == 0) reads.push_back(i);
    ASSERT_GE(reads.size(), 9u);
    for (size_t k = 5; k <= 8; ++k) EXPECT_EQ(reads[k], reads[k - 1] + 1) << k;
    EXPECT_NE(run.seen[9].row(4).find("Advertisers"), std::string::npos);
}

// A text of n numbered lines on drive C as TOCDX.TXT.
std::string numbered_lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text + "\x1A";
}

struct ViewerCase {
    int lines;
    uint16_t line_count;  // with the end fill
    std::vector<KeyPress> keys;
    std::vector<uint16_t> tops;  // top_line after each key
};

TEST(ShowcaseViewer, MovesByWholeWindowsWithinTheEndFill) {
    const ViewerCase cases[] = {
        {22, 22, {PGDN, END, PGUP, HOME}, {1, 1, 1, 1}},
        {23, 44, {PGDN, PGDN, PGUP, END, HOME, pc::testing::DOWN}, {23, 23, 1, 23, 1, 1}},
        {30, 44, {PGDN, PGDN, END, PGUP, PGUP, END, HOME}, {23, 23, 23, 1, 1, 23, 1}},
    };
    for (const ViewerCase& c : cases) {
        SCOPED_TRACE(c.lines);
        ReaderRun run;
        run.rig.drive_c.write("TOCDX.TXT", numbered_lines(c.lines));
        std::vector<KeyPress> keys = {F(1), F(1), F(1), F(1), F(1)};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        keys.push_back(ESC);
        std::vector<uint16_t> tops, total_lines, line_counts;
        run.rig.console.on_wait = [&](const pc::ScreenView&) {
            tops.push_back(showcase_reader::state().top_line);
            total_lines.push_back(showcase_reader::state().total_lines);
            line_counts.push_back(showcase_reader::state().line_count);
        };
        run.go(keys);
        // Waits 0..4 lead to the viewer; 5 shows the first page; the last
        // wait, back in the main menu, finds no key.
        ASSERT_EQ(tops.size(), 5 + 1 + c.keys.size() + 1);
        EXPECT_EQ(total_lines[5], c.lines);
        EXPECT_EQ(line_counts[5], c.line_count);
        EXPECT_EQ(tops[5], 1);
        for (size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(tops[6 + i], c.tops[i]) << i;
        // After Esc the window is back at line 1 and the menu complete.
        EXPECT_EQ(tops.back(), 1);
        EXPECT_NE(run.rig.row(4).find("Main Menu"), std::string::npos);
    }
}

TEST(ShowcaseViewer, LastWindowOfTwentyThreeLinesShowsOneLineAndBlanks) {
    ReaderRun run;
    run.rig.drive_c.write("INTRODX.TXT", numbered_lines(23));
    std::vector<Seen> seen;
    record_waits(run.rig, seen);
    run.go({F(1), F(1), F(1), F(1), F(3), PGDN, ESC});
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[5].row(0).substr(0, 7), "line 1 ");
    EXPECT_EQ(seen[5].row(21).substr(0, 8), "line 22 ");
    EXPECT_TRUE(shows_prompt(seen[5].row(23), PROMPT_VIEW_KEYS));
    EXPECT_EQ(seen[6].row(0).substr(0, 8), "line 23 ");
    for (int r = 1; r <= 21; ++r) EXPECT_EQ(seen[6].row(r), std::string(80, ' ')) << r;
}

}  // namespace
}  // namespace showcase_test
