// The run's files over a drive that stays as it is.
#include "machine/child/overlay_drive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "machine/directory_drive.h"
#include "machine/testing/scratch_dir.h"

namespace pc {
namespace {

struct Overlaid {
    Overlaid() {
        dir.write("ONE.TXT", "abcdef");
        base = open_directory_drive(dir.path());
        drive = std::make_unique<OverlayDrive>(base.get());
    }
    std::string read(const char* name11) {
        DriveFile f{};
        if (!drive->open(name11, f)) return "(none)";
        std::string bytes(f.size, '\0');
        bytes.resize(drive->read(f, 0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
        drive->close(f);
        return bytes;
    }
    int listed(const std::string& host_name) {
        std::vector<DriveEntry> entries;
        drive->list("", entries);
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(),
                          [&](const DriveEntry& e) { return e.name == host_name; }));
    }
    testing::ScratchDir dir;
    std::unique_ptr<Drive> base;
    std::unique_ptr<OverlayDrive> drive;
};

TEST(OverlayDrive, WrittenFilesComeFirstAndTheDriveStaysAsItIs) {
    Overlaid o;
    EXPECT_EQ(o.read("ONE     TXT"), "abcdef");
    std::vector<uint8_t>& kept = o.drive->write("ONE     TXT", true);
    ASSERT_EQ(kept.size(), 6u) << "a file written in place starts as the drive's";
    kept[0] = 'X';
    kept.push_back('!');
    EXPECT_EQ(o.read("ONE     TXT"), "Xbcdef!");
    EXPECT_EQ(o.dir.read("ONE.TXT").value_or(""), "abcdef");
    EXPECT_EQ(o.listed("ONE.TXT"), 1) << "a written file is listed once";
    o.drive->write("ONE     TXT", false);
    EXPECT_EQ(o.read("ONE     TXT"), "") << "created again: emptied";

    o.drive->write("NEW     DAT", false).assign({'n'});
    EXPECT_TRUE(o.drive->exists("new     dat"));
    EXPECT_EQ(o.listed("NEW.DAT"), 1);
    EXPECT_FALSE(o.drive->rename("NEW     DAT", "ONE     TXT")) << "the name is taken";
    EXPECT_TRUE(o.drive->rename("NEW     DAT", "TWO     DAT"));
    EXPECT_EQ(o.read("TWO     DAT"), "n");
    EXPECT_EQ(o.read("NEW     DAT"), "(none)");
    EXPECT_TRUE(o.drive->remove("TWO     DAT"));
    EXPECT_FALSE(o.drive->remove("TWO     DAT"));
    EXPECT_EQ(o.listed("TWO.DAT"), 0);
}

}  // namespace
}  // namespace pc
