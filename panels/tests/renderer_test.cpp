// The frame, the panel texts, and the blanking bracket of draw.
#include <gtest/gtest.h>

#include "articles/testing/panel_rig.h"
#include "articles/testing/test_profiles.h"

namespace reader {
namespace {

struct Panels : ::testing::Test, testing::PanelRig {
    void start(bool mono = false) { PanelRig::start(testing::line_profile(), mono); }
};

// The outer frame is drawn after the prompt box, so its sides replace the box corners on row 22
// with plain vertical bars. redraw_prompt_box then writes the corners anew.
TEST_F(Panels, FrameCornersOnRow22AndThePromptBoxClosedAgain) {
    start();
    draw_with(DRAW_FULL_PANEL, 2, 0, 2);
    EXPECT_EQ(rig->ch(22, 0), 0xBA);
    EXPECT_EQ(rig->ch(22, 79), 0xBA);
    for (int c = 1; c < 79; ++c) ASSERT_EQ(rig->ch(22, c), 0xCD) << c;
    EXPECT_EQ(rig->ch(0, 0), 0xC9);
    EXPECT_EQ(rig->ch(24, 79), 0xBC);
    EXPECT_EQ(rig->ch(2, 20), 0xC9);
    EXPECT_EQ(rig->ch(6, 59), 0xBC);
    redraw_prompt_box(s);
    EXPECT_EQ(rig->ch(22, 0), 0xC9);
    EXPECT_EQ(rig->ch(22, 79), 0xBB);
    EXPECT_EQ(rig->ch(24, 0), 0xC8);
}

// DRAW_PANEL clears row 4 inside its box, rows 10 to 21 and row 23, so the frame and the logo from
// the full draw must stay as they were.
TEST_F(Panels, LogoAndTitleBoxSurviveDrawPanel) {
    start();
    draw_with(DRAW_FULL_PANEL, 2, 0, 2);
    const std::string logo_left = "\xDF\xDF\xDB\xDB\xDB", logo_right = "\xDB\xDB\xDB\xDF\xDF";
    EXPECT_EQ(rig->row(3).substr(22, 5), logo_left);
    EXPECT_EQ(rig->row(3).substr(53, 5), logo_right);
    EXPECT_EQ(rig->row(5).substr(22, 5), "\xDC\xDC\xDB\xDB\xDB");
    draw_with(DRAW_PANEL, 99, 99, 99);  // names nothing: areas cleared
    EXPECT_EQ(rig->row(3).substr(22, 5), logo_left);
    EXPECT_EQ(rig->row(4).substr(21, 38), std::string(38, ' '));
    EXPECT_EQ(rig->ch(4, 20), 0xBA);
    EXPECT_EQ(rig->row(23).substr(1, 78), std::string(78, ' '));
    EXPECT_EQ(rig->ch(2, 30), 0xCD);
}

TEST_F(Panels, PromptAndTextAttributes) {
    start();
    s.prompt_attr = 0x0C;
    s.text_attr = 0x1E;
    draw_with(DRAW_FULL_PANEL, 2, 0, 2);
    EXPECT_EQ(rig->attr(23, 1), 0x0C);
    EXPECT_EQ(rig->attr(23, 78), 0x0C);
    // Column 0 belongs to the frame and takes text_attr, although the prompt's cells beside it
    // take prompt_attr.
    EXPECT_EQ(rig->attr(23, 0), 0x1E);
    EXPECT_EQ(rig->attr(10, 9), 0x1E);
    EXPECT_EQ(rig->attr(12, 70), 0x1E);
    EXPECT_EQ(rig->row(23).substr(7, 5), "Press");
}

// The bracket depends on the adapter and viewer_active, not on the operation: 42 names nothing to
// draw and is bracketed all the same, while within the viewer even DRAW_PROMPT is not.
TEST_F(Panels, BlankingBracket) {
    struct Case {
        uint16_t op;
        uint8_t viewer_active;
        bool blanks;
    } cases[] = {
        {DRAW_PROMPT, 0, true},  {DRAW_PANEL, 0, true}, {SCROLL_FORWARD, 0, true}, {42, 0, true},
        {DRAW_PROMPT, 1, false}, {DRAW_PAGE, 1, false}, {SCROLL_BACK, 1, false},
    };
    for (const Case& c : cases) {
        start();
        s.viewer_active = c.viewer_active;
        s.draw_op = c.op;
        draw(s);
        auto lines = rig->trace_lines();
        bool wrote_mode = false;
        for (const std::string& l : lines) wrote_mode |= l.rfind("out 3d8", 0) == 0;
        EXPECT_EQ(wrote_mode, c.blanks) << "op " << c.op << " viewer " << int(c.viewer_active);
        if (c.blanks) {
            ASSERT_GE(lines.size(), 3u);
            // The trace must end with the blanking write and then the lighting one, so no port may
            // be touched after the display is lit.
            EXPECT_EQ(lines[lines.size() - 2], "out 3d8 25");
            EXPECT_EQ(lines.back(), "out 3d8 29");
        }
    }
}

// Without a colour adapter draw_bracketed skips both halves, so no traced line may begin with
// "out", whichever of these operations runs.
TEST_F(Panels, MonochromeNeverTouchesTheColourPorts) {
    start(true);
    for (uint16_t op = 0; op <= 9; ++op) draw_with(op, 2, 0, 2);
    for (const std::string& l : rig->trace_lines()) EXPECT_NE(l.rfind("out", 0), 0u) << l;
}

// These numbers find no operation in the profile, so perform does nothing; the bracket still runs,
// which is why the trace may hold its two mode writes and the reads of the retrace wait.
TEST_F(Panels, DemoRedrawsAndUnknownCodesDrawNothingInTheArticleReader) {
    start();
    draw_with(DRAW_FULL_PANEL, 2, 0, 2);
    const auto before = snapshot();
    for (uint16_t op : {uint16_t{8}, uint16_t{9}, uint16_t{10}, uint16_t{0xFFFF}}) {
        rig->clear_trace();
        draw_with(op, 2, 0, 2);
        EXPECT_EQ(snapshot(), before) << op;
        for (const std::string& l : rig->trace_lines())
            EXPECT_TRUE(l == "out 3d8 25" || l == "out 3d8 29" || l.rfind("in 3da", 0) == 0) << l;
    }
}

}  // namespace
}  // namespace reader
