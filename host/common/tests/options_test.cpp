/*
 * Checks the command-line parser, the option table, the help text and the README's table against
 * one another. The tests other than the README's go through parse(), which builds an argv and
 * hands back the outcome, the options and both texts. The walk over option_table() gets a fitting
 * argument for an option from valid_argument. Key files lie in a scratch folder, which must exist
 * until the parser has read them.
 */
#include "host/common/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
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

// The default is the showcase reader, which also knows the demo options; a check of the article
// reader must name it.
Parsed parse(std::vector<std::string> args, Reader reader = FOR_SHOWCASE_READER) {
    // The program's name takes argv[0]. It goes in before the pointers are taken, because growing
    // the vector could move the strings.
    args.insert(args.begin(), "reader");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p;
    p.outcome = parse_options(static_cast<int>(argv.size()), argv.data(), "reader", reader,
                              p.options, p.out, p.error);
    return p;
}

std::vector<uint8_t> scans(const Options& o) {
    std::vector<uint8_t> out;
    for (const pc::KeyPress& k : o.keys) out.push_back(k.scan);
    return out;
}

TEST(KeysFile, KeysFromFileAndListAddUpInCommandLineOrder) {
    pc::testing::ScratchDir dir;
    // A # starts a comment up to the end of its line, also after a key; blank lines, tabs and
    // repeated spaces only separate keys. The last line has no newline and must still count.
    const std::string file =
        dir.write("keys", "# the way to an article\nF1  F2\tEsc # back\n\n  PgDn\n23:04");
    Parsed p = parse({"--keys=Home", "--keys-file=" + file, "--keys=End F3"});
    ASSERT_EQ(p.outcome, ParseOutcome::Run) << p.error;
    // Home (0x47), then the file's F1, F2, Esc, PgDn and 23:04, then End and F3. 23:04 is ASCII
    // 0x23 with scan code 0x04, hence the '#' at index 5.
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
        // The message must stay on one line even when it quotes bytes from the file.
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

// A value each option takes.
std::string valid_argument(const OptionSpec& option, const std::string& keys_file) {
    // The first check that fits wins: an option without a value, or with an optional one, goes
    // bare; then come a listed word, the low end of a range, and last the forms told by value or
    // name.
    const std::string name = option.name, value = option.value;
    if (value.empty() || value[0] == '[') return name;
    // The words are separated by spaces; with a single word find gives npos and substr takes the
    // whole string.
    if (*option.words)
        return name + "=" +
               std::string(option.words).substr(0, std::string(option.words).find(' '));
    if (option.high > 0) return name + "=" + std::to_string(option.low);
    if (value == "=X") return name + "=A";
    if (value == "=X:PATH" || value == "=[X:]PATH") return name + "=A:TOC.TXT";
    if (name == "--keys") return name + "=F1";
    // This one needs a real file, since the parser reads it at once.
    if (name == "--keys-file") return name + "=" + keys_file;
    return name + "=out";
}

TEST(OptionTable, EachOptionIsItsReadersAndUnknownToTheOther) {
    pc::testing::ScratchDir dir;
    const std::string keys_file = dir.write("keys", "F1");
    for (const OptionSpec& option : option_table()) {
        const std::string arg = valid_argument(option, keys_file);
        for (const Reader reader : {FOR_ARTICLE_READER, FOR_SHOWCASE_READER}) {
            SCOPED_TRACE(arg + (reader == FOR_ARTICLE_READER ? " (article)" : " (showcase)"));
            const Parsed p = parse({arg}, reader);
            // `readers` is a set of bits, one option may belong to both. The check asks for
            // anything but Error, because an accepted option may also end in Done.
            if (option.readers & reader) {
                EXPECT_NE(p.outcome, ParseOutcome::Error) << p.error;
            } else {
                EXPECT_EQ(p.outcome, ParseOutcome::Error);
                EXPECT_EQ(p.error, "reader: unknown option '" + arg + "' (see --help)");
            }
        }
    }
    // The demos' options are the showcase reader's alone.
    for (const char* arg : {"--demo-runner=builtin", "--demo-speed=max", "--demo-writable",
                            "--demo-timeout=5", "--demo-log=log", "--audio=a.wav"}) {
        // The loop above follows the table's own bits and would agree with a wrong one; these
        // names are written out, so an option given to the other reader shows up here.
        EXPECT_EQ(parse({arg}, FOR_ARTICLE_READER).error,
                  "reader: unknown option '" + std::string(arg) + "' (see --help)");
        EXPECT_EQ(parse({arg}, FOR_SHOWCASE_READER).outcome, ParseOutcome::Run) << arg;
    }
    for (const char* arg : {"--adapter=mono", "--memory=256", "--coprocessor", "--dos=1", "--mute"})
        EXPECT_EQ(parse({arg}, FOR_ARTICLE_READER).outcome, ParseOutcome::Run) << arg;
}

// The numbers' ranges are the parser's and --help's.
TEST(OptionTable, NumbersHaveTheirRangesInTheParserAndInHelp) {
    struct Case {
        std::string option;
        long low, high;
        std::string shown;  // how --help names the range
    } cases[] = {
        {"--memory", 16, 640, "16 to 640"},
        {"--scale", 1, 16, "1 to 16"},
        {"--demo-timeout", 1, 3600, "1 to 3600"},
        {"--demo-speed", 1000, 999999999, "1000 up"},
    };
    const std::string help = parse({"--help"}).out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Both ends of the range are accepted and the next number beyond either is refused: 16 and
        // 640 pass, 15 and 641 fail. For --scale this makes 0 an error on the command line,
        // although Options starts with 0.
        EXPECT_EQ(parse({c.option + "=" + std::to_string(c.low)}).outcome, ParseOutcome::Run);
        EXPECT_EQ(parse({c.option + "=" + std::to_string(c.high)}).outcome, ParseOutcome::Run);
        EXPECT_EQ(parse({c.option + "=" + std::to_string(c.low - 1)}).outcome, ParseOutcome::Error);
        EXPECT_EQ(parse({c.option + "=" + std::to_string(c.high + 1)}).outcome,
                  ParseOutcome::Error);
        EXPECT_EQ(parse({c.option}).outcome, ParseOutcome::Error);
        // The two leading spaces and the "=" find the option's own entry and not a mention
        // elsewhere. The entry runs up to the next line that begins with two spaces and a dash, so
        // its wrapped lines are searched too; after the last entry next is npos and the rest of
        // the text is taken.
        const size_t line = help.find("  " + c.option + "=");
        ASSERT_NE(line, std::string::npos);
        const size_t next = help.find("\n  -", line + 1);
        EXPECT_NE(help.substr(line, next - line).find(c.shown), std::string::npos)
            << help.substr(line, next - line);
    }
    EXPECT_EQ(parse({"--memory=15"}).error, "reader: --memory needs a size in KiB from 16 to 640");
}

