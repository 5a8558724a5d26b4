// The loader: conversion into 80-column lines, end fills, capacity, the end
// of a file without a Ctrl-Z, and the drive-A dialogue.
#include "articles/loader.h"

#include <gtest/gtest.h>

#include "articles/testing/test_profiles.h"
#include "console/console.h"
#include "machine/testing/rig.h"

namespace reader {
namespace {

using namespace pc::testing;

// An FCB name: drive byte 0 for the default drive, then eight characters of name padded with a
// blank, then three of extension without a dot.
constexpr NameRecord ARTICLE = {{0, 'A', 'R', 'T', 'I', 'C', 'L', 'E', ' ', 'T', 'X', 'T'}};

// Keeps the machine alive together with the state, because text_buffer points into the machine's
// memory and the tests read it after the load.
struct Loaded {
    std::unique_ptr<Rig> rig = std::make_unique<Rig>();
    ProgramState s;
    // Positions at or past write_pos come out as '?', so a test that expects blanks also proves
    // that the loader stored them.
    std::string line(int n) {  // line n of the image, from 1
        std::string out;
        for (int i = 0; i < 80; ++i) {
            int p = (n - 1) * 80 + i;
            out += p < s.write_pos ? static_cast<char>(s.text_buffer[p]) : '?';
        }
        return out;
    }
};

// Runs one whole load of the file from the default drive. The state must be set up for the machine
// and the loader reset before the load starts.
std::unique_ptr<Loaded> load(const std::string& file,
                             const ProgramProfile& profile = testing::line_profile()) {
    auto l = std::make_unique<Loaded>();
    l->rig->drive_c.write("ARTICLE.TXT", file);
    init_program_state(l->s, l->rig->machine(), profile);
    detect_adapter(l->s);
    reset_loader(l->s);
    // From here the log holds only what the load itself does, which lets a test count opens and
    // closes.
    l->rig->clear_trace();
    l->rig->run([&](pc::Platform&) { load_with_fallback(l->s, ARTICLE); });
    return l;
}

// Each line is 20 characters plus CR LF, so lines(3) is 66 bytes and ends inside the first 80-byte
// record.
std::string lines(int n, char fill = 'x') {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(20, fill) + "\r\n";
    return out;
}

// total_lines counts the lines the text completes, while line_count also takes in the end fill of
// 25 blank lines. For 100 characters the text completes 1 line and reaches column 20; the fill
// makes line_count 26 and leaves the column at 20, so write_pos is 26 * 80 + 20 = 2100.
TEST(Loader, Conversion) {
    struct Case {
        const char* what;
        std::string file;
        uint16_t total_lines, line_count, column;
        std::vector<std::pair<int, std::string>> expect;  // (line, its first characters)
    } cases[] = {
        {"80 characters then CR LF",
         std::string(80, 'a') + "\r\n\x1a",
         2,
         27,
         0,
         {{1, std::string(80, 'a')}, {2, std::string(80, ' ')}}},
        {"CR alone ends no line", "abc\rdef\r\x1a", 0, 25, 6, {{1, "abcdef  "}}},
        {"100 characters",
         std::string(100, 'b') + "\x1a",
         1,
         26,
         20,
         {{1, std::string(80, 'b')}, {2, std::string(20, 'b') + "  "}}},
        {"tab at column 0", "\tX\r\n\x1a", 1, 26, 0, {{1, "        X "}}},
        {"tab at column 5", "abcde\tX\r\n\x1a", 1, 26, 0, {{1, "abcde   X "}}},
        {"tab at column 72",
         std::string(72, 'c') + "\tX\r\n\x1a",
         2,
         27,
         0,
         {{1, std::string(72, 'c') + "        "}, {2, "X "}}},
        {"tab at column 75",
         std::string(75, 'd') + "\tX\x1a",
         1,
         26,
         1,
         {{1, std::string(75, 'd') + "     "}, {2, "X "}}},
        {"only a Ctrl-Z", "\x1a", 0, 25, 0, {{1, std::string(80, ' ')}}},
        {"10 lines, 3 characters, Ctrl-Z",
         lines(10) + "abc\x1a",
         10,
         35,
         3,
         {{10, std::string(20, 'x') + " "}, {11, "abc" + std::string(77, ' ')}, {12, "    "}}},
        {"bytes after the Ctrl-Z", "ab\x1a" + lines(30) + "\x1a", 0, 25, 2, {{1, "ab  "}}},
        {"control bytes and 80h..FFh stored as they are",
         std::string("\x01\x00\x7f\xdb\xff\x1a", 6),
         0,
         25,
         5,
         {{1, std::string("\x01\x00\x7f\xdb\xff ", 6)}}},
        // A file without a Ctrl-Z ends where the file ends, as at a Ctrl-Z.
        {"no Ctrl-Z, ends in a line end", lines(3), 3, 28, 0, {{3, std::string(20, 'x') + " "}}},
        {"no Ctrl-Z, last line unfinished", lines(3) + "tail", 3, 28, 4, {{4, "tail  "}}},
        {"no Ctrl-Z, whole records", std::string(160, 'e'), 2, 27, 0, {{2, std::string(80, 'e')}}},
        {"empty file", "", 0, 25, 0, {{1, std::string(80, ' ')}}},
    };
    for (const Case& c : cases) {
        auto l = load(c.file);
        const ProgramState& s = l->s;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.load_status, LOAD_OK);
        EXPECT_EQ(s.eof_seen, 1);
        EXPECT_EQ(s.total_lines, c.total_lines);
        EXPECT_EQ(s.line_count, c.line_count);
        EXPECT_EQ(s.column, c.column);
        // The position follows from line and column, before and after the fill. Conversion and
        // fill must advance all three together.
        EXPECT_EQ(s.write_pos, s.line_count * 80 + s.column);
        for (const auto& [n, start] : c.expect)
            EXPECT_EQ(l->line(n).substr(0, start.size()), start);
    }
}

TEST(Loader, EndFillOfTheShowcaseReaderCompletesAWindow) {
    struct Case {
        std::string file;
        uint16_t total_lines, line_count, column;
    } cases[] = {
        {"\x1a", 0, 0, 0},
        {lines(22) + "\x1a", 22, 22, 0},
        {lines(23) + "\x1a", 23, 44, 0},
        {lines(30) + "\x1a", 30, 44, 0},
        // Inside a line: the fill counts from line_count and spills over.
        {lines(21) + "abc\x1a", 21, 22, 3},
        {lines(22) + "abc\x1a", 22, 22, 3},
    };
    for (const Case& c : cases) {
        auto l = load(c.file, testing::page_profile());
        EXPECT_EQ(l->s.load_status, LOAD_OK);
        EXPECT_EQ(l->s.total_lines, c.total_lines);
        EXPECT_EQ(l->s.line_count, c.line_count) << c.total_lines;
        EXPECT_EQ(l->s.column, c.column);
        EXPECT_EQ(l->s.write_pos, l->s.line_count * 80 + l->s.column);
    }
}

// The limit is 65535 bytes and the end fill has to fit as well. With a screen of blanks, 794 + 25
// = 819 lines take 65520 bytes, and one line more would need 65600. With whole windows, 814 lines
// are exactly 37 windows, 65120 bytes without any fill, but 815 would be filled up to 836 lines,
// 66880 bytes.
TEST(Loader, Capacity) {
    struct Case {
        const ProgramProfile* profile;
        int lines;
        LoadStatus status;
        uint16_t write_pos;
    } cases[] = {
        {&testing::line_profile(), 794, LOAD_OK, 65520},
        {&testing::line_profile(), 795, LOAD_TOO_LARGE, 65535},
        {&testing::page_profile(), 814, LOAD_OK, 65120},
        {&testing::page_profile(), 815, LOAD_TOO_LARGE, 65535},
        {&testing::line_profile(), 2000, LOAD_TOO_LARGE, 65535},
    };
    for (const Case& c : cases) {
        auto l = load(lines(c.lines) + "\x1a", *c.profile);
        EXPECT_EQ(l->s.load_status, c.status) << c.lines;
        EXPECT_EQ(l->s.write_pos, c.write_pos) << c.lines;
        // Holds for a load that broke off too: 65535 is 819 * 80 + 15, so the image stops inside a
        // line.
        EXPECT_EQ(l->s.write_pos, l->s.line_count * 80 + l->s.column);
        // Nothing was stored at or past the limit: the byte after it is the
        // machine's untouched memory.
        EXPECT_EQ(l->s.text_buffer[65535], 0) << c.lines;
    }
}

// The second file makes 900 lines, 72000 bytes of image, so the load breaks off before the end of
// the file. It must close the file on that path as well.
TEST(Loader, EveryFileOpenedIsClosed) {
    for (const std::string& file : {std::string("ab\x1a"), lines(900)}) {
        auto l = load(file);
        int opens = 0, closes = 0;
        for (const std::string& line : l->rig->trace_lines()) {
            // An open is logged with drive, name and result after the call number, so only the
            // start is compared; a close is logged as the bare call.
            opens += line.rfind("int21 0f", 0) == 0;
            closes += line == "int21 10";
        }
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(closes, 1);
    }
}

// The DOS calls, prompts (row 23 at each key wait) and beeps of a load.
struct Dialogue {
    std::vector<std::string> calls, prompts;
    int beeps;
    LoadStatus status;
    // The loader's attempt counter after the load: 2 when the article reader finds the file on
    // drive A, 3 when it finds it nowhere.
    uint8_t attempt;
};

// The file is never on the default drive, so the first open fails in each dialogue and on_a
// decides how the second look ends.
Dialogue dialogue(const ProgramProfile& profile, bool on_a) {
    Rig rig;
    if (on_a) rig.drive_a.write("ARTICLE.TXT", "on drive A\r\n\x1a");
    ProgramState s;
    init_program_state(s, rig.machine(), profile);
    detect_adapter(s);
    reset_loader(s);
    Dialogue d;
    // Two keys are enough for the longest dialogue, which waits after the first failure and again
    // after the second. When drive A has the file, one key stays unread.
    rig.console.keys = {F(3), F(3)};
    rig.console.on_wait = [&](const pc::ScreenView&) {
        // Columns 0 and 79 are left out and the blanks around the text cut off, which makes the
        // prompt comparable whatever column it is centred at. A prompt must be on the row at each
        // wait, or substr has no character to start from.
        std::string row = rig.row(23).substr(1, 78);
        row.erase(row.find_last_not_of(' ') + 1);
        d.prompts.push_back(row.substr(row.find_first_not_of(' ')));
    };
    rig.clear_trace();
    rig.run([&](pc::Platform&) { load_with_fallback(s, ARTICLE); });
    std::string retrieving_seen;
    for (const std::string& line : rig.trace_lines())
        if (line.rfind("int21", 0) == 0 || line.rfind("int16", 0) == 0) d.calls.push_back(line);
    d.beeps = rig.console.beeps;
    d.status = s.load_status;
    d.attempt = s.attempt;
    return d;
}

// Drive 0 is the default drive and 1 is drive A. An FCB open answers 00 when the file is found and
// ff when it is not.
const std::string OPEN_C = "int21 0f drive=0 name=\"ARTICLE TXT\" -> ff";
const std::string OPEN_A_FOUND = "int21 0f drive=1 name=\"ARTICLE TXT\" -> 00";
const std::string OPEN_A_MISSING = "int21 0f drive=1 name=\"ARTICLE TXT\" -> ff";
// F3 as the BIOS reports it: no ASCII code, scan code 3d.
const std::string KEY = "int16 -> ascii=00 scan=3d";

// The file on drive A is opened twice: the check opens and closes it, then the load sets the
// transfer address again and opens it anew. Its 13 bytes fit one record, so a single read answers
// 03, the end of the file with a partly filled record. Each failed open is followed by a close
// too.
TEST(LoaderDialogue, ArticleReaderFoundOnDriveA) {
    Dialogue d = dialogue(testing::line_profile(), true);
    const std::vector<std::string> calls = {"int21 1a",   OPEN_C,           "int21 10", "int21 09",
                                            KEY,          OPEN_A_FOUND,     "int21 10", "int21 1a",
                                            OPEN_A_FOUND, "int21 14 -> 03", "int21 10"};
    EXPECT_EQ(d.calls, calls);
    // Only prompts that wait for a key are collected, so the message that the file is being
    // retrieved does not appear here.
    EXPECT_EQ(d.prompts,
              std::vector<std::string>{"File not found!   Press any key to read drive A"});
    EXPECT_EQ(d.beeps, 1);
    EXPECT_EQ(d.status, LOAD_OK);
    EXPECT_EQ(d.attempt, 2);
}

// The failed check ends the dialogue: no second int21 1a follows, so no load from drive A was
// begun. The int21 09 calls match the two beeps, one for each prompt.
TEST(LoaderDialogue, ArticleReaderFoundNowhere) {
    Dialogue d = dialogue(testing::line_profile(), false);
    const std::vector<std::string> calls = {"int21 1a",     OPEN_C,     "int21 10", "int21 09", KEY,
                                            OPEN_A_MISSING, "int21 10", "int21 09", KEY};
    EXPECT_EQ(d.calls, calls);
    const std::vector<std::string> prompts = {"File not found!   Press any key to read drive A",
                                              "File not found!   Press any key to continue"};
    EXPECT_EQ(d.prompts, prompts);
    EXPECT_EQ(d.beeps, 2);
    EXPECT_EQ(d.status, LOAD_NOT_FOUND);
    EXPECT_EQ(d.attempt, 3);
}

// After the key the load starts directly with int21 1a, and drive A is opened once instead of
// twice.
TEST(LoaderDialogue, ShowcaseReaderLoadsFromDriveAWithoutATestOpen) {
    Dialogue d = dialogue(testing::page_profile(), true);
    const std::vector<std::string> calls = {"int21 1a", OPEN_C,     "int21 10",   "int21 09",
                                            KEY,        "int21 1a", OPEN_A_FOUND, "int21 14 -> 03",
                                            "int21 10"};
    EXPECT_EQ(d.calls, calls);
    EXPECT_EQ(d.beeps, 1);
    EXPECT_EQ(d.status, LOAD_OK);
}

// Here the load's own open finds that drive A lacks the file. The int21 1a before that open tells
// this path from the article reader's, which checks first.
TEST(LoaderDialogue, ShowcaseReaderFoundNowhere) {
    Dialogue d = dialogue(testing::page_profile(), false);
    const std::vector<std::string> calls = {"int21 1a", OPEN_C,     "int21 10",     "int21 09",
                                            KEY,        "int21 1a", OPEN_A_MISSING, "int21 10",
                                            "int21 09", KEY};
    EXPECT_EQ(d.calls, calls);
    EXPECT_EQ(d.beeps, 2);
    EXPECT_EQ(d.status, LOAD_NOT_FOUND);
    EXPECT_EQ(d.prompts.size(), 2u);
}

}  // namespace
}  // namespace reader

