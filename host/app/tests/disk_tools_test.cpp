// The modes beside the reader: --list, --cat, --view and --export, on
// folders, floppy images and archives, run as a user runs them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "articles/tests/conversion_cases.h"
#include "host/app/tests/reader_command.h"
#include "host/common/cp437.h"
#include "machine/testing/archives.h"
#include "machine/testing/rig.h"

namespace {

using host::testing::Result;
using host::testing::run;
using host::testing::slurp;
using pc::testing::ScratchDir;

// The shell splits `args`, so quotes and doubled backslashes in the tests below are meant for it.
// `input` becomes standard input, which matters to `--cat=-`; the status is -1 when the command
// did not exit normally.
Result reader(const std::string& args, const std::string& input = "") {
    return run(READER_BINARY, args, input);
}

// Converts byte by byte. The loop variable is unsigned so that bytes from 0x80 up, such as the box
// characters, reach the table as 128 to 255 and not as negative numbers.
std::string utf8(const std::string& cp437) {
    std::string out;
    for (unsigned char c : cp437) host::append_utf8(out, host::cp437_to_unicode(c));
    return out;
}

// What --cat writes for a text: its glyphs, without the blanks that end a line.
std::string cat_text(const std::string& cp437_text) {
    // getline drops the newline and the loop puts one back after each line, so a last line without
    // a newline gains one: "a\nb" becomes "a\nb\n". An empty text stays empty.
    std::string out, line;
    std::istringstream in(cp437_text);
    while (std::getline(in, line)) {
        line = utf8(line);
        // For "ab  " the last other character is at 1, so erasing starts at 2. A line of blanks
        // gives npos, and npos + 1 wraps to 0, which empties the whole line.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// The two settings stand before the command and hold for it alone; MTOOLS_NO_VFAT keeps long names
// off the image. The tools' output is discarded, so the result is just whether the exit status was
// zero.
bool mtools(const std::string& command) {
    return std::system(
               ("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 " + command + " >/dev/null 2>&1").c_str()) ==
           0;
}

// The same small disk as a folder, a floppy image of each size, and archives.
struct Disk {
    // Declared before `folder`, whose initializer already asks it for the path.
    ScratchDir dir;
    std::string folder = dir.path() + "/disk";
    // 20 bytes as stored, with both line ends, the tab and the closing 0x1A. The listing tests
    // expect this stored size, while --cat stops before the 0x1A.
    const std::string toc = "Contents\r\n\tSee C1\r\n\x1a";
    const std::string c1 = "Introduction to C \xC9\xCD\xBB\r\n\x1a";
    Disk() {
        // Makes the disk folder and ART in one call; the streams below open files but create no
        // folders.
        std::filesystem::create_directories(folder + "/ART");
        std::ofstream(folder + "/TOC.TXT", std::ios::binary) << toc;
        std::ofstream(folder + "/ART/C1.TXT", std::ios::binary) << c1;
        // This name has no 8.3 form. It goes into the folder and the archives but not onto the
        // images, and the listing test branches on that.
        std::ofstream(folder + "/Long name.txt", std::ios::binary) << "x";
    }
    // Formats first, then copies, and makes ART before a file goes into it. The size is part of
    // the file name, so images of several sizes can lie side by side in one scratch folder. A
    // failing tool is reported as a test failure, but the path is returned all the same.
    std::string image(int kib) const {
        const std::string path = dir.path() + "/D" + std::to_string(kib) + ".IMG";
        EXPECT_TRUE(
            mtools("mformat -C -f " + std::to_string(kib) + " -v ISSUE9 -i " + path + " ::"));
        EXPECT_TRUE(mtools("mcopy -i " + path + " " + folder + "/TOC.TXT ::"));
        EXPECT_TRUE(mtools("mmd -i " + path + " ::ART"));
        EXPECT_TRUE(mtools("mcopy -i " + path + " " + folder + "/ART/C1.TXT ::ART"));
        return path;
    }
    // `format` serves both as the writer's format name and as the file's extension, so "7zip"
    // gives DISK.7zip. The member "ART/" with no content stands for the directory itself.
    std::string archive(const std::string& format) const {
        const std::string path = dir.path() + "/DISK." + format;
        EXPECT_TRUE(pc::testing::write_archive(
            path, format,
            {{"TOC.TXT", toc}, {"ART/", ""}, {"ART/C1.TXT", c1}, {"Long name.txt", "x"}}));
        return path;
    }
};

// The rows of a listing, by name: the rest of the row.
std::map<std::string, std::string> rows(const std::string& listing) {
    // The value kept is the whole line with the name still in front, so a position found in it is
    // a column of the listing and can be compared with one in the header.
    std::map<std::string, std::string> out;
    std::istringstream in(listing);
    std::string line;
    // The first three lines are heading, not rows. A name ends at the first pair of blanks, so
    // "Long name.txt" with its single blank stays whole. A closing line without such a pair is
    // stored under its full text, which does no harm because the tests look rows up by file name.
    for (int n = 0; std::getline(in, line); ++n)
        if (n >= 3 && line.size() > 12 && line[0] != ' ')
            out[line.substr(0, line.find("  "))] = line;
    return out;
}

// An archive of several images: --list says how to pick one, and
// ARCHIVE:MEMBER (in --drive or as the disk argument) opens it.
TEST(DiskTools, AnImageInAnArchiveOfSeveral) {
    REQUIRE_TOOL("mformat", "mtools");
    Disk disk;
    std::string image;
    {
        // Binary, so that the image comes through byte for byte. One image is enough for the test:
        // both members of the archive get the same bytes under different names.
        std::ifstream in(disk.image(360), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        image = s.str();
    }
    const std::string zip = disk.dir.path() + "/ISSUES.ZIP";
    ASSERT_TRUE(pc::testing::write_archive(zip, "zip",
                                           {{"ISSUE9.IMG", image}, {"OLD/ISSUE10.IMG", image}}));
    // An archive of several images is still listed with status 0; the heading carries the advice
    // and uses the first member as its example.
    const Result list = run(READER_BINARY, "--drive=C:" + zip + " --list");
    EXPECT_EQ(list.status, 0) << list.err;
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the heading.
    EXPECT_EQ(list.out.rfind("Directory of C:\\ (archive " + zip +
                                 ", which holds 2 floppy images: open one as ARCHIVE:MEMBER, e.g. "
                                 "--drive=C:" +
                                 zip + ":ISSUE9.IMG)\n",
                             0),
              0u)
        << list.out;
    // The two rounds cover both ways to name the member. The first quotes a DOS path so that the
    // shell keeps its backslash; the second gives the archive as the plain disk argument, with
    // member and file in lower case and a forward slash, and must find the same text.
    for (const std::string& args : {"--drive=C:" + zip + ":OLD/ISSUE10.IMG --cat='ART\\C1.TXT'",
                                    zip + ":issue9.img --cat=art/c1.txt"}) {
        const Result cat = run(READER_BINARY, args);
        EXPECT_EQ(cat.status, 0) << args << ": " << cat.err;
        EXPECT_EQ(cat.out, "Introduction to C ╔═╗\n") << args;
    }
    const Result missing = run(READER_BINARY, "--drive=C:" + zip + ":ISSUE11.IMG --list");
    // A member that is not there counts as a bad option, status 2, unlike a file missing on a
    // drive that opened, which gives 1 in the tests below.
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "article_reader: --drive=C:" + zip + ": no member ISSUE11.IMG\n");
}

// One set of checks runs over ten drives: the folder, two archives and seven image sizes. The
// description of each drive decides which branch applies, by whether it contains the word "image".
TEST(DiskTools, ListOfAFolderAnImageOfEachSizeAndAnArchive) {
    REQUIRE_TOOL("mformat", "mtools");
    Disk disk;
    std::vector<std::pair<std::string, std::string>> drives = {
        {"folder", disk.folder}, {"zip", disk.archive("zip")}, {"7z", disk.archive("7zip")}};
    // The word "image" in this description is what the branches below search for; without it these
    // drives would be checked as folders.
    for (int kib : {160, 180, 320, 360, 720, 1200, 1440})
        drives.emplace_back(std::to_string(kib) + " KiB image", disk.image(kib));
    for (const auto& [what, path] : drives) {
        SCOPED_TRACE(what);
        Result r = reader("--drive=A:" + path + " --list=A");
        ASSERT_EQ(r.status, 0) << r.err;
        auto table = rows(r.out);
        // Asked with count first, because indexing the map with a missing name would add an empty
        // row and the later failures would show nothing useful.
        ASSERT_TRUE(table.count("TOC.TXT")) << r.out;
        // The blank before the number and the two after it keep a size of 20 from matching inside
        // a longer number such as 120 or 205.
        EXPECT_NE(table["TOC.TXT"].find(" " + std::to_string(disk.toc.size()) + "  "),
                  std::string::npos)
            << table["TOC.TXT"];
        EXPECT_NE(table["TOC.TXT"].find("-----A"), std::string::npos) << table["TOC.TXT"];
        ASSERT_TRUE(table.count("ART")) << r.out;
        EXPECT_NE(table["ART"].find("<DIR>"), std::string::npos);
        EXPECT_NE(table["ART"].find("directory"), std::string::npos);
        if (what.find("image") != std::string::npos) {
            // Just the images were formatted with a label, so this row exists for them alone. The
            // other drives hold the long-named file in its place.
            EXPECT_NE(table["ISSUE9"].find("volume label"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(table["Long name.txt"].find("no 8.3 name"), std::string::npos) << r.out;
        }
        // Headed by the DOS path; the columns stay aligned past a long name.
        EXPECT_EQ(r.out.rfind("Directory of A:\\ (", 0), 0u) << r.out;
        // The header line is cut out from NAME to its newline, so offsets in it count from the
        // column where the names start.
        const std::string header = r.out.substr(
            r.out.find("NAME"), r.out.find('\n', r.out.find("NAME")) - r.out.find("NAME"));
        const std::string size = " " + std::to_string(disk.toc.size()) + "  ";
        // Checks that sizes are right-aligned. With " 20  " found at p, the length 5 less the two
        // trailing blanks gives p + 3, the column just after the last digit; it must equal the
        // column just after the E of SIZE.
        EXPECT_EQ(table["TOC.TXT"].find(size) + size.size() - 2, header.find("SIZE") + 4) << r.out;
        EXPECT_EQ(table["TOC.TXT"].find("-----A"), header.find("ATTR")) << r.out;
        // The last line: the bytes free on an image as DIR counts them (mtools'
        // own figure), nothing for a folder or an archive.
        const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
        // The search starts two characters from the end to step over the final newline, so it
        // finds the newline before the last line. `last` therefore keeps its own newline.
        if (what.find("image") != std::string::npos) {
            ScratchDir m;
            ASSERT_EQ(
                std::system(
                    ("MTOOLS_SKIP_CHECK=1 mdir -i " + path + " :: >" + m.file("dir")).c_str()),
                0);
            std::string mdir = m.read("dir").value_or("");
            const size_t at = mdir.find(" bytes free");
            ASSERT_NE(at, std::string::npos) << mdir;
            std::string digits;
            // Goes from the start of the line holding " bytes free" up to that text and keeps the
            // digits alone, because mdir groups them with blanks: "352 256" becomes "352256".
            for (size_t i = mdir.rfind("\n", at) + 1; i < at; ++i)
                if (std::isdigit(static_cast<unsigned char>(mdir[i]))) digits += mdir[i];
            // One file, although the root also holds ART and the label: neither counts as a file,
            // and C1.TXT lies a level deeper.
            EXPECT_EQ(last, "1 file, " + std::to_string(disk.toc.size()) + " bytes, " + digits +
                                " bytes free\n")
                << r.out;
        } else {
            EXPECT_EQ(last.find("free"), std::string::npos) << last;
            EXPECT_EQ(table["Long name.txt"].find("-----A"), header.find("ATTR")) << r.out;
        }
        // The directory is asked for in lower case, and the heading must still show it as ART.
        Result sub = reader("--drive=A:" + path + " --current-drive=A --list=A:art");
        EXPECT_EQ(sub.status, 0) << sub.err;
        EXPECT_TRUE(rows(sub.out).count("C1.TXT")) << sub.out;
        EXPECT_EQ(sub.out.rfind("Directory of A:\\ART (", 0), 0u) << sub.out;
        // A directory that is not there ends with status 1 and an empty standard output, so no
        // heading may be written before the lookup has succeeded.
        Result none = reader("--drive=A:" + path + " --list=A:NOPE");
        EXPECT_EQ(none.status, 1);
        EXPECT_EQ(none.out, "");
    }
}

// Each case goes through twice, once as a file on a drive and once from standard input, and both
// must give the same text. `c.file` holds the raw bytes, `c.text` the expected CP437 text, which
// cat_text turns into what --cat prints.
TEST(DiskTools, CatConvertsAsTheLoader) {
    ScratchDir dir;
    for (const auto& c : reader::testing::conversion_cases()) {
        SCOPED_TRACE(c.what);
        dir.write("F.TXT", c.file);
        Result r = reader("--drive=C:" + dir.path() + " --cat=C:F.TXT");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, cat_text(c.text));
        Result piped = reader("--cat=-", c.file);
        EXPECT_EQ(piped.out, cat_text(c.text));
    }
}

// --cat writes as it converts: the text of what it has read comes out
// while its input is still open, not at the end.
TEST(DiskTools, CatWritesAsItConverts) {
    // The reader is ended with the input still coming: no SIGPIPE here.
    struct sigaction ignore {
    }, old{};
    // An ignored signal stays ignored across fork and exec, so the reader also starts with SIGPIPE
    // ignored. The old action is put back once the writer has ended.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    // The fork comes before the writer thread is started, so the child begins with both pipes
    // empty and nothing of the input written.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        // The child keeps just the copies on 0 and 1. If its own copy of in[1] stayed open, it
        // would hold the input open against itself.
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        ::execl(READER_BINARY, READER_BINARY, "--cat=-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Far more than one buffer of lines, written beside the reading; the
    // input stays open until the first text has come.
    std::string lines;
    for (int i = 0; lines.size() < 512 * 1024; ++i) lines += "line " + std::to_string(i) + "\r\n";
    // The writing needs its own thread: a pipe holds far less than 512 KiB, so write blocks until
    // the reader takes more, and the reader blocks in turn once its output is full. Writing it all
    // before the poll would leave both waiting. The thread uses `lines` and `in` by reference, so
    // both must outlive the join.
    std::thread writer([&] {
        for (size_t at = 0; at < lines.size();) {
            // A write may take just a part, so `at` moves on by what was accepted. Once the reader
            // is gone the call fails, since SIGPIPE is ignored, and the thread returns.
            const ssize_t n = ::write(in[1], lines.data() + at, lines.size() - at);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    });
    pollfd ready{out[0], POLLIN, 0};
    // Waits at most 20 seconds. The result is also 1 when the reader closes its output without
    // writing; the read then gives 0 bytes and the text comparison fails instead.
    const int shown = ::poll(&ready, 1, 20000);
    char first[8] = {};
    const ssize_t got = shown == 1 ? ::read(out[0], first, sizeof first - 1) : 0;
    ::kill(pid, SIGTERM);  // the reader blocked on a full pipe ends here
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    // Joined after the reader has been ended and reaped: that closes the last read end of the
    // input pipe, so a write still blocked there fails and the thread can finish. in[1] is closed
    // afterwards because the thread uses it until then.
    writer.join();
    ::close(in[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    // The checks wait until the process, the thread and the descriptors are dealt with, so a
    // failure here leaves nothing running.
    EXPECT_EQ(shown, 1) << "nothing written before the end of the input";
    EXPECT_EQ(std::string(first, got > 0 ? static_cast<size_t>(got) : 0), "line 0\n");
}

TEST(DiskTools, CatOfALongFileAndOfFilesInSubdirectories) {
    REQUIRE_TOOL("mformat", "mtools");
    Disk disk;
    std::string longer;
    for (int i = 0; i < 2000; ++i) longer += "line " + std::to_string(i) + "\r\n";
    std::ofstream(disk.folder + "/LONG.TXT", std::ios::binary) << longer << "\x1a";
    Result r = reader("--drive=C:" + disk.folder + " --cat=LONG.TXT");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2000);
    EXPECT_NE(r.out.find("line 1999\n"), std::string::npos);

    for (const std::string& path : {disk.folder, disk.image(360), disk.archive("zip")}) {
        SCOPED_TRACE(path);
        // The four backslashes are two for the shell, which passes one on, so the reader sees
        // A:ART\C1.TXT. The message expected for C2.TXT shows the single backslash.
        Result c1 = reader("--drive=A:" + path + " --cat=A:ART\\\\C1.TXT");
        EXPECT_EQ(c1.status, 0) << c1.err;
        EXPECT_EQ(c1.out, "Introduction to C ╔═╗\n");
        Result missing = reader("--drive=A:" + path + " --cat=A:ART\\\\C2.TXT");
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err, std::string("article_reader: --cat: A:ART\\C2.TXT: not found\n"));
    }
}

// The screen text after a --view run.
Result view(const std::string& args, std::string& screen) {
    // The dump lies in this call's own scratch folder and is read before returning. If the run
    // wrote no dump, slurp finds no file and `screen` becomes empty, so nothing is left over from
    // an earlier call.
    ScratchDir out;
    Result r = reader("--headless " + args + " --dump-text=" + out.file("s"));
    screen = slurp(out.file("s"));
    return r;
}

TEST(DiskTools, ViewShowsTheFileInTheReadersViewer) {
    REQUIRE_TOOL("mformat", "mtools");
    Disk disk;
    std::string big;
    // 900 lines of 3 bytes make just 2700 bytes, and the viewer is still expected to refuse the
    // file as too large.
    for (int i = 0; i < 900; ++i) big += "x\r\n";
    std::ofstream(disk.folder + "/BIG.TXT", std::ios::binary) << big;
    std::string screen;
    for (const std::string& path : {disk.folder, disk.image(720), disk.archive("7zip")}) {
        SCOPED_TRACE(path);
        // The text is one line long, so PgDn has nowhere to go and the first line must still be at
        // the top of the screen.
        Result shown = view("--drive=A:" + path + " --view=A:art/c1.txt --keys='PgDn'", screen);
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(screen.rfind("Introduction to C ╔═╗", 0), 0u) << screen;
        EXPECT_NE(screen.find("Home,↑,PgUp"), std::string::npos) << screen;
    }
    // Esc leaves the program, as the exit of the reader does.
    Result left = view("--drive=C:" + disk.folder + " --view=TOC.TXT --keys='Esc'", screen);
    EXPECT_EQ(left.status, 0);
    // No character other than blanks and newlines means that the screen was cleared on the way
    // out.
    EXPECT_EQ(screen.find_first_not_of(" \n"), std::string::npos);

    // The prompt waits for a key (the keys run out there), and after it the
    // program ends with status 1.
    const struct {
        const char* file;
        // Keys needed before the prompt stands on the screen: the missing file takes one, while
        // the large file prompts at once.
        const char* keys_to_prompt;
        const char* prompt;
    } failures[] = {
        {"NONE.TXT", " --keys=a", "File not found!   Press any key to continue"},
        {"BIG.TXT", "", "File too large. Press a key to continue"},
    };
    for (const auto& f : failures) {
        const std::string args = "--drive=C:" + disk.folder + " --view=" + f.file;
        // These keys end exactly at the prompt, so the dump is taken while it is still waiting.
        Result waiting = view(args + f.keys_to_prompt, screen);
        EXPECT_NE(screen.find(f.prompt), std::string::npos) << screen;
        // The same keys with one more to answer the prompt: "a b" where one was needed before it,
        // "a" where none was.
        Result r = view(args + (*f.keys_to_prompt ? " --keys='a b'" : " --keys=a"), screen);
        EXPECT_EQ(r.status, 1) << f.file;
    }
    // The whole option is quoted because the name contains a blank. Having no 8.3 name, the file
    // is refused with status 2 and one line, unlike the missing file above, which gets a prompt
    // and status 1.
    Result unnamed = reader("--headless --drive=C:" + disk.folder + " '--view=Long name.txt'");
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_EQ(std::count(unnamed.err.begin(), unnamed.err.end(), '\n'), 1) << unnamed.err;
}

// The files an export wrote, and its index.
struct Site {
    // Kept as a member so that the exported pages still exist while a test reads them through
    // `dir`.
    ScratchDir dir;
    Result result;
    std::string index;
    // Runs the export at once and reads the index afterwards, so a Site is complete when
    // constructed. A failed export shows in `result`, and the index is then empty if no page was
    // written.
    Site(const std::string& binary, const std::string& drive) {
        result = run(binary, "--drive=C:" + drive + " --export=" + dir.file("site"));
        index = slurp(dir.file("site/index.html"));
    }
    // A file counts as exported when its text page is on the disk and the index links to the
    // matching .html page; either one alone is not enough.
    bool has(const std::string& file) const {
        return std::filesystem::exists(dir.file("site/" + file + ".txt")) &&
               index.find("<a href=\"" + file + ".html\">") != std::string::npos;
    }
};

TEST(DiskTools, ExportOfBothSampleDisks) {
    const struct {
        const char* binary;
        std::string disk;
        // The order matters at the front: the first file is removed for the second half of the
        // test, and the second must still be exported then.
        std::vector<std::string> files;
        std::vector<std::string> panels;
    } issues[] = {
        {READER_BINARY,
         READERS_DISKS_DIR "/article",
         {"TOC.TXT",     "CPYRIGHT.TXT", "MASTHEAD.TXT", "EDITOR.TXT", "SPONSORS.TXT",
          "CHANGES.TXT", "LETTERS.TXT",  "WRITERS.GDE",  "EDITOR.REV", "GRABBAG",
          "HARD1.TXT",   "DOS1.TXT",     "LIST1.DOS",    "DOS2.TXT",   "PCAGE.TXT",
          "ADA1.TXT",    "ADA2.TXT",     "LIST2.ADA",    "ASM1.TXT",   "BASIC1.TXT",
          "C1.TXT",      "LIST1.C",      "FORTH1.TXT",   "FORTH2.TXT", "FORTH3.TXT",
          "FORT1.TXT",   "LIST1.FOR",    "LISP1.TXT",    "LIST1.LSP",  "PAS1.TXT"},
         {"Main Menu", "Editor's Console", "Languages", "Pascal"}},
        {SHOWCASE_BINARY,
         SHOWCASE_DISK_DIR,
         {"TOCDX.TXT", "INTRODX.TXT", "ADS.TXT", "DEMO1.AD", "DEMO2.AD", "DEMO3.AD"},
         {"Main Menu", "DEMOS"}},
    };
    for (const auto& issue : issues) {
        SCOPED_TRACE(issue.binary);
        Site site(issue.binary, issue.disk);
        EXPECT_EQ(site.result.status, 0) << site.result.err;
        EXPECT_EQ(site.result.err, "");
        for (const std::string& file : issue.files) EXPECT_TRUE(site.has(file)) << file;
        for (const std::string& panel : issue.panels)
            EXPECT_NE(site.index.find("<h2>" + panel + "</h2>"), std::string::npos) << panel;
        EXPECT_NE(site.index.find("&lt;F2&gt; : Set RGB colors"), std::string::npos);

        // The same issue with its first file missing.
        ScratchDir copy;
        // Works on a copy, so that removing a file leaves the sample disk as it is for the other
        // tests.
        std::filesystem::copy(issue.disk, copy.path(), std::filesystem::copy_options::recursive);
        std::filesystem::remove(copy.file(issue.files[0]));
        Site partial(issue.binary, copy.path());
        EXPECT_EQ(partial.result.status, 0);
        // A missing file does not fail the export. It is told in one line on standard error and
        // marked in the index, and the files after it are still written.
        EXPECT_NE(partial.result.err.find(": --export: " + issue.files[0] + ": not found"),
                  std::string::npos)
            << partial.result.err;
        EXPECT_EQ(std::count(partial.result.err.begin(), partial.result.err.end(), '\n'), 1);
        EXPECT_FALSE(partial.has(issue.files[0]));
        EXPECT_NE(partial.index.find("(" + issue.files[0] + ": missing)"), std::string::npos);
        EXPECT_TRUE(partial.has(issue.files[1]));
    }
    // The text pages: the converted text in a monospace font, in the colours.
    Site site(READER_BINARY, READERS_DISKS_DIR "/article");
    const std::string page = slurp(site.dir.file("site/TOC.TXT.html"));
    EXPECT_NE(page.find("monospace"), std::string::npos);
    EXPECT_NE(page.find("background: #000000; color: #ffffff"), std::string::npos);
    // The exported text and the output of --cat must agree byte for byte, so a change to one
    // conversion has to reach the other.
    EXPECT_EQ(slurp(site.dir.file("site/TOC.TXT.txt")),
              reader("--drive=C:" READERS_DISKS_DIR "/article --cat=TOC.TXT").out);
}

TEST(DiskTools, DemosInAnArchiveAreExtractedForTheRunner) {
    ScratchDir dir;
    std::vector<pc::testing::Member> members;
    // The sample disk is packed flat: just its regular files, each under its bare name, so the
    // runner has to get them out of the zip.
    for (const auto& entry : std::filesystem::directory_iterator(SHOWCASE_DISK_DIR))
        if (entry.is_regular_file())
            members.push_back({entry.path().filename().string(), slurp(entry.path().string())});
    const std::string zip = dir.file("ISSUE.ZIP");
    ASSERT_TRUE(pc::testing::write_archive(zip, "zip", members));
    // The runner keeps a copy of the program it was given and its folder's name.
    const std::string runner = dir.write("runner",
                                         "#!/bin/sh\ncp \"$2/$3\" " + dir.file("ran") +
                                             " && echo \"$2\" >" + dir.file("where") + "\n",
                                         true);
    // These keys lead through the menus to a demo; the comparison below shows that it is
    // PCFORTH.COM.
    Result r = run(SHOWCASE_BINARY, "--headless --coprocessor --drive=C:" + zip +
                                        " --demo-runner=" + runner + " --keys='a b c d F5 F2 F1'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("ran"), slurp(SHOWCASE_DISK_DIR "/PCFORTH.COM"));
    std::string where = dir.read("where").value_or("");
    where.erase(where.find_last_not_of('\n') + 1);
    // Checked first, because an empty path would pass both checks after it without the runner
    // having been started.
    EXPECT_NE(where, "");
    EXPECT_EQ(where.find(SHOWCASE_DISK_DIR), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(where)) << "the private folder is removed after the run";
}

TEST(DiskTools, DumpsGoToStandardOutputForADash) {
    const std::string disk = " --headless --drive=C:" READERS_DISKS_DIR "/article --keys=a";
    Result text = reader(disk + " --dump-text=-");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 25);
    EXPECT_NE(text.out.find("Press a function key to advance"), std::string::npos);
    Result cells = reader(disk + " --dump=-");
    // 25 rows of 80 cells at two bytes each make 4000, the raw counterpart of the 25 text lines
    // above.
    EXPECT_EQ(cells.out.size(), 4000u);
}

// Standard output that takes nothing (a full disk) or is closed: one line
// naming it, status 1, in every mode that writes there; and nothing the
// reader opens takes the place of a closed one.
TEST(DiskTools, AFailedWriteToStandardOutputIsOneLineAndStatusOne) {
    Disk disk;
    const std::string drive = "--drive=C:" + disk.folder + " ";
    ScratchDir scratch;
    // `in` feeds every mode, though just --cat=- needs it. The other two lie outside the disk
    // folder, so that nothing but the reader itself could change the disk.
    const std::string in = scratch.write("in", disk.toc), err = scratch.file("err"),
                      trace = scratch.file("trace");
    const struct {
        std::string args;
        const char* line;  // the message's end
    } modes[] = {
        {"--list", "--list: standard output: "},
        {"--list=C:ART", "--list: standard output: "},
        {"--cat=TOC.TXT", "--cat: standard output: "},
        {"--cat=-", "--cat: standard output: "},
        {"--help", "article_reader: standard output: "},
        {"--headless --keys=a --dump-text=-", "--dump-text=-: "},
        {"--headless --keys=a --dump=-", "--dump=-: "},
        {"--headless --keys=a --trace=" + trace + " --dump-text=-", "--dump-text=-: "},
    };
    const struct {
        const char* redirect;
        // /dev/full can be opened but refuses each write, while `>&-` starts the reader with
        // descriptor 1 closed. The two reach the reader as different errors, and both must end in
        // the same kind of message.
        const char* error;
    } outputs[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
    for (const auto& m : modes) {
        for (const auto& o : outputs) {
            SCOPED_TRACE(m.args + " " + o.redirect);
            // Calls the shell directly because `run` would send standard output to a file of its
            // own. Standard error still goes to a file, so the message can be read in both cases.
            const int raw = std::system((std::string(READER_BINARY) + " " + drive + m.args + " <" +
                                         in + " 2>" + err + " " + o.redirect)
                                            .c_str());
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), 1);
            const std::string message = slurp(err);
            EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
            EXPECT_NE(message.find(std::string(m.line) + o.error + "\n"), std::string::npos)
                << message;
        }
    }
    // A file opened while descriptor 1 is free would get that number, and text meant for standard
    // output would land in it. The disk file and the trace are the two places where that would
    // show.
    EXPECT_EQ(slurp(disk.folder + "/TOC.TXT"), disk.toc) << "nothing written into the disk";
    EXPECT_EQ(slurp(trace).find("Press a function key"), std::string::npos)
        << "the screen's text is not in the trace";
}

TEST(DiskTools, BadModeOptions) {
    // Covers drive names that are not a single letter, options without their value, and two modes
    // at once. Each must stop at the command line with status 2 and a single message.
    for (const char* args : {"--list=1", "--list=AB", "--view", "--cat=", "--export", "--cat=1:X",
                             "--list --cat=X", "--view=A:X --export=d"}) {
        Result r = reader(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
    }
    EXPECT_EQ(reader("--list=Q").status, 2);  // not mapped
    Result help = reader("-h");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("BRAMBLECOURIER"), std::string::npos);
}

}  // namespace