TEST(Help, EachReaderListsItsOwnOptionsAndTheKeys) {
    const std::string article = parse({"--help"}, FOR_ARTICLE_READER).out;
    const std::string showcase = parse({"--help"}, FOR_SHOWCASE_READER).out;
    for (const char* option : {"--demo-runner=", "--demo-speed=", "--demo-writable",
                               "--demo-timeout=", "--demo-log=", "--audio=", "Ctrl-]"}) {
        EXPECT_EQ(article.find(option), std::string::npos) << option;
        EXPECT_NE(showcase.find(option), std::string::npos) << option;
    }
    for (const std::string& help : {article, showcase}) {
        for (const char* word : {"--mute", "--coprocessor", "--memory=KIB", "F12 (a screenshot)",
                                 "and F12, which saves a screenshot", "A to Z"})
            EXPECT_NE(help.find(word), std::string::npos) << word;
        std::istringstream lines(help);
        // 79 characters fit an 80-column terminal without wrapping.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
    std::string keys = showcase.substr(showcase.find("Keys in the terminal"));
    // Line breaks become spaces, so the sentence is found wherever the help wraps it.
    std::replace(keys.begin(), keys.end(), '\n', ' ');
    EXPECT_NE(keys.find("F1 on a demo's advertisement runs the demo (Spline needs --coprocessor)"),
              std::string::npos);
}

// The README keeps the table as text; it is the one the table makes.
TEST(OptionTable, TheReadmeTableIsTheGeneratedOne) {
    std::ifstream file(READERS_README);
    ASSERT_TRUE(file) << READERS_README;
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const size_t start = readme.find("| option | meaning |\n");
    ASSERT_NE(start, std::string::npos) << "README.md has no option table";
    const size_t end = readme.find("\n\n", start);
    // The table ends at the first blank line; end + 1 keeps the newline of its last row, which the
    // comparison needs.
    const std::string committed = readme.substr(start, end + 1 - start);
    const std::string generated = readme_option_table();
    // What follows only looks for the first differing line, to make the failure readable.
    if (committed == generated) return;
    std::istringstream a(committed), b(generated);
    std::string left, right;
    for (int line = 1;; ++line) {
        const bool more_left = static_cast<bool>(std::getline(a, left));
        const bool more_right = static_cast<bool>(std::getline(b, right));
        if (!more_left && !more_right) break;
        // A side that has run out yields an empty string, just like a blank line, so the two flags
        // are compared as well.
        if (left != right || more_left != more_right) {
            ADD_FAILURE() << "README.md's option table differs at its line " << line
                          << " from build/host/common/reader_option_docs readme:\n  README: "
                          << (more_left ? left : "(end)")
                          << "\n  table:  " << (more_right ? right : "(end)");
            break;
        }
    }
}

}  // namespace
}  // namespace host
