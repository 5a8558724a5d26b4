// The colour settings panel: its steps, wraps, and the monochrome refusal.
#include "panels/colour_settings.h"

#include <gtest/gtest.h>

#include "articles/testing/test_profiles.h"
#include "console/console.h"
#include "machine/testing/rig.h"
#include "panels/renderer.h"

namespace reader {
namespace {

using namespace pc::testing;

// Each start builds a new machine and state, so a test may start several times without carrying
// colours over.
struct ColourPanel : ::testing::Test {
    std::unique_ptr<Rig> rig;
    ProgramState s;
    void start(bool mono, std::vector<pc::KeyPress> keys) {
        RigOptions o;
        o.mono = mono;
        rig = std::make_unique<Rig>(o);
        init_program_state(s, rig->machine(), testing::line_profile());
        detect_adapter(s);
        s.title_index = 2;
        s.body_index = 2;
        s.draw_op = DRAW_FULL_PANEL;
        draw(s);
        // The keys are handed over and the trace cleared after the first draw, so the trace holds
        // only what colour_settings_panel does.
        rig->console.keys = std::move(keys);
        rig->clear_trace();
        rig->run([&](pc::Platform&) { colour_settings_panel(s); });
    }
    static std::vector<pc::KeyPress> times(pc::KeyPress k, int n) {
        std::vector<pc::KeyPress> v(static_cast<size_t>(n), k);
        // The last key ends the panel: times(F(1), 2) gives F1, F1, Esc.
        v.push_back(ESC);
        return v;
    }
};

// Foreground starts at 15, so one F1 wraps it to 0, two give 1 and sixteen return to 15. The
// background has only eight values, so eight F2 presses come round to 0; with one, text_attr is 1
// * 16 + 15 = 0x1F.
TEST_F(ColourPanel, StepsAndWraps) {
    struct Case {
        int key, presses;
        uint8_t fg, bg, prompt, border;
    } cases[] = {
        {1, 1, 0, 0, 0x0F, 0},   {1, 2, 1, 0, 0x0F, 0},  {1, 16, 15, 0, 0x0F, 0},
        {2, 1, 15, 1, 0x0F, 0},  {2, 8, 15, 0, 0x0F, 0}, {3, 1, 15, 0, 0x00, 0},
        {3, 16, 15, 0, 0x0F, 0}, {4, 3, 15, 0, 0x0F, 3}, {4, 16, 15, 0, 0x0F, 0},
    };
    for (const Case& c : cases) {
        start(false, times(F(c.key), c.presses));
        EXPECT_EQ(s.fg_colour, c.fg) << "F" << c.key << " x" << c.presses;
        EXPECT_EQ(s.bg_colour, c.bg);
        EXPECT_EQ(s.text_attr, c.bg * 16 + c.fg);
        EXPECT_EQ(s.prompt_attr, c.prompt);
        EXPECT_EQ(s.border_colour, c.border);
        EXPECT_EQ(rig->machine().border(), c.border);
        EXPECT_EQ(rig->attr(0, 0), s.text_attr) << "the whole panel is redrawn in the new colours";
        EXPECT_EQ(rig->row(4).substr(33, 14), "Set RGB Colors");
    }
}

TEST_F(ColourPanel, BlackOnBlackHidesTheFrameButNotThePrompt) {
    start(false, times(F(1), 1));
    EXPECT_EQ(rig->attr(0, 0), 0x00);
    EXPECT_EQ(rig->attr(10, 9), 0x00);
    // The prompt line has its own attribute, which F1 leaves alone.
    EXPECT_EQ(rig->attr(23, 7), 0x0F);
}

TEST_F(ColourPanel, BorderChangesBeforeTheRedraw) {
    start(false, times(F(4), 1));
    auto lines = rig->trace_lines();
    auto border = std::find(lines.begin(), lines.end(), "int10 0b colour=1");
    ASSERT_NE(border, lines.end());
    // The search starts at the border line, so a blanking write from an earlier draw does not
    // count.
    auto blank = std::find(border, lines.end(), "out 3d8 25");
    EXPECT_NE(blank, lines.end()) << "the redraw comes after the border change";
}

TEST_F(ColourPanel, KeysThatChangeNothingRedrawNothing) {
    start(false, {F(5), F(10), PGUP, PGDN, HOME, ENTER, {'x', 0x2D}, ESC});
    int mode_writes = 0;
    // rfind with position 0 matches only at the start of a line; a draw writes the mode port
    // twice, once to blank and once to light.
    for (const std::string& l : rig->trace_lines()) mode_writes += l.rfind("out 3d8", 0) == 0;
    EXPECT_EQ(mode_writes, 2) << "only the panel's own first draw";
    EXPECT_EQ(s.text_attr, 0x0F);
    EXPECT_EQ(rig->console.next, 8u);
}

TEST_F(ColourPanel, MonochromeIsRefusedWithABeepAndOneKey) {
    // The second F1 must stay unread: the first is spent on the refusal's wait, and no colour
    // changes.
    start(true, {F(1), F(1)});
    EXPECT_EQ(rig->console.beeps, 1);
    EXPECT_EQ(rig->console.next, 1u) << "one key ends the panel";
    EXPECT_EQ(s.text_attr, 0x07);
    EXPECT_EQ(s.fg_colour, 7);
    EXPECT_EQ(rig->row(23).substr(14, 24), "Color adapter not found!");
    EXPECT_EQ(rig->row(4).substr(33, 14), "Set RGB Colors");
}

}  // namespace
}  // namespace reader
