// The article reader's panel chain, menus and exit, run on the simulated PC.
#include "article_reader/article_reader.h"

#include <gtest/gtest.h>

#include "machine/testing/rig.h"

namespace article_reader {
namespace {

using namespace pc::testing;

// A string of blanks gives an empty string: find_last_not_of returns npos, and npos + 1 wraps to
// 0, so the first erase removes everything.
std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

// Runs the reader with the keys and keeps the title (row 4) at each key wait.
struct ReaderRun {
    std::unique_ptr<Rig> rig;
    std::vector<std::string> titles;
    bool exited = false;
    // The whole run takes place inside the constructor, so the titles are complete when it
    // returns. The callback keeps a pointer to this object and must be set before the run starts.
    ReaderRun(std::vector<pc::KeyPress> keys, bool mono = false) {
        RigOptions o;
        o.mono = mono;
        rig = std::make_unique<Rig>(o);
        rig->console.keys = std::move(keys);
        rig->console.on_wait = [this](const pc::ScreenView&) {
            // Columns 21 to 58 hold the centred title without the frame at the edges.
            titles.push_back(trimmed(rig->row(4).substr(21, 38)));
        };
        exited = rig->run(run);
    }
};

const pc::KeyPress A{'a', 0x1E};
// From the title panel to the main menu.
const std::vector<pc::KeyPress> TO_MAIN = {A, ENTER, PGDN, F(1)};

// Takes a by value, so a shared constant such as TO_MAIN is copied and stays unchanged.
std::vector<pc::KeyPress> operator+(std::vector<pc::KeyPress> a,
                                    const std::vector<pc::KeyPress>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ArticleReader, EscOnTheTitlePanelReturnsToDosWithTheScreenCleared) {
    ReaderRun r({ESC});
    EXPECT_TRUE(r.exited);
    // The loop covers all 25 rows, so leftovers of the frame or the prompt line would show.
    for (int row = 0; row < 25; ++row) EXPECT_EQ(r.rig->row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(r.rig->attr(12, 40), 0x0F);
    auto lines = r.rig->trace_lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "exit");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "int10 01 start=06 end=07"), 1);
    // Searching from the restore onwards checks the order of the steps as well as their presence.
    auto restore = std::find(lines.begin(), lines.end(), "int10 01 start=06 end=07");
    EXPECT_EQ(std::count(restore, lines.end(), "out 3d8 25"), 1) << "cleared after the restore";
    pc::ScreenView view = r.rig->machine().screen();
    EXPECT_EQ(view.cursor_row, 24);
    EXPECT_EQ(view.cursor_column, 0);
    EXPECT_EQ(view.cursor_start, 0x06);
}

// Four keys lead forward to the main menu, four Esc lead back, and the fifth Esc leaves the
// program. That makes nine waits for nine keys, with no wait after the last.
TEST(ArticleReader, FrontMatterChainBothWays) {
    ReaderRun r({A, ENTER, PGDN, F(1), ESC, ESC, ESC, ESC, ESC});
    const std::vector<std::string> titles = {
        "BRAMBLECOURIER", "Because You Asked", "Highlights",        "Sponsors",      "Main Menu",
        "Sponsors",       "Highlights",        "Because You Asked", "BRAMBLECOURIER"};
    EXPECT_EQ(r.titles, titles);
    EXPECT_TRUE(r.exited);
}

// Three keys give four waits, because the callback also runs for the wait that finds no key left.
// The waits fall on the title panel, the next panel, the title panel again and the next one again.
TEST(ArticleReader, TitlePanelBlanksRow1AndComesBackWithItsMasthead) {
    std::vector<std::string> row1;
    RigOptions o;
    Rig rig(o);
    rig.console.keys = {A, ESC, A};
    rig.console.on_wait = [&](const pc::ScreenView&) { row1.push_back(rig.row(1)); };
    rig.run(run);
    ASSERT_EQ(row1.size(), 4u);
    EXPECT_NE(trimmed(row1[0].substr(1, 78)), "") << "the masthead's label and date";
    EXPECT_EQ(row1[1].substr(1, 78), std::string(78, ' ')) << "blanked on leaving";
    EXPECT_EQ(row1[1][0], '\xBA');
    EXPECT_EQ(row1[2], row1[0]) << "drawn again on coming back";
    EXPECT_EQ(row1[3], row1[1]);
}

