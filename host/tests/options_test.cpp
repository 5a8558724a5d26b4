/*
 * Checks how parse_options gathers key presses from the command line and from key files, how it
 * words the error for a bad file, and what its help says. Each test hands parse() the arguments
 * alone and reads the outcome, options, output and error from the Parsed it returns. The key files
 * are written to a ScratchDir that stays in scope while parse() reads them.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/testing/scratch_dir.h"

namespace host {
namespace {

struct Parsed {
    ParseOutcome outcome;
    Options options;
    std::string out, error;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "reader");
    std::vector<char*> argv;
    // The pointers are taken only after the insert above: an insert moves the strings and would
    // leave earlier pointers dangling.
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p;
    p.outcome = parse_options(static_cast<int>(argv.size()), argv.data(), "reader", p.options,
                              p.out, p.error);
    return p;
}

std::vector<uint8_t> scans(const Options& o) {
    std::vector<uint8_t> out;
    for (const pc::KeyPress& k : o.keys) out.push_back(k.scan);
    return out;
}

TEST(KeysFile, KeysFromFileAndListAddUpInCommandLineOrder) {
    pc::testing::ScratchDir dir;
    const std::string file =
        dir.write("keys", "# the way to an article\nF1  F2\tEsc # back\n\n  PgDn\n23:04");
    Parsed p = parse({"--keys=Home", "--keys-file=" + file, "--keys=End F3"});
    ASSERT_EQ(p.outcome, ParseOutcome::Run) << p.error;
    // Home is 47h; the file gives F1, F2, Esc, PgDn (3B 3C 01 51) and 23:04, whose scan code is
    // 04h; End and F3 close the list. Comments and the blank line add no key.
    EXPECT_EQ(scans(p.options),
              (std::vector<uint8_t>{0x47, 0x3B, 0x3C, 0x01, 0x51, 0x04, 0x4F, 0x3D}));
    EXPECT_EQ(p.options.keys[5].ascii, '#');
}

TEST(KeysFile, BadFilesAreOneLineErrors) {
    pc::testing::ScratchDir dir;
    const std::string bad = dir.write("bad", "F1\nF2 Bogus F3\n");
    const std::string escape = dir.write("escape", "\x1b[2J\n");
    const std::string endless = dir.write("endless", "F1\n" + std::string((1 << 20) + 1, 'x'));
    struct Case {
        std::string arg;
        std::string expected;
    } cases[] = {
        {"--keys-file=" + bad, "reader: --keys-file=" + bad + ": line 2: unknown key 'Bogus'"},
        {"--keys-file=" + dir.file("missing"),
         "reader: --keys-file=" + dir.file("missing") + ": No such file or directory"},
        {"--keys-file=" + dir.path(), "reader: --keys-file=" + dir.path() + ": Is a directory"},
        {"--keys-file=" + escape,
         "reader: --keys-file=" + escape + ": line 1: unknown key '\\x1b[2J'"},
        {"--keys-file", "reader: --keys-file needs a file"},
        {"--keys-file=" + endless, "reader: --keys-file=" + endless + ": line 2 is over 1 MiB"},
    };
    for (const Case& c : cases) {
        Parsed p = parse({c.arg});
        EXPECT_EQ(p.outcome, ParseOutcome::Error) << c.arg;
        EXPECT_EQ(p.error, c.expected);
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(KeysFile, HelpNamesItAndTheRunnerRule) {
    Parsed p = parse({"--help"});
    ASSERT_EQ(p.outcome, ParseOutcome::Done);
    EXPECT_NE(p.out.find("--keys-file=FILE"), std::string::npos);
    EXPECT_NE(p.out.find("add up"), std::string::npos);
    EXPECT_NE(p.out.find("only a command named dosbox"), std::string::npos);
}

}  // namespace
}  // namespace host
