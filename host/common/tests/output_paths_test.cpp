/*
 * Checks the handling of output files named by options. check_output_paths must answer with a
 * single printable line for a bad set of options, or an empty string for a good one, and must
 * leave the disk untouched. OutputStream must report a failed write when it is closed. The path
 * cases use real files in a scratch folder, so the expected texts are built from that folder's
 * path.
 */
#include "host/common/output_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "machine/testing/scratch_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

TEST(OutputPaths, EachProblemIsOneLineNamingTheOptionAndNothingIsMade) {
    pc::testing::ScratchDir dir;
    const std::string file = dir.write("existing", "x");
    const std::string plain = dir.write("plain-file", "x");
    struct Case {
        // When two options clash, the later one is blamed and the earlier one is named as the file
        // it repeats.
        std::vector<OutputPath> outputs;
        std::string expected;  // "" fine
    } cases[] = {
        {{{"--dump", dir.file("new.bin")}, {"--trace", file}, {"--demo-log", "/dev/null"}}, ""},
        {{{"--dump", ""}, {"--dump-text", "relative-new.txt"}}, ""},
        // A device takes two outputs; one new file named twice does not.
        {{{"--dump-text", "/dev/stdout"}, {"--trace", "/dev/stdout"}}, ""},
        {{{"--dump", dir.file("twice")}, {"--dump-png", dir.file("twice")}},
         "--dump-png=" + dir.file("twice") + ": the same file as --dump"},
        {{{"--dump", dir.path()}}, "--dump=" + dir.path() + ": is a folder, not a file"},
        {{{"--dump-text", dir.file("no/such/x.txt")}},
         "--dump-text=" + dir.file("no/such/x.txt") + ": the folder " + dir.file("no/such") +
             " does not exist"},
        {{{"--trace", plain + "/x"}}, "--trace=" + plain + "/x: Not a directory"},
        {{{"--dump", file},
          {"--demo-log",
           dir.path() + "/../" + fs::path(dir.path()).filename().string() + "/existing"}},
         "--demo-log=" + dir.path() + "/../" + fs::path(dir.path()).filename().string() +
             "/existing: the same file as --dump"},
        {{{"--dump", dir.file("\x1b[2J")}, {"--trace", dir.path()}},
         "--trace=" + dir.path() + ": is a folder, not a file"},
        {{{"--trace", dir.file("esc\x1b/x")}},
         "--trace=" + dir.file("esc\\x1b/x") + ": the folder " + dir.file("esc\\x1b") +
             " does not exist"},
    };
    for (const Case& c : cases) {
        // For a path holding an ESC byte the expected text has the four characters \x1b in its
        // place, so a message cannot drive the terminal.
        const std::string got = check_output_paths(c.outputs);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir.file("new.bin"))) << "checking makes no file";
    // A relative name resolves against the working directory, outside the scratch folder, so it
    // needs its own check.
    EXPECT_FALSE(fs::exists("relative-new.txt"));
}

TEST(OutputPaths, UnwritableFolderIsToldWhereAccessIsChecked) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    pc::testing::ScratchDir dir;
    // Mode 0500 lets the owner list and enter the folder but not create in it.
    fs::create_directory(dir.file("locked"));
    ::chmod(dir.file("locked").c_str(), 0500);
    EXPECT_EQ(check_output_paths({{"--dump", dir.file("locked/x")}}),
              "--dump=" + dir.file("locked/x") + ": cannot make a file in " + dir.file("locked") +
                  ": Permission denied");
    ::chmod(dir.file("locked").c_str(), 0700);
}

TEST(OutputStream, KeepsTheFirstFailedWrite) {
    {
        OutputStream full("/dev/full");
        ASSERT_NE(full.stream(), nullptr);
        // A short line may sit in the stdio buffer, so ENOSPC may first appear at the flush;
        // close() must return it either way.
        std::fputs("a line of the service log\n", full.stream());
        EXPECT_EQ(full.close(), ENOSPC);
    }
    pc::testing::ScratchDir dir;
    OutputStream fine(dir.file("log"));
    std::fputs("kept\n", fine.stream());
    EXPECT_EQ(fine.close(), 0);
    EXPECT_EQ(*dir.read("log"), "kept\n");
    OutputStream missing(dir.file("no/log"));
    EXPECT_EQ(missing.stream(), nullptr);
}

}  // namespace
}  // namespace host
