// Going to a line of an article with the reader's own keys: the screen a
// walk arrives at is the screen the same keys give typed ahead with --keys,
// and the line is in view.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "machine/testing/scratch_dir.h"

namespace {

using pc::testing::ScratchDir;

struct Result {
    int status;
    std::string out, err;
};

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Result run(const std::string& binary, const std::string& args) {
    ScratchDir scratch;
    const std::string out = scratch.file("out"), err = scratch.file("err");
    const int raw =
        std::system((binary + " " + args + " </dev/null >" + out + " 2>" + err).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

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

}  // namespace
