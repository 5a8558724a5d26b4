// The command line of the article reader, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "machine/testing/rig.h"

namespace {

struct Result {
    int status;
    std::string out, err;
};

Result run(const std::string& args) {
    pc::testing::ScratchDir scratch;
    const std::string out = scratch.path() + "/out", err = scratch.path() + "/err";
    const std::string command =
        std::string(READER_BINARY) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    int raw = std::system(command.c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

TEST(CommandLine, BadOptionsAreOneLineAndStatus2) {
    for (const char* args :
         {"--bogus", "--adapter=cga", "--memory=12", "--memory=abc", "--dos=3", "--keys='F11'",
          "--drive=C", "--drive=1:/tmp", "--current-drive=CC", "--headless=yes",
          "--drive=C:/no/such/directory", "--dump", "--trace=/no/such/dir/log", "--demo-speed=fast",
          "--demo-speed=10", "--demo-speed=", "--demo-writable=yes", "--audio=/no/such/dir/x.wav",
          "--audio=", "--mute=yes"}) {
        Result r = run(std::string("--headless ") + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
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
    dir.write("TOC.TXT", "Box \xC9\xCD\xBB and \x01\x7F\xDB\r\n\x1a");
    Result r =
        run("--headless --drive=C:" + dir.path() + " --keys='a b c F1 F1 F1' --dump=" + dir.path() +
            "/screen.bin --dump-text=" + dir.path() + "/screen.txt --trace=" + dir.path() +
            "/trace.log");
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream bin(dir.path() + "/screen.bin", std::ios::binary);
    std::string cells((std::istreambuf_iterator<char>(bin)), {});
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_EQ(cells.substr(0, 8), "B\x0fo\x0fx\x0f \x0f");
    std::ifstream text(dir.path() + "/screen.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(text, line);) rows.push_back(line);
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
    for (int b = 0; b < 256; ++b)
        if (b != 0x09 && b != 0x0A && b != 0x0D && b != 0x1A) all += static_cast<char>(b);
    dir.write("TOC.TXT", all + "\x1a");
    Result r =
        run("--headless --drive=C:" + dir.path() + " --keys='a b c F1 F1 F1' --dump=" + dir.path() +
            "/screen.bin --dump-text=" + dir.path() + "/screen.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream bin(dir.path() + "/screen.bin", std::ios::binary);
    std::string cells((std::istreambuf_iterator<char>(bin)), {});
    std::string shown;
    for (size_t i = 0; i < all.size(); ++i) shown += cells[i * 2];
    EXPECT_EQ(shown, all);
    std::ifstream text(dir.path() + "/screen.txt");
    std::string row0, row1;
    std::getline(text, row0);
    std::getline(text, row1);
    EXPECT_EQ(row0.rfind(" ☺☻♥♦♣♠•◘♂♀♫☼►◄↕‼¶§▬↨↑↓←∟↔▲▼ !\"#", 0), 0u) << row0;
    EXPECT_NE(row1.find("⌂ÇüéâäàåçêëèïîìÄÅ"), std::string::npos) << row1;
}

TEST(CommandLine, AnUnmappedDriveHoldsNoFiles) {
    pc::testing::ScratchDir dir;
    dir.write("TOC.TXT", "x\x1a");
    // The current drive is B, which is not mapped; A is not either.
    Result r = run("--headless --current-drive=B --drive=C:" + dir.path() +
                   " --keys='a b c F1 F1 F1 F1' --dump-text=" + dir.path() + "/s.txt");
    EXPECT_EQ(r.status, 0);
    std::ifstream text(dir.path() + "/s.txt");
    std::string all((std::istreambuf_iterator<char>(text)), {});
    EXPECT_NE(all.find("Editor's Console"), std::string::npos);
}

}  // namespace
