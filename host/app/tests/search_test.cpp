// --search on a small issue: which lines of which files hold the words,
// numbered and written as --cat writes them; run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/app/tests/reader_command.h"
#include "machine/testing/scratch_dir.h"

namespace {

using host::testing::Result;
using host::testing::run;
using host::testing::slurp;
using pc::testing::ScratchDir;

Result run(const std::string& args) {
    return run(READER_BINARY, args);
}

// Three files the article reader's menus name, in menu order TOC.TXT,
// EDITOR.TXT, GRABBAG (the last on drive A only), in code page 437.
struct Issue {
    ScratchDir c, a;
    Issue() {
        c.write("TOC.TXT", "Contents\r\n\tSee Caf\x82 Society in EDITOR\r\n" +
                               std::string(80, 'x') + "needle\r\n\x1a" +
                               "hidden after the end\r\n");
        c.write("EDITOR.TXT",
                "Editor's notes\r\n\r\n   \r\nThe caf\x90 and the CAFE\r\nR\xA1o Negro \xEA\r\n"
                "last line, unfinished");
        a.write("GRABBAG", "grab bag of cafe tips\n");
    }
    std::string drives() const { return "--drive=C:" + c.path() + " --drive=A:" + a.path(); }
};

TEST(Search, HitsAndMissesOnASmallIssue) {
    const Issue issue;
    const struct {
        const char* words;
        int status;
        const char* out;
    } cases[] = {
        // Case and accents folded both ways, in menu order, drive A after C.
        {"cafe", 0,
         "TOC.TXT:2:         See Café Society in EDITOR\n"
         "EDITOR.TXT:4: The cafÉ and the CAFE\n"
         "GRABBAG:1: grab bag of cafe tips\n"},
        {"CAFÉ society", 0, "TOC.TXT:2:         See Café Society in EDITOR\n"},
        // Every word, in any order, anywhere in the line.
        {"editor society", 0, "TOC.TXT:2:         See Café Society in EDITOR\n"},
        {"rio", 0, "EDITOR.TXT:5: Río Negro Ω\n"},
        {"Ω negro", 0, "EDITOR.TXT:5: Río Negro Ω\n"},
        // Lines counted as --cat writes them: an 80-column line wraps, blank
        // lines count, an unfinished last line is a line.
        {"needle", 0, "TOC.TXT:4: needle\n"},
        {"unfinished", 0, "EDITOR.TXT:6: last line, unfinished\n"},
        {"  notes  ", 0, "EDITOR.TXT:1: Editor's notes\n"},
        // Misses: one word of two, text after Ctrl-Z, a character the code
        // page lacks, a word split by the wrap.
        {"cafe zebra", 1, ""},
        {"hidden", 1, ""},
        {"caf\xC3\xA3", 1, ""},
        {"xneedle", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const Result r = run(issue.drives() + " '--search=" + c.words + "'");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Search, MissingFilesAndBadWords) {
    const Issue issue;
    // Each file the menus name that neither drive holds: one line.
    Result r = run(issue.drives() + " --search=cafe");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("article_reader: --search: CPYRIGHT.TXT: not found\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("TOC.TXT"), std::string::npos);
    EXPECT_EQ(r.err.find("GRABBAG"), std::string::npos);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 30 - 3);

    // A file of the menus on no drive at all is a miss, not an error.
    ScratchDir empty;
    r = run("--drive=C:" + empty.path() + " --search=cafe");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");

    for (const char* bad : {"--search=", "'--search=  '", "--search", "--search=x --cat=TOC.TXT"}) {
        SCOPED_TRACE(bad);
        r = run(issue.drives() + " " + bad);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
