// The command line of the article reader, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "machine/testing/rig.h"

namespace {

// What one run left behind. status is the exit code, or -1 when the command did not exit normally;
// out and err are the two streams in full.
struct Result {
    int status;
    std::string out, err;
};

// Runs the reader through the shell and collects what it wrote. args goes into the command line as
// it stands, so a case does its own quoting: --keys='a b c' needs its quotes to stay one argument,
// and a path with a space would split in two.
Result run(const std::string& args) {
    pc::testing::ScratchDir scratch;
    const std::string out = scratch.path() + "/out", err = scratch.path() + "/err";
    // Standard input is /dev/null, so a reader that reads it meets end of file instead of holding
    // up the test.
    const std::string command =
        std::string(READER_BINARY) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int raw = std::system(command.c_str());
    // A file that cannot be opened reads as an empty string, the same as one with nothing in it.
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    // std::system gives a wait status, not an exit code: on Linux an exit with 2 arrives as 512,
    // which WEXITSTATUS turns back into 2. The files are read while the result is built, before
    // scratch goes out of scope.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

TEST(CommandLine, BadOptionsAreOneLineAndStatus2) {
    // One option per run, so the single line counted below can only be about that option.
    for (const char* args : {"--bogus",
                             "--adapter=cga",
                             "--memory=12",
                             "--memory=abc",
                             "--dos=3",
                             "--keys='F13'",
                             "--drive=C",
                             "--drive=1:/tmp",
                             "--current-drive=CC",
                             "--headless=yes",
                             "--drive=C:/no/such/directory",
                             "--dump",
                             "--trace=/no/such/dir/log",
                             "--demo-speed=fast",
                             "--demo-speed=10",
                             "--demo-speed=",
                             "--demo-writable=yes",
                             "--audio=/no/such/dir/x.wav",
                             "--audio=",
                             "--mute=yes"}) {
        Result r = run(std::string("--headless ") + args);
        EXPECT_EQ(r.status, 2) << args;
        // Exactly one newline: silence fails here, and so does a usage text of several lines after
        // the message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
        // rfind with position 0 can match only at the start, so this is a prefix test; the other
        // tests use it the same way.
        EXPECT_EQ(r.err.rfind("article_reader: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST(CommandLine, HelpAndVersion) {
    Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--drive=X:PATH"), std::string::npos);
    EXPECT_NE(help.out.find("Alt+1"), std::string::npos);
    Result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("article_reader ", 0), 0u);
}

TEST(CommandLine, HeadlessDumpsAndTrace) {
    pc::testing::ScratchDir dir;
    // The three box bytes and 01 7F DB are code page 437 glyphs, checked below as UTF-8. The \x1a
    // is the Ctrl-Z that ends the text.
    dir.write("TOC.TXT", "Box \xC9\xCD\xBB and \x01\x7F\xDB\r\n\x1a");
    Result r =
        run("--headless --drive=C:" + dir.path() + " --keys='a b c F1 F1 F1' --dump=" + dir.path() +
            "/screen.bin --dump-text=" + dir.path() + "/screen.txt --trace=" + dir.path() +
            "/trace.log");
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream bin(dir.path() + "/screen.bin", std::ios::binary);
    std::string cells((std::istreambuf_iterator<char>(bin)), {});
    // 80 columns by 25 rows, two bytes a cell: 4000.
    ASSERT_EQ(cells.size(), 4000u);
    // Four cells, each a character and then its attribute 0F. A hex escape runs on through any hex
    // digits, so a text with a letter from a to f after \x0f would need the literal split.
    EXPECT_EQ(cells.substr(0, 8), "B\x0fo\x0fx\x0f \x0f");
    std::ifstream text(dir.path() + "/screen.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(text, line);) rows.push_back(line);
    // The text dump has one line for each screen row, so rows[n] below is screen row n.
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0].rfind("Box ╔═╗ and ☺⌂█", 0), 0u) << rows[0];
    EXPECT_NE(rows[23].find("Home,↑,PgUp"), std::string::npos);
    std::ifstream trace(dir.path() + "/trace.log");
    std::string first;
    std::getline(trace, first);
    EXPECT_EQ(first, "int11 -> 0020");
}

TEST(CommandLine, AFileOfEveryByteShowsItsGlyphs) {
    pc::testing::ScratchDir dir;
    std::string all;
    // The four bytes left out are those the loader does not store as they stand: tab, line feed,
    // carriage return and Ctrl-Z. 252 remain. The counter is an int because a byte could never
    // reach 256 and end the loop.
    for (int b = 0; b < 256; ++b)
        if (b != 0x09 && b != 0x0A && b != 0x0D && b != 0x1A) all += static_cast<char>(b);
    // With no line feed among them the 252 bytes simply wrap: three full rows of 80 and 12 cells
    // on a fourth.
    dir.write("TOC.TXT", all + "\x1a");
    Result r =
        run("--headless --drive=C:" + dir.path() + " --keys='a b c F1 F1 F1' --dump=" + dir.path() +
            "/screen.bin --dump-text=" + dir.path() + "/screen.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream bin(dir.path() + "/screen.bin", std::ios::binary);
    std::string cells((std::istreambuf_iterator<char>(bin)), {});
    std::string shown;
    // Characters sit at the even offsets of the dump and attributes at the odd ones: byte i is at
    // cells[i * 2].
    for (size_t i = 0; i < all.size(); ++i) shown += cells[i * 2];
    EXPECT_EQ(shown, all);
    std::ifstream text(dir.path() + "/screen.txt");
    std::string row0, row1;
    std::getline(text, row0);
    std::getline(text, row1);
    // Byte 00 shows as a blank, hence the leading space. The glyphs of 09, 0A, 0D and 1A are
    // absent because those bytes were left out.
    EXPECT_EQ(row0.rfind(" ☺☻♥♦♣♠•◘♂♀♫☼►◄↕‼¶§▬↨↑↓←∟↔▲▼ !\"#", 0), 0u) << row0;
    // 7F is at index 123 of the kept bytes (127 less the four left out), so it lands in row 1,
    // column 43, with 80 and its successors after it.
    EXPECT_NE(row1.find("⌂ÇüéâäàåçêëèïîìÄÅ"), std::string::npos) << row1;
}

TEST(CommandLine, AnUnmappedDriveHoldsNoFiles) {
    pc::testing::ScratchDir dir;
    dir.write("TOC.TXT", "x\x1a");
    // The folder mapped as C lies beside TOC.TXT, not above it, so the file exists on the host but
    // on no drive.
    std::filesystem::create_directory(dir.file("empty"));
    // The current drive C holds no files; A, where the reader looks next,
    // is not mapped (the working folder's TOC.TXT is no drive's).
    Result r = run("--headless --drive=C:" + dir.file("empty") +
                   " --keys='a b c F1 F1 F1 F1' --dump-text=" + dir.path() + "/s.txt");
    EXPECT_EQ(r.status, 0);
    std::ifstream text(dir.path() + "/s.txt");
    std::string all((std::istreambuf_iterator<char>(text)), {});
    // This is an entry of the main menu: after both drives failed the reader is still running and
    // shows its menu again.
    EXPECT_NE(all.find("Editor's Console"), std::string::npos);
}

// The messages of a command line that cannot run: each one line naming what
// is wrong, with its status, before anything runs.
TEST(CommandLine, MessagesSayWhatIsWrong) {
    pc::testing::ScratchDir dir;
    dir.write("TOC.TXT", "x\x1a");
    dir.write("file", "x");
    // ART serves twice: as a directory that --cat cannot print, and as the second folder for drive
    // A. The plain file above is the --export target that is no directory.
    std::filesystem::create_directory(dir.file("ART"));
    const std::string d = dir.path();
    // Status 1 is for a command line that is well formed but whose file cannot be printed; status
    // 2 is for one that is wrong in itself. message leaves out the program's name and the newline,
    // which the comparison adds.
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--drive=C:" + d + " --cat=ART", 1, "--cat: C:ART: is a directory"},
        {"--drive=C:" + d + " --cat=NOPE.TXT", 1, "--cat: C:NOPE.TXT: not found"},
        {"--drive=C:" + d + " --cat=A:X", 2, "--cat: drive A: is not mapped"},
        {"--drive=C:" + d + " --list=A", 2, "--list: drive A: is not mapped"},
        {"--drive=C:" + d + " --current-drive=B", 2,
         "--current-drive=B: drive B: is not mapped (map it with --drive=B:PATH)"},
        {"--drive=A:" + d + " --drive=A:" + d + "/ART", 2,
         "drive A: is mapped twice (" + d + " and " + d + "/ART)"},
        {"--drive=C:" + d + " " + d, 2, "drive C: is mapped twice (" + d + " and " + d + ")"},
        {"--drive=C:" + d + " --export=" + d + "/file", 2,
         "--export=" + d + "/file: not a directory"},
        {"--drive=C:" + d + " --export=" + d + "/no/site", 2,
         "--export=" + d + "/no/site: No such file or directory"},
        {"--drive=C:" + d + "/nope", 2, "--drive=C:" + d + "/nope: No such file or directory"},
        {d + " " + d, 2,
         "one disk only: '" + d + "' after '" + d +
             "' (map drives with --drive=C:PATH, --drive=A:PATH)"},
        {"issue9", 2,
         "'issue9' is neither an option nor a disk (to map one: --drive=C:PATH; see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Nothing runs: the dump at the end is never written.
        Result r = run(c.args + " --headless --dump-text=" + d + "/screen.txt");
        EXPECT_EQ(r.status, c.status);
        // The whole of standard error is compared, so a second line or a changed word fails.
        EXPECT_EQ(r.err, "article_reader: " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(d + "/screen.txt"));
    }
}

// A disk as the only argument is drive C, as --drive=C: maps it: a folder,
// a floppy image or an archive.
TEST(CommandLine, ADiskAsTheOnlyArgumentIsDriveC) {
    pc::testing::ScratchDir dir;
    const std::string folder = std::string(READERS_DISKS_DIR) + "/article";
    const std::string zip = dir.file("ISSUE.ZIP");
    // zip runs from inside the folder so that the files lie at the root of the archive, as they do
    // in the folder, and not under a path.
    ASSERT_EQ(std::system(("cd " + folder + " && zip -q -r " + zip + " .").c_str()), 0);
    for (const std::string& disk : {folder, zip}) {
        SCOPED_TRACE(disk);
        // --dump=- sends the cells to standard output, so they arrive in Result::out.
        const std::string walk = " --headless --keys='a b c F1 F1 F1 PgDn' --dump=-";
        Result mapped = run("--drive=C:" + disk + walk);
        Result positional = run(disk + walk);
        EXPECT_EQ(positional.status, 0) << positional.err;
        EXPECT_EQ(positional.out, mapped.out);
        // Without the size, two runs that both printed nothing would pass as equal.
        EXPECT_EQ(positional.out.size(), 4000u);
        // After the options too, and with a mode.
        Result cat = run("--cat=TOC.TXT " + disk);
        EXPECT_EQ(cat.status, 0) << cat.err;
        EXPECT_NE(cat.out.find("B R A M B L E C O U R I E R"), std::string::npos);
    }
}

}  // namespace