TEST(ArticleReader, EveryMenuAndSubMenu) {
    struct Case {
        std::vector<pc::KeyPress> keys;
        const char* title;
    } cases[] = {
        {{F(1)}, "Editor's Console"},  {{F(3)}, "Personal Computer Age"},
        {{F(4)}, "Operating Systems"}, {{F(5)}, "Hardware"},
        {{F(6)}, "Languages"},         {{F(6), F(1)}, "Ada"},
        {{F(6), F(2)}, "Assembly"},    {{F(6), F(3)}, "BASIC"},
        {{F(6), F(4)}, "C"},           {{F(6), F(5)}, "FORTH"},
        {{F(6), F(6)}, "FORTRAN"},     {{F(6), F(7)}, "LISP"},
        {{F(6), F(8)}, "Pascal"},      {{F(2)}, "Set RGB Colors"},
    };
    for (const Case& c : cases) {
        ReaderRun r(TO_MAIN + c.keys + std::vector<pc::KeyPress>{ESC});
        ASSERT_GE(r.titles.size(), 2u);
        // The last title belongs to the wait after Esc, so the one before it is the panel under
        // test.
        EXPECT_EQ(r.titles[r.titles.size() - 2], c.title);
        // Esc goes back to the panel that opened it.
        EXPECT_EQ(r.titles.back(), c.keys.size() == 2 ? "Languages" : "Main Menu") << c.title;
    }
}

// The ignored keys contain no Esc, so the program is still in the menu when the keys run out and
// the final screen can be compared with the earlier one.
TEST(ArticleReader, KeysAMenuIgnoresRedrawNothing) {
    struct Case {
        const char* what;
        std::vector<pc::KeyPress> to_menu, ignored;
    } cases[] = {
        {"main menu", TO_MAIN, {F(7), F(8), F(9), F(10), PGDN, HOME, A, ENTER, PLUS}},
        {"Languages", TO_MAIN + std::vector<pc::KeyPress>{F(6)}, {F(9), F(10), UP, END}},
        {"Hardware (one entry)",
         TO_MAIN + std::vector<pc::KeyPress>{F(5)},
         {F(2), F(3), F(10), PGUP, MINUS}},
        {"FORTRAN (two entries)", TO_MAIN + std::vector<pc::KeyPress>{F(6), F(6)}, {F(3), F(9)}},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::vector<uint8_t> before;
        std::vector<std::string> log_before;
        rig.console.keys = c.to_menu + c.ignored;
        size_t waits = 0;
        rig.console.on_wait = [&](const pc::ScreenView&) {
            // The first wait comes before any key is used, so the menu is reached at wait number
            // keys + 1: the four keys of TO_MAIN put the main menu at wait 5.
            if (++waits == c.to_menu.size() + 1) {
                // 4000 bytes are 80 x 25 cells with a character and an attribute byte each, so a
                // change of colour alone would be noticed too.
                before.assign(rig.cells(), rig.cells() + 4000);
                log_before = rig.trace_lines();
            }
        };
        rig.run(run);
        EXPECT_EQ(std::vector<uint8_t>(rig.cells(), rig.cells() + 4000), before) << c.what;
        auto after = rig.trace_lines();
        // Redrawing the same picture would pass the comparison of the cells. The log rules that
        // out: after the snapshot only keyboard calls, int16, may appear.
        for (size_t i = log_before.size(); i < after.size(); ++i)
            EXPECT_EQ(after[i].rfind("int16", 0), 0u) << c.what << ": " << after[i];
    }
}

