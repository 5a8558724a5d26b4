/*
 * Drives a ShownFileWatch over a machine whose drives are scratch directories, calling its DOS
 * file and keyboard entry points directly in the order a program would: open by FCB, close, then
 * read keys. An open that succeeds makes a file the shown one, and it stays so after its close
 * until Esc is read. The tests observe that state through the title callback and through
 * shown_file.
 */
#include "host/tools/shown_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "machine/testing/rig.h"

namespace host {
namespace {

// An FCB for `name11` on the current drive.
std::vector<uint8_t> fcb(const char* name11) {
    // Byte 0 stays zero for the current drive; the name and extension fill bytes 1 to 11,
    // space-padded and without a dot. The copy takes exactly 11 bytes, so a short name needs its
    // padding: "TOC", five spaces, "TXT".
    std::vector<uint8_t> block(37, 0);
    std::memcpy(block.data() + 1, name11, 11);
    return block;
}

TEST(ShownFile, TitleNamesTheOpenedFileUntilEsc) {
    pc::testing::ScratchDir c;
    c.write("TOC.TXT", "contents\x1a");
    pc::testing::ScriptedConsole console;
    console.keys = {{'a', 0x1E}, {0x1B, 0x01}};
    pc::MachineConfig config;
    config.drives[2] = pc::open_directory_drive(c.path());
    pc::Machine machine(std::move(config), console);
    std::vector<std::string> titles;
    ShownFileWatch watch(machine, "BRAMBLECOURIER",
                         [&](const std::string& t) { titles.push_back(t); });

    auto missing = fcb("MISSING TXT");
    EXPECT_NE(watch.dos_open_file(missing.data()), 0);
    auto toc = fcb("TOC     TXT");
    EXPECT_EQ(watch.dos_open_file(toc.data()), 0);
    watch.dos_close_file(toc.data());
    watch.int16_read_key();  // a key in the viewer
    watch.int16_read_key();  // Esc leaves it
    // The whole list is compared, so a title for the missing file, or a repeated one after the
    // plain key, would fail here.
    EXPECT_EQ(titles, (std::vector<std::string>{"BRAMBLECOURIER", "BRAMBLECOURIER: TOC.TXT",
                                                "BRAMBLECOURIER"}));
}

// The copy key's text: the file shown as --cat converts it, from the drive
// the open found it on; nothing outside the viewer or once it is gone.
TEST(ShownFile, TextOfTheFileShownIsTheConvertedFile) {
    pc::testing::ScratchDir a, c;
    c.write("TOC.TXT", "line one\r\n\tTab\r\n  trailing   \r\n\xC9\xCD\xBB\r\n\x1agarbage");
    a.write("TOC.TXT", "drive A's\r\n");
    pc::testing::ScriptedConsole console;
    console.keys = {{0x1B, 0x01}};
    pc::MachineConfig config;
    config.drives[0] = pc::open_directory_drive(a.path());
    config.drives[2] = pc::open_directory_drive(c.path());
    pc::Machine machine(std::move(config), console);
    ShownFileWatch watch(machine, "BRAMBLECOURIER", nullptr);
    std::string name = "unchanged", text = "unchanged";
    EXPECT_FALSE(watch.shown_file(name, text)) << "nothing shown yet";

    auto on_c = fcb("TOC     TXT");
    ASSERT_EQ(watch.dos_open_file(on_c.data()), 0);
    ASSERT_TRUE(watch.shown_file(name, text));
    EXPECT_EQ(name, "TOC.TXT");
    // The tab at column 0 becomes eight spaces, trailing blanks go, CR LF becomes LF, the code
    // page 437 box bytes become UTF-8, and the text ends at the 1Ah byte, before "garbage".
    EXPECT_EQ(text, "line one\n        Tab\n  trailing\n\u2554\u2550\u2557\n");
    watch.dos_close_file(on_c.data());

    auto on_a = fcb("TOC     TXT");
    // Drive byte 1 is A, which overrides the current drive; both drives hold a TOC.TXT, so the
    // text tells which was read.
    on_a[0] = 1;
    ASSERT_EQ(watch.dos_open_file(on_a.data()), 0);
    ASSERT_TRUE(watch.shown_file(name, text));
    EXPECT_EQ(text, "drive A's\n");
    watch.dos_close_file(on_a.data());

    watch.int16_read_key();  // Esc leaves the viewer
    EXPECT_FALSE(watch.shown_file(name, text));

    // Opened again after Esc so that a file is being shown; the failure below then comes from its
    // removal.
    ASSERT_EQ(watch.dos_open_file(on_c.data()), 0);
    watch.dos_close_file(on_c.data());
    std::filesystem::remove(c.file("TOC.TXT"));
    EXPECT_FALSE(watch.shown_file(name, text)) << "the file went away";
}

// A file larger than the copy's limit is copied up to it, not whole.
TEST(ShownFile, TextOfAHugeFileStopsNearTheLimit) {
    pc::testing::ScratchDir c;
    const std::string line(79, 'x');
    std::string big;
    while (big.size() < ShownFileWatch::COPY_LIMIT + (1u << 20)) big += line + "\r\n";
    c.write("BIG.TXT", big);
    pc::testing::ScriptedConsole console;
    pc::MachineConfig config;
    config.drives[2] = pc::open_directory_drive(c.path());
    pc::Machine machine(std::move(config), console);
    ShownFileWatch watch(machine, "", nullptr);
    auto file = fcb("BIG     TXT");
    ASSERT_EQ(watch.dos_open_file(file.data()), 0);
    std::string name, text;
    ASSERT_TRUE(watch.shown_file(name, text));
    EXPECT_GE(text.size(), ShownFileWatch::COPY_LIMIT);
    EXPECT_LT(text.size(), ShownFileWatch::COPY_LIMIT + (256u << 10));
    // 79 letters, one LF and the next line's first letter make 81 characters.
    EXPECT_EQ(text.substr(0, 81), line + "\n" + "x");
}

}  // namespace
}  // namespace host
