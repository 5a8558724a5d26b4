#include "host/app/shown_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/testing/rig.h"

namespace host {
namespace {

// An FCB for `name11` on the current drive.
std::vector<uint8_t> fcb(const char* name11) {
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
    EXPECT_EQ(titles, (std::vector<std::string>{"BRAMBLECOURIER", "BRAMBLECOURIER: TOC.TXT",
                                                "BRAMBLECOURIER"}));
}

}  // namespace
}  // namespace host