TEST(ArticleReader, MonochromeRunNeverTouchesTheColourPorts) {
    Rig rig([] {
        RigOptions o;
        o.mono = true;
        return o;
    }());
    // The file must exist, as a missing article beeps too and would spoil the beep count below.
    // \x1a is the DOS end-of-text mark.
    rig.drive_c.write("TOC.TXT", "Contents\r\n\x1a");
    rig.console.keys = TO_MAIN + std::vector<pc::KeyPress>{F(1), F(1), PGDN, ESC, ESC, F(2),
                                                           F(1), ESC,  ESC,  ESC, ESC, ESC};
    EXPECT_TRUE(rig.run(run));
    for (const std::string& l : rig.trace_lines()) {
        // rfind with position 0 tests only the start of the line, so this rejects port writes of
        // any kind and, in the next check, reads from ports 3d0 upwards.
        EXPECT_NE(l.rfind("out", 0), 0u) << l;
        EXPECT_NE(l.rfind("in 3d", 0), 0u) << l;
    }
    EXPECT_EQ(rig.console.beeps, 1) << "the colour panel's refusal";
}

// No files are written to the drives, so the opens fail with ff. The logged name is enough to show
// which record the key chose, including its blanks: F10 in the Editor's Console must ask for
// "GRABBAG    ".
TEST(ArticleReader, ArticleEntriesOpenTheirFiles) {
    struct Case {
        std::vector<pc::KeyPress> keys;
        const char* name;
    } cases[] = {
        {{F(1), F(10)}, "GRABBAG    "},      {{F(1), F(1)}, "TOC     TXT"},
        {{F(4), F(2)}, "LIST1   DOS"},       {{F(6), F(4), F(2)}, "LIST1   C  "},
        {{F(6), F(1), F(3)}, "LIST2   ADA"}, {{F(5), F(1)}, "HARD1   TXT"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.console.keys = TO_MAIN + c.keys;
        rig.run(run);
        const std::string open = std::string("int21 0f drive=0 name=\"") + c.name + "\" -> ff";
        auto lines = rig.trace_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), open), lines.end()) << c.name;
    }
}

TEST(ArticleReader, AfterAMissingArticleTheSubMenuIsRedrawn) {
    Rig rig;
    // Two further keys are needed because a missing file stops twice: once to offer drive A and
    // once to report that the file is not there either. The two expected beeps go with these
    // stops.
    rig.console.keys = TO_MAIN + std::vector<pc::KeyPress>{F(5), F(1), A, A};
    rig.run(run);
    EXPECT_EQ(trimmed(rig.row(4).substr(21, 38)), "Hardware");
    // The prompt starts at column 7 of row 23, and its first part is 32 characters long. Finding
    // it shows that the error message was replaced.
    EXPECT_EQ(rig.row(23).substr(7, 32), "Press a function key to advance;");
    EXPECT_EQ(rig.console.beeps, 2);
}

TEST(ArticleReader, ViewingAndLeavingAnArticle) {
    Rig rig;
    std::string text;
    // Fifty lines are more than the 25 rows of the screen, so there is text left for PgDn to show.
    for (int i = 1; i <= 50; ++i) text += "Line " + std::to_string(i) + "\r\n";
    rig.drive_c.write("HARD1.TXT", text + "\x1a");
    std::vector<std::string> first_rows;
    rig.console.keys = TO_MAIN + std::vector<pc::KeyPress>{F(5), F(1), PGDN, ESC};
    rig.console.on_wait = [&](const pc::ScreenView&) { first_rows.push_back(trimmed(rig.row(0))); };
    rig.run(run);
    // Guards the indexes below. Waits 0 to 4 lead to the main menu and wait 5 is the Hardware
    // panel, so the article appears at 6 and its next page at 7.
    ASSERT_GE(first_rows.size(), 8u);
    EXPECT_EQ(first_rows[6], "Line 1");
    EXPECT_EQ(first_rows[7], "Line 12");
    // Back on the sub-menu, drawn over a fresh frame.
    EXPECT_EQ(rig.ch(0, 0), 0xC9);
    // The corner character 0xC9 checked above stands where the article had its first text row, so
    // the frame was drawn again together with this title.
    EXPECT_EQ(trimmed(rig.row(4).substr(21, 38)), "Hardware");
}

}  // namespace
}  // namespace article_reader
