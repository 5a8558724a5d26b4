// The run's files over a drive that stays as it is.
#include "machine/child/overlay_drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "machine/drives/directory_drive.h"
#include "machine/testing/scratch_dir.h"

namespace pc {
namespace {

// An overlay over a real folder with one file of six bytes. Without a budget the overlay gets a
// null pointer, which the first test uses.
struct Overlaid {
    explicit Overlaid(OverlayBudget* budget = nullptr) {
        dir.write("ONE.TXT", "abcdef");
        base = open_directory_drive(dir.path());
        drive = std::make_unique<OverlayDrive>(base.get(), budget);
    }
    // Reads a file back through the drive's own open, read and close. A missing file gives
    // "(none)", so it can be told from an empty one, and the string is cut to the count that read
    // returns, so a short read shows.
    std::string read(const char* name11) {
        DriveFile f{};
        if (!drive->open(name11, f)) return "(none)";
        std::string bytes(f.size, '\0');
        bytes.resize(drive->read(f, 0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
        drive->close(f);
        return bytes;
    }
    // Counts instead of searching, since a file present both in the folder and in the overlay
    // could be listed twice. The name is the host's "ONE.TXT", not the padded 11 characters used
    // to open it.
    int listed(const std::string& host_name) {
        std::vector<DriveEntry> entries;
        drive->list("", entries);
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(),
                          [&](const DriveEntry& e) { return e.name == host_name; }));
    }
    // The order matters: members are destroyed in reverse, so the overlay goes before the drive it
    // points to, and that before the folder it reads.
    testing::ScratchDir dir;
    std::unique_ptr<Drive> base;
    std::unique_ptr<OverlayDrive> drive;
};

// Walks one overlay through writing, recreating, renaming and removing, so later steps depend on
// earlier ones: the rename onto ONE.TXT fails because that name is in use, and the second remove
// fails because the first one worked.
TEST(OverlayDrive, WrittenFilesComeFirstAndTheDriveStaysAsItIs) {
    Overlaid o;
    EXPECT_EQ(o.read("ONE     TXT"), "abcdef");
    // The second argument decides what the file starts with: true keeps the present contents,
    // false empties it, even if the overlay has written it before.
    OverlayFile& kept = o.drive->write("ONE     TXT", true);
    ASSERT_EQ(kept.size(), 6u) << "a file written in place starts as the drive's";
    kept.write(0, reinterpret_cast<const uint8_t*>("X"), 1);
    // Offset 6 is the current size, so this write extends the file by one byte, while the one
    // before it replaced a byte in place.
    kept.write(6, reinterpret_cast<const uint8_t*>("!"), 1);
    EXPECT_EQ(o.read("ONE     TXT"), "Xbcdef!");
    EXPECT_EQ(o.dir.read("ONE.TXT").value_or(""), "abcdef");
    EXPECT_EQ(o.listed("ONE.TXT"), 1) << "a written file is listed once";
    o.drive->write("ONE     TXT", false);
    EXPECT_EQ(o.read("ONE     TXT"), "") << "created again: emptied";

    o.drive->write("NEW     DAT", false).write(0, reinterpret_cast<const uint8_t*>("n"), 1);
    // Found in lower case too, though it was created in upper case.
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

constexpr uint64_t LIMIT = OverlayBudget::DEFAULT_LIMIT;
constexpr uint32_t PAGE = OverlayFile::PAGE;

// The pointer is into the string passed in, so a temporary such as bytes("x") lasts just until the
// end of the call it is used in.
const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// The run's files are the drive's file they started as plus the pages they
// changed: what they hold of their own is bounded by the budget (a full
// disk: short writes), whatever the offsets, and a large file of the drive
// opened for writing costs only its changed page.
TEST(OverlayDrive, RunsFilesKeepToTheBudgetAndKeepOnlyTheirChangedPages) {
    struct Case {
        const char* what;
        // Each check gets a fresh drive and budget from the loop below, so the used counts start
        // at zero.
        std::function<void(Overlaid&, OverlayBudget&)> check;
    } cases[] = {
        {"64 KiB at a time for ever: the disk is full at the budget, the last write short",
         [](Overlaid& o, OverlayBudget& budget) {
             OverlayFile& f = o.drive->write("FOREVER DAT", false);
             const std::string chunk(65535, 'f');
             uint64_t total = 0;
             size_t n = 0;
             // Ends at the first write that takes less than it was given; the bound of 1000 rounds
             // stops the test from running on if the limit were not kept. 65535 is the most one
             // DOS write can ask for in CX.
             for (int i = 0; i < 1000 && (n = f.write(static_cast<uint32_t>(total), bytes(chunk),
                                                      chunk.size())) == chunk.size();
                  ++i)
                 total += n;
             // The short write that ended the loop was not added inside it.
             total += n;
             EXPECT_EQ(total, LIMIT);
             EXPECT_EQ(n, LIMIT % chunk.size()) << "the last write short";
             EXPECT_EQ(f.write(static_cast<uint32_t>(total), bytes(chunk), 1), 0u);
             EXPECT_EQ(budget.used, LIMIT);
             EXPECT_EQ(f.size(), LIMIT);
             std::string back(4, '\0');
             // Two bytes remain before the end and four are asked for. The other two places keep
             // the zeros that the string was made with.
             f.read(static_cast<uint32_t>(LIMIT - 2), reinterpret_cast<uint8_t*>(back.data()), 4);
             EXPECT_EQ(back, std::string("ff\0\0", 4)) << "read to the end";
             // A write is cut short at the limit, but a resize past it fails as a whole.
             EXPECT_FALSE(f.resize(static_cast<uint32_t>(LIMIT + 1)));
             // A second drive of the run shares the budget; a removed
             // file gives its part back.
             OverlayDrive other(o.base.get(), &budget);
             EXPECT_EQ(other.write("OTHER   DAT", false).write(0, bytes("x"), 1), 0u);
             EXPECT_TRUE(o.drive->remove("FOREVER DAT"));
             EXPECT_EQ(budget.used, 0u);
             EXPECT_EQ(other.write("OTHER   DAT", false).write(0, bytes("x"), 1), 1u);
         }},
        {"7FFF:FFFFh and one byte: refused, nothing kept",
         [](Overlaid& o, OverlayBudget& budget) {
             OverlayFile& f = o.drive->write("FAR     DAT", false);
             // The limit applies to where the write would end, so a single byte at a far offset is
             // refused before any page is made, and the size stays 0.
             EXPECT_EQ(f.write(0x7FFFFFFF, bytes("x"), 1), 0u);
             EXPECT_FALSE(f.resize(0x7FFFFFFF)) << "40h with CX=0 there";
             EXPECT_EQ(f.size(), 0u);
             EXPECT_EQ(f.pages(), 0u);
             EXPECT_EQ(budget.used, 0u);
             // Up to the budget, the gap reads as zeros and costs its pages.
             const uint32_t at = static_cast<uint32_t>(LIMIT - PAGE);
             // Starts a page's length below the limit, so one page is stored while the budget is
             // charged for the whole length, gap included. pages() and used therefore differ for a
             // file with holes.
             EXPECT_EQ(f.write(at, bytes("xy"), 2), 2u);
             EXPECT_EQ(f.pages(), 1u) << "the gap is not kept";
             EXPECT_EQ(budget.used, LIMIT);
             std::string back(3, '?');
             EXPECT_EQ(f.read(at - 1, reinterpret_cast<uint8_t*>(back.data()), 3), 3u);
             EXPECT_EQ(back, std::string("\0xy", 3));
         }},
        {"a large file of the drive: one byte changed, one page kept",
         [](Overlaid& o, OverlayBudget& budget) {
             // 3 GiB, sparse, "HEAD" at its start and "TAIL" at its end.
             const std::string path = o.dir.file("LARGE.DAT");
             // Above 2^31 and below 2^32, so offsets in it fit an unsigned 32-bit number but not a
             // signed one.
             constexpr uint64_t SIZE = 3ull << 30;
             {
                 // The inner block closes the stream, so both marks are in the file before the
                 // drive opens it.
                 std::fstream out(
                     path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
                 out << "HEAD";
                 out.seekp(static_cast<std::streamoff>(SIZE - 4));
                 out << "TAIL";
             }
             OverlayFile& f = o.drive->write("LARGE   DAT", true);
             // The size may exceed the budget, because what still comes from the drive's file is
             // not charged.
             EXPECT_EQ(f.size(), SIZE);
             EXPECT_EQ(f.pages(), 0u) << "nothing copied at the open";
             // Five bytes past 2^31, in the middle of the hole; the bytes on either side must
             // still read as the base's zeros once the page is copied and changed.
             const uint32_t at = (2u << 30) + 5;
             EXPECT_EQ(f.write(at, bytes("x"), 1), 1u);
             EXPECT_EQ(f.pages(), 1u);
             EXPECT_EQ(budget.used, PAGE);
             std::string back(3, '?');
             f.read(at - 1, reinterpret_cast<uint8_t*>(back.data()), 3);
             EXPECT_EQ(back, std::string("\0x\0", 3));
             std::string head(4, '?'), tail(4, '?');
             f.read(0, reinterpret_cast<uint8_t*>(head.data()), 4);
             f.read(static_cast<uint32_t>(SIZE - 4), reinterpret_cast<uint8_t*>(tail.data()), 4);
             EXPECT_EQ(head + tail, "HEADTAIL") << "the rest is the drive's";
             std::ifstream in(path, std::ios::binary);
             in.seekg(at);
             EXPECT_EQ(in.get(), 0) << "the drive's file as it was";
         }},
        {"cut and extended again: zeros past the cut, the base no more",
         [](Overlaid& o, OverlayBudget& budget) {
             OverlayFile& f = o.drive->write("ONE     TXT", true);
             EXPECT_EQ(budget.used, 0u);
             f.write(4, bytes("Z"), 1);
             // The f after the Z comes from the base: the page is filled from the drive's file
             // before the byte is changed.
             EXPECT_EQ(o.read("ONE     TXT"), "abcdZf");
             EXPECT_EQ(budget.used, PAGE) << "the base's page, changed";
             EXPECT_TRUE(f.resize(3));
             // Bytes 3 and 4 were "dZ" before the cut. After it they must be zeros, neither the
             // overlay's old bytes nor the base's "d" and "e".
             EXPECT_TRUE(f.resize(5));
             EXPECT_EQ(o.read("ONE     TXT"), std::string("abc\0\0", 5));
             EXPECT_EQ(f.pages(), 1u);
             EXPECT_EQ(budget.used, PAGE);
             // Page 2 is written while page 1 is a gap, and both are charged: with the changed
             // page 0 that makes three.
             f.write(PAGE * 2, bytes("z"), 1);
             EXPECT_EQ(budget.used, 3u * PAGE) << "and the pages past the base's";
             f.clear();
             EXPECT_EQ(budget.used, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the drive that holds a pointer to it, so it is destroyed after it.
        OverlayBudget budget;
        Overlaid o(&budget);
        c.check(o, budget);
    }
}

}  // namespace
}  // namespace pc