namespace reader {
namespace {

// The image as convert_byte builds it, one byte after the other: what a
// load must give, however it stores its runs.
struct Reference {
    // A copy of the bytes, since the machine whose memory holds the image is gone once the
    // reference is returned.
    std::vector<uint8_t> image;
    uint16_t total_lines = 0, line_count = 0, column = 0;
    LoadStatus status = LOAD_OK;
};

// Feeds convert_byte by hand in the loader's portions of 80 bytes, without DOS and without
// convert_record. That makes it an independent measure for the faster path.
Reference convert_one_by_one(const std::string& file, const ProgramProfile& profile) {
    Rig rig;
    ProgramState s;
    init_program_state(s, rig.machine(), profile);
    reset_loader(s);
    Reference r;
    bool room = true;
    // The file's size does not bound this loop. Past the end n is 0, a Ctrl-Z is converted, and
    // eof_seen ends it: a file of 160 bytes takes two full records and a third, empty one.
    for (size_t at = 0; room && s.eof_seen == 0; at += 80) {
        // A full image is noticed before the next record is taken, so the file counts as too large
        // even if that record would store nothing.
        if (s.write_pos >= s.buffer_limit) {
            room = false;
            break;
        }
        const size_t n = at < file.size() ? std::min<size_t>(80, file.size() - at) : 0;
        for (size_t k = 0; k < n && room && s.eof_seen == 0; ++k) {
            s.current_char = static_cast<uint8_t>(file[at + k]);
            room = convert_byte(s);
        }
        // A record shorter than 80 bytes means that the file has ended. It is treated as if a
        // Ctrl-Z stood there, which also brings on the end fill.
        if (room && s.eof_seen == 0 && n < 80) {  // the end of the file
            s.current_char = 0x1A;
            room = convert_byte(s);
        }
    }
    r.status = room ? LOAD_OK : LOAD_TOO_LARGE;
    r.image.assign(s.text_buffer, s.text_buffer + s.write_pos);
    r.total_lines = s.total_lines;
    r.line_count = s.line_count;
    r.column = s.column;
    return r;
}

// Compares both ways of converting on 300 generated files, each under both end fills. The fixed
// seed gives the same files in every run, so a failing round can be repeated.
TEST(Loader, StoresWhatConvertingByteAfterByteStores) {
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    // Tab and LF stand twice to come up more often. The array holds a zero byte, so its length
    // must come from sizeof, less the terminator, and not from strlen.
    const char alphabet[] = "abc \t\t\r\n\n\x1a\x01\x00\xdb";
    for (int round = 0; round < 300; ++round) {
        std::string file;
        // The first 280 files stay below 600 bytes; the last 20 may be long enough to fill the
        // image, since line ends and tabs store more bytes than they take.
        const size_t size = next() % (round < 280 ? 600 : 90000);
        const int specials = static_cast<int>(next() % 4);  // how often line ends and tabs come
        for (size_t i = 0; i < size; ++i) {
            const uint32_t pick = next() % 100;
            // Letters make up 90, 70, 50 or 30 percent for specials 0 to 3. Long runs and dense
            // line ends and tabs are thus both tried.
            file += pick < static_cast<uint32_t>(90 - specials * 20)
                        ? static_cast<char>('A' + pick % 26)
                        : alphabet[next() % (sizeof alphabet - 1)];
        }
        for (const ProgramProfile* profile : {&testing::line_profile(), &testing::page_profile()}) {
            const Reference want = convert_one_by_one(file, *profile);
            auto got = load(file, *profile);
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(got->s.load_status, want.status);
            // Must come before the comparison of the bytes, which takes its length from the
            // reference alone.
            ASSERT_EQ(got->s.write_pos, want.image.size());
            ASSERT_EQ(got->s.line_count, want.line_count);
            ASSERT_EQ(got->s.column, want.column);
            ASSERT_EQ(got->s.total_lines, want.total_lines);
            ASSERT_TRUE(std::equal(want.image.begin(), want.image.end(), got->s.text_buffer));
        }
    }
}

}  // namespace
}  // namespace reader
