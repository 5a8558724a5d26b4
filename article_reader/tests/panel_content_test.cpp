// The article reader's panels as the renderer draws them: body slots, runs
// of "~" and the masthead's row 1.
#include <gtest/gtest.h>

#include "article_reader/content.h"
#include "articles/testing/panel_rig.h"

namespace reader {
namespace {

struct Panels : ::testing::Test, testing::PanelRig {
    void start() { PanelRig::start(article_reader::PROFILE); }
};

TEST_F(Panels, BodySlotsAndRunsOfTildes) {
    start();
    draw_with(DRAW_FULL_PANEL, 6, 0, 7);  // three entries, one per row
    for (int row : {10, 12, 14})
        EXPECT_EQ(rig->row(row).substr(9, 6), "<F" + std::to_string((row - 8) / 2) + "> :");
    EXPECT_EQ(rig->row(11).substr(1, 78), std::string(78, ' '));
    draw_with(DRAW_PANEL, 2, 0, 2);  // the two-column main menu
    EXPECT_EQ(rig->row(10).substr(9, 23), "<F1> : Editor's Console");
    EXPECT_EQ(rig->row(10).substr(45, 21), "<F2> : Set RGB colors");
    EXPECT_EQ(rig->row(14).substr(45, 20), "<F6> : Languages    ");
    // "Because You Asked": row 15 stays empty.
    draw_with(DRAW_PANEL, 17, 0, 18);
    EXPECT_NE(rig->row(14).substr(12, 10), std::string(10, ' '));
    EXPECT_EQ(rig->row(15).substr(1, 78), std::string(78, ' '));
    EXPECT_NE(rig->row(16).substr(12, 10), std::string(10, ' '));
}

TEST_F(Panels, RowOneTextStaysThroughABodyThatNamesNothing) {
    start();
    draw_with(DRAW_FULL_PANEL, 0, 1, 0);  // the masthead puts two lines on row 1
    const std::string row1 = rig->row(1);
    EXPECT_NE(row1.substr(3, 7), std::string(7, ' '));
    draw_with(DRAW_PANEL, 0, 1, 99);
    EXPECT_EQ(rig->row(1), row1);
    for (int row = 10; row <= 21; ++row)
        EXPECT_EQ(rig->row(row).substr(1, 78), std::string(78, ' '));
}

}  // namespace
}  // namespace reader
