// The viewer: the window's moves in both readers, the page copy, and what
// the viewer leaves behind.
#include "articles/viewer.h"

#include <gtest/gtest.h>

#include "articles/loader.h"
#include "articles/testing/test_profiles.h"
#include "console/console.h"
#include "machine/testing/rig.h"
#include "panels/renderer.h"

namespace reader {
namespace {

using namespace pc::testing;

constexpr NameRecord ARTICLE = {{0, 'A', 'R', 'T', 'I', 'C', 'L', 'E', ' ', 'T', 'X', 'T'}};

// The text carries its own line numbers from 1, so a row on the screen tells which line it shows.
// With n = 0 only the Ctrl-Z is left.
std::string numbered_lines(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out + "\x1a";
}

// The constructor runs the complete viewing, from the panel on screen to Esc, and the tests then
// look at what it left in tops, the state and the machine.
struct Viewing {
    Rig rig;
    ProgramState s;
    std::vector<uint16_t> tops;  // top_line at each key wait

    // The rig is built through a lambda because the choice of colour or mono has to be made before
    // the machine exists.
    Viewing(const ProgramProfile& profile, const std::string& file, std::vector<pc::KeyPress> keys,
            bool mono = false)
        : rig([&] {
              RigOptions o;
              o.mono = mono;
              return o;
          }()) {
        rig.drive_c.write("ARTICLE.TXT", file);
        init_program_state(s, rig.machine(), profile);
        detect_adapter(s);
        // A menu panel is on the screen first, as when a reader opens an article from it; the
        // viewer takes over the attributes it finds there.
        s.title_index = 2;
        s.body_index = 2;
        s.draw_op = DRAW_FULL_PANEL;
        draw(s);
        // Esc ends the viewing, so the keys of a test need not include it. With k keys there are k
        // + 1 waits.
        keys.push_back(ESC);
        rig.console.keys = keys;
        rig.console.on_wait = [this](const pc::ScreenView&) { tops.push_back(s.top_line); };
        rig.clear_trace();
        rig.run([&](pc::Platform&) { view_article(s, ARTICLE); });
        // Once this entry is gone, tops[i] is the top line after keys[i].
        tops.erase(tops.begin());  // the first wait shows the first page
    }
};

std::vector<pc::KeyPress> repeat(pc::KeyPress key, int n) {
    return std::vector<pc::KeyPress>(static_cast<size_t>(n), key);
}

// PgDn and PgUp move by 11 lines, plus and minus by 22, and End goes to 100 - 11 = 89. From 89 a
// PgDn would reach 100, past 99, and lands on 98 instead, so the last three lines stay in view.
// Going back counts from there: 98 - 11 = 87 and 98 - 22 = 76.
TEST(ArticleViewer, HundredLines) {
    struct Case {
        const char* what;
        std::vector<pc::KeyPress> keys;
        std::vector<uint16_t> tops;
    } cases[] = {
        {"PgDn", repeat(PGDN, 10), {12, 23, 34, 45, 56, 67, 78, 89, 98, 98}},
        {"plus", repeat(PLUS, 5), {23, 45, 67, 89, 98}},
        {"End, Home", {END, HOME}, {89, 1}},
        {"PgUp from 98", {PLUS, PLUS, PLUS, PLUS, PLUS, PGUP}, {23, 45, 67, 89, 98, 87}},
        {"minus from 98", {PLUS, PLUS, PLUS, PLUS, PLUS, MINUS}, {23, 45, 67, 89, 98, 76}},
        {"Up at line 1", {UP}, {1}},
    };
    for (const Case& c : cases) {
        Viewing v(testing::line_profile(), numbered_lines(100), c.keys);
        EXPECT_EQ(v.tops, c.tops) << c.what;
    }
}

TEST(ArticleViewer, LineByLineToTheEnd) {
    Viewing down(testing::line_profile(), numbered_lines(100), repeat(DOWN, 120));
    EXPECT_EQ(down.tops[96], 98);
    EXPECT_EQ(down.tops[119], 98) << "the Down arrow stops at 98";

    auto keys = repeat(DOWN, 87);
    for (pc::KeyPress k : {PGDN, DOWN, PGDN}) keys.push_back(k);
    Viewing from_88(testing::line_profile(), numbered_lines(100), keys);
    EXPECT_EQ(from_88.tops[86], 88);
    EXPECT_EQ(from_88.tops[87], 99) << "PgDn from 88";
    EXPECT_EQ(from_88.tops[88], 99) << "Down at 99 does nothing";
    EXPECT_EQ(from_88.tops[89], 98) << "PgDn from 99 goes one line back";
}

TEST(ArticleViewer, ShortArticles) {
    for (int total : {0, 1, 2}) {
        Viewing v(testing::line_profile(), numbered_lines(total), {PGDN, PLUS, DOWN, END});
        EXPECT_EQ(v.tops, (std::vector<uint16_t>{1, 1, 1, 1})) << total;
    }
    Viewing eleven(testing::line_profile(), numbered_lines(11), {END, PGDN, END});
    EXPECT_EQ(eleven.tops, (std::vector<uint16_t>{1, 9, 1}));
    Viewing twelve(testing::line_profile(), numbered_lines(12), {END});
    EXPECT_EQ(twelve.tops[0], 1);
    Viewing thirteen(testing::line_profile(), numbered_lines(13), {END});
    EXPECT_EQ(thirteen.tops[0], 2);
}

// The top is always a window's first line: 1, 23, 45, 67 or 89. 100 lines fill four windows and
// begin a fifth at 89, where End goes and PgDn stops. With exactly 22 lines there is no second
// window, with 23 there is.
TEST(ShowcaseViewer, WholeWindows) {
    struct Case {
        int total;
        std::vector<pc::KeyPress> keys;
        std::vector<uint16_t> tops;
    } cases[] = {
        {30, {PGDN, PGDN, END, PGUP}, {23, 23, 23, 1}},
        {22, {PGDN, END}, {1, 1}},
        {23, {PGDN, END}, {23, 23}},
        {0, {PGDN, END, HOME}, {1, 1, 1}},
        {100, {END, PGUP, HOME, PGDN, PGDN, PGDN, PGDN, PGDN}, {89, 67, 1, 23, 45, 67, 89, 89}},
    };
    for (const Case& c : cases) {
        Viewing v(testing::page_profile(), numbered_lines(c.total), c.keys);
        EXPECT_EQ(v.tops, c.tops) << c.total;
    }
    // Arrows, plus and minus mean nothing here.
    Viewing v(testing::page_profile(), numbered_lines(100), {DOWN, PLUS, MINUS, UP});
    // These keys are read and waited for like the others, so there is an entry for each, with the
    // top unchanged.
    EXPECT_EQ(v.tops, (std::vector<uint16_t>{1, 1, 1, 1}));
}

// The word goes in before the Ctrl-Z and has no line end. The loader counts 22 lines and adds no
// fill, so there is no second window to page to.
TEST(ShowcaseViewer, AnUnfinishedLineAfter22IsNeverShown) {
    std::string file = numbered_lines(22);
    file.insert(file.size() - 1, "last");
    Viewing v(testing::page_profile(), file, {PGDN, END});
    EXPECT_EQ(v.tops, (std::vector<uint16_t>{1, 1}));
}

TEST(Viewer, PageAndPromptBox) {
    Viewing v(testing::line_profile(), numbered_lines(100), {});
    // After Esc: cleared and framed, window and loader reset.
    EXPECT_EQ(v.s.viewer_active, 0);
    EXPECT_EQ(v.s.top_line, 1);
    EXPECT_EQ(v.s.write_pos, 0);
    EXPECT_EQ(v.s.scroll_step, 11);
    // The upper left corner of the double frame in code page 437.
    EXPECT_EQ(v.rig.ch(0, 0), 0xC9);
    EXPECT_EQ(v.rig.row(10).substr(1, 78), std::string(78, ' '));
}

// Whether a key caused a redraw shows only at the next read: port reads logged between two int16
// lines belong to the earlier key. The four keys and the closing Esc give five entries, the first
// for the page shown at the start.
TEST(Viewer, EveryHandledKeyRedrawsAndOthersDoNot) {
    Viewing v(testing::line_profile(), numbered_lines(100), {PGUP, F(5), {'x', 0x2D}, HOME});
    // A page copy shows in the log as reads of the status port between key reads.
    std::vector<bool> copied;
    bool reads = false;
    for (const std::string& line : v.rig.trace_lines()) {
        if (line.rfind("in 3da", 0) == 0) reads = true;
        if (line.rfind("int16", 0) == 0) {
            copied.push_back(reads);
            reads = false;
        }
    }
    // The first page; PgUp at line 1 redraws; F5 and x draw nothing; Home redraws.
    EXPECT_EQ(copied, (std::vector<bool>{true, true, false, false, true}));
}

// The checks sit in the wait callback because the page is on the screen only while the viewer
// waits; after Esc it is cleared. Rows 0 to 21 hold the 22 text lines and the prompt box begins at
// row 22.
TEST(Viewer, PageTakesTheAttributesOnScreenAndLeavesRows22To24) {
    for (bool mono : {false, true}) {
        Rig rig([&] {
            RigOptions o;
            o.mono = mono;
            return o;
        }());
        rig.drive_c.write("ARTICLE.TXT", numbered_lines(40));
        ProgramState s;
        init_program_state(s, rig.machine(), testing::line_profile());
        detect_adapter(s);
        s.text_attr = 0x1E;
        s.draw_op = DRAW_FRAME;
        draw(s);
        std::string rows_22_to_24;
        rig.console.keys = {ESC};
        rig.console.on_wait = [&](const pc::ScreenView&) {
            EXPECT_EQ(rig.row(0).substr(0, 7), "line 1 ");
            EXPECT_EQ(rig.row(21).substr(0, 8), "line 22 ");
            EXPECT_EQ(rig.attr(5, 40), 0x1E);
            EXPECT_EQ(rig.ch(22, 0), 0xC9);
            EXPECT_EQ(rig.row(23).substr(6, 6), "Press:");
            // The mono copy is plain: no port is read.
            for (const std::string& l : rig.trace_lines())
                EXPECT_FALSE(mono && l.rfind("in 3da", 0) == 0);
        };
        rig.run([&](pc::Platform&) { view_article(s, ARTICLE); });
    }
}

// The file is on neither drive, so both keys answer the loader's two prompts and the viewer
// returns before it shows a page.
TEST(Viewer, NotFoundReturnsWithoutThePromptBox) {
    Rig rig;
    ProgramState s;
    init_program_state(s, rig.machine(), testing::line_profile());
    detect_adapter(s);
    s.title_index = 2;
    s.body_index = 2;
    s.draw_op = DRAW_FULL_PANEL;
    draw(s);
    rig.console.keys = {F(1), F(1)};
    rig.run([&](pc::Platform&) { view_article(s, ARTICLE); });
    EXPECT_EQ(s.load_status, LOAD_NOT_FOUND);
    // 0xBA is the side of the panel's frame; a prompt box would have put its corner 0xC9 here.
    EXPECT_EQ(rig.ch(22, 0), 0xBA) << "the prompt box was not redrawn";
    EXPECT_EQ(rig.row(23).substr(20, 43), "File not found!   Press any key to continue");
    EXPECT_EQ(rig.console.beeps, 2);
}

// The file itself has only some 2700 bytes, but its 900 lines need 72000 in the image: the size
// that counts is the one after conversion.
TEST(Viewer, TooLargeIsToldWithABeep) {
    Rig rig;
    std::string big;
    for (int i = 0; i < 900; ++i) big += "x\r\n";
    rig.drive_c.write("ARTICLE.TXT", big + "\x1a");
    ProgramState s;
    init_program_state(s, rig.machine(), testing::line_profile());
    detect_adapter(s);
    std::vector<std::string> prompts;
    rig.console.keys = {F(1)};
    rig.console.on_wait = [&](const pc::ScreenView&) { prompts.push_back(rig.row(23)); };
    rig.run([&](pc::Platform&) { view_article(s, ARTICLE); });
    // Stops the test when there was no prompt, because the next line reads the first one.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].substr(20, 39), "File too large. Press a key to continue");
    EXPECT_EQ(rig.console.beeps, 1);
    EXPECT_EQ(s.load_status, LOAD_TOO_LARGE);
    // The reset empties the image but leaves load_status, so a caller can still see why no article
    // was shown.
    EXPECT_EQ(s.write_pos, 0) << "the loader is reset";
}

}  // namespace
}  // namespace reader
