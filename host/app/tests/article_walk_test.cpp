// Going to a line of an article with the reader's own keys: the screen a
// walk arrives at is the screen the same keys give typed ahead with --keys,
// and the line is in view.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/app/tests/reader_command.h"
#include "machine/testing/scratch_dir.h"

namespace {

using host::testing::Result;
using host::testing::run;
using host::testing::slurp;
using pc::testing::ScratchDir;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The screen's rows without their trailing blanks.
std::vector<std::string> rows_of(const std::string& screen) {
    std::vector<std::string> rows = lines_of(screen);
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

// The keys the reader read, from its service log.
std::vector<std::string> keys_read(const std::string& trace) {
    std::vector<std::string> keys;
    for (const std::string& line : lines_of(slurp(trace)))
        if (line.rfind("int16 ", 0) == 0) keys.push_back(line);
    return keys;
}

struct Reader {
    const char* binary;
    std::string disk;
};
const Reader ARTICLE{READER_BINARY, "--drive=C:" READERS_DISKS_DIR "/article"};
const Reader SHOWCASE{SHOWCASE_BINARY, "--drive=C:" SHOWCASE_DISK_DIR};

TEST(ArticleWalk, ViewAtALineMovesTheViewerWithItsOwnKeys) {
    const struct {
        const Reader& reader;
        const char* file;
        int line;
        const char* keys;  // what the walk types
    } cases[] = {
        // The article reader: a page (half a window) at a time.
        {ARTICLE, "EDITOR.TXT", 1, ""},
        {ARTICLE, "EDITOR.TXT", 22, ""},
        {ARTICLE, "EDITOR.TXT", 23, "PgDn"},
        {ARTICLE, "EDITOR.TXT", 60, "PgDn PgDn PgDn PgDn"},
        // Past the end: as far as the viewer goes, the text's last lines.
        {ARTICLE, "EDITOR.TXT", 5000, "PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn"},
        // The showcase reader: whole windows.
        {SHOWCASE, "ADS.TXT", 22, ""},
        {SHOWCASE, "ADS.TXT", 23, "PgDn"},
        {SHOWCASE, "ADS.TXT", 70, "PgDn PgDn PgDn"},
        {SHOWCASE, "ADS.TXT", 900, "PgDn PgDn PgDn PgDn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ":" + std::to_string(c.line));
        ScratchDir traces;
        const std::string view = c.reader.disk + " --headless --view=" + c.file;
        const Result walked =
            run(c.reader.binary, view + " --line=" + std::to_string(c.line) +
                                     " --dump-text=- --trace=" + traces.file("walked"));
        const Result typed =
            run(c.reader.binary,
                view + " '--keys=" + c.keys + "' --dump-text=- --trace=" + traces.file("typed"));
        EXPECT_EQ(walked.status, 0) << walked.err;
        EXPECT_EQ(walked.out, typed.out);
        // The same keys read, one by one.
        EXPECT_EQ(keys_read(traces.file("walked")), keys_read(traces.file("typed")));
        // The line is on the screen (the text's rows, above the prompt box).
        const std::vector<std::string> text =
            lines_of(run(c.reader.binary, c.reader.disk + " --cat=" + c.file).out);
        const std::vector<std::string> rows = rows_of(walked.out);
        ASSERT_EQ(rows.size(), 25u);
        const size_t line = std::min<size_t>(static_cast<size_t>(c.line), text.size());
        EXPECT_NE(std::find(rows.begin(), rows.begin() + 22, text[line - 1]), rows.begin() + 22)
            << text[line - 1];
    }
    // --line is --view's.
    const Result alone = run(READER_BINARY, ARTICLE.disk + " --headless --line=3");
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--line goes with --view"), std::string::npos) << alone.err;
    EXPECT_EQ(run(READER_BINARY, ARTICLE.disk + " --view=TOC.TXT --line=0").status, 2);
}

// F11 in a headless walk: the search line takes the typed keys, Enter goes
// to the first hit of --search, F11 to the next; the reader reads only the
// keys of its menus and viewer, the same as typed ahead.
TEST(ArticleWalk, SearchKeyGoesToEachHitByTheMenus) {
    const std::string BICUBIC = "F11 b i c u b i c Enter";
    const std::string TO_TOC_49 = "Enter Enter Enter Enter F1 F1 PgDn PgDn PgDn";
    const struct {
        const Reader& reader;
        std::string keys;   // as the user types them
        std::string reads;  // what the reader reads
    } cases[] = {
        // TOC.TXT:49, EDITOR.TXT:44, FORT1.TXT:2 in turn.
        {ARTICLE, BICUBIC, TO_TOC_49},
        {ARTICLE, BICUBIC + " F11", TO_TOC_49 + " Esc F4 PgDn PgDn"},
        {ARTICLE, BICUBIC + " F11 F11", TO_TOC_49 + " Esc F4 PgDn PgDn Esc Esc F6 F6 F1"},
        // From the middle of the menus: up to the main menu's branch first.
        {ARTICLE, "Enter Enter Enter Enter F6 F1 " + BICUBIC,
         "Enter Enter Enter Enter F6 F1 Esc Esc F1 F1 PgDn PgDn PgDn"},
        // From the colour settings (Esc leaves them), and from the front
        // matter the main menu's Esc went back to.
        {ARTICLE, "Enter Enter Enter Enter F2 " + BICUBIC,
         "Enter Enter Enter Enter F2 Esc F1 F1 PgDn PgDn PgDn"},
        {ARTICLE, "Enter Enter Enter Enter F2 F1 F1 " + BICUBIC,
         "Enter Enter Enter Enter F2 F1 F1 Esc F1 F1 PgDn PgDn PgDn"},
        {ARTICLE, "Enter Enter Enter Enter Esc Esc " + BICUBIC,
         "Enter Enter Enter Enter Esc Esc Enter Enter F1 F1 PgDn PgDn PgDn"},
        // Capitals, a Backspace, two words.
        {ARTICLE, "F11 B I C U B I C Enter", TO_TOC_49},
        {ARTICLE, "F11 b i c x 08:0E u b i c Enter", TO_TOC_49},
        {ARTICLE, "F11 b i c u b i c Space s p l i n e Enter",
         "Enter Enter Enter Enter F1 F4 PgDn PgDn"},
        // Esc closes the line; the next keys are the reader's again.
        {ARTICLE, BICUBIC + " Esc Esc", TO_TOC_49 + " Esc"},
        {ARTICLE, "F11 z q z Enter Esc F1", "F1"},
        {ARTICLE, "F11 F1 F2 Esc", ""},
        // The showcase reader: INTRODX.TXT:48, then DEMO3.AD:15 on its demo's panel.
        {SHOWCASE, "F11 c o p r o c e s s o r Enter", "Enter Enter Enter Enter F3 PgDn PgDn"},
        {SHOWCASE, "F11 c o p r o c e s s o r Enter F11",
         "Enter Enter Enter Enter F3 PgDn PgDn Esc F5 F3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        ScratchDir traces;
        const std::string headless = c.reader.disk + " --headless --dump-text=- --trace=";
        const Result searched =
            run(c.reader.binary, headless + traces.file("searched") + " '--keys=" + c.keys + "'");
        const Result typed =
            run(c.reader.binary, headless + traces.file("typed") + " '--keys=" + c.reads + "'");
        EXPECT_EQ(searched.status, 0) << searched.err;
        EXPECT_EQ(searched.out, typed.out);
        EXPECT_EQ(keys_read(traces.file("searched")), keys_read(traces.file("typed")));
    }
}

}  // namespace
