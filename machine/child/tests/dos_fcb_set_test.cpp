// The child DOS's FCB files without a CPU: FCBs in plain bytes over a
// folder drive (ONE.TXT "abcdef", ART\C1.TXT) and the run's files.
#include "machine/child/dos_fcb_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "machine/drives/directory_drive.h"
#include "machine/platform/bytes.h"
#include "machine/platform/platform.h"
#include "machine/testing/scratch_dir.h"

namespace pc::dos {
namespace {

// Drives an FcbSet directly with FCB byte arrays and compares result codes, the bytes left in a
// transfer area and the fields written back into the FCB. Each test builds its own Fcbs, whose
// constructor fills a scratch folder, opens it as drive index 2 and sets up a Volumes and then an
// FcbSet over it. Record size and position live in the FCB itself, so a test opens the FCB first
// and then sets those fields before a read or write. Files created through the set can be read,
// renamed and removed through it, while the scratch folder keeps its own files.
struct Fcbs {
    Fcbs() {
        dir.write("ONE.TXT", "abcdef");
        std::filesystem::create_directory(dir.file("ART"));
        dir.write("ART/C1.TXT", "in art");
        drive = open_directory_drive(dir.path());
        // The lambda captures this, so a fixture must stay where it was built. Only index 2 (C)
        // has a drive, the 2 after it makes C current, and false keeps the run's writes out of the
        // scratch folder.
        volumes = std::make_unique<Volumes>(
            [this](uint8_t index) { return index == 2 ? drive.get() : nullptr; }, 2, false);
        set = std::make_unique<FcbSet>(*volumes);
    }
    // An FCB of the current drive for an 11-character name (a new name
    // after it at 11h, for renames).
    static std::array<uint8_t, fcb::SIZE> fcb(const char* name11, const char* new11 = nullptr) {
        // The zeros leave the drive byte at 0, the current drive. After an open it holds 3, which
        // is index 2 plus 1.
        std::array<uint8_t, fcb::SIZE> f{};
        // Exactly 11 bytes are copied, so the name must be padded with blanks to eight and three
        // characters: "ONE     TXT".
        std::memcpy(f.data() + fcb::NAME, name11, 11);
        if (new11) std::memcpy(f.data() + 0x11, new11, 11);
        return f;
    }
    // A room below 256 makes the area look shorter than the buffer behind it; a larger one is cut
    // to the 256 bytes that exist.
    TransferArea area(size_t room) { return {dta.data(), std::min(room, dta.size())}; }
    std::string dta_text(size_t n) const { return std::string(dta.begin(), dta.begin() + n); }

    // Members are destroyed in reverse order, so the set and the volumes go before the drive that
    // the lambda hands out, and the scratch folder goes last.
    testing::ScratchDir dir;
    std::unique_ptr<Drive> drive;
    std::unique_ptr<Volumes> volumes;
    std::unique_ptr<FcbSet> set;
    std::array<uint8_t, 256> dta{};
};

// ONE.TXT has 6 bytes, so records of 4 give "abcd", then "ef" with two zeros, then the end of the
// file. A sequential read moves the current record on after a whole or partial record but not at
// the end. A random read sets the current record from the random record and leaves it there:
// record 2 stays 2.
TEST(DosFcbSet, ReadsRecordsAsDosDoes) {
    struct Case {
        const char* what;
        uint16_t record_size;
        char call;  // s sequential, r random, b block of two
        uint32_t record;
        // Two records of 4 need 8 bytes, so a room of 7 refuses the whole block: the count comes
        // back 0 and the random record does not move.
        size_t room;
        uint8_t result;
        std::string bytes;  // the transfer area's first record_size*records
        uint16_t count;     // records done by a block read
        uint32_t next;      // the current record after it (block: the random record)
    } cases[] = {
        {"a whole record", 4, 's', 0, 256, READ_OK, "abcd", 0, 1},
        {"the last record in part, padded with zeros", 4, 's', 1, 256, READ_PARTIAL,
         std::string("ef\0\0", 4), 0, 2},
        {"past the end", 4, 's', 2, 256, READ_END_OF_FILE, "", 0, 2},
        {"a random record", 2, 'r', 2, 256, READ_OK, "ef", 0, 2},
        {"a random record past the end", 2, 'r', 3, 256, READ_END_OF_FILE, "", 0, 3},
        {"a block, its last record in part", 4, 'b', 0, 256, READ_PARTIAL,
         std::string("abcdef\0\0", 8), 2, 2},
        {"a block from the second record", 2, 'b', 1, 256, READ_OK, "cdef", 2, 3},
        {"a transfer area too small for the records", 4, 'b', 0, 7, READ_DTA_TOO_SMALL, "", 0, 0},
        {"the default record size is 128", 0, 's', 0, 256, READ_PARTIAL,
         std::string("abcdef") + std::string(122, '\0'), 0, 1},
    };
    for (const Case& c : cases) {
        Fcbs t;
        auto f = Fcbs::fcb("ONE     TXT");
        ASSERT_EQ(t.set->open(f.data(), false), FCB_OK) << c.what;
        EXPECT_EQ(get32(f.data() + fcb::FILE_SIZE), 6u);
        EXPECT_EQ(f[fcb::DRIVE], 3) << "the current drive filled in";
        put16(f.data() + fcb::RECORD_SIZE, c.record_size);
        // The buffer starts as zeros, so it is filled with another value to prove that the zeros
        // after a partial record come from the read.
        t.dta.fill(0x55);
        uint8_t result = 0;
        // The count goes in as the records wanted and comes back as the records done, a partial
        // one included.
        uint16_t count = 2;
        if (c.call == 's') {
            put16(f.data() + fcb::CURRENT_BLOCK, 0);
            f[fcb::CURRENT_RECORD] = static_cast<uint8_t>(c.record);
            result = t.set->sequential_read(f.data(), t.area(c.room));
        } else {
            put32(f.data() + fcb::RANDOM_RECORD, c.record);
            result = c.call == 'r' ? t.set->random_read(f.data(), t.area(c.room))
                                   : t.set->block_read(f.data(), t.area(c.room), count);
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(t.dta_text(c.bytes.size()), c.bytes) << c.what;
        if (c.call == 'b') {
            EXPECT_EQ(count, c.count) << c.what;
            EXPECT_EQ(get32(f.data() + fcb::RANDOM_RECORD), c.next) << c.what;
        } else {
            EXPECT_EQ(f[fcb::CURRENT_RECORD], c.next) << c.what;
        }
    }
}

// Two sequential writes of 3 bytes make "abcdef", the refused third one adds nothing, and the
// random write to record 0 turns it into "XYZdef".
TEST(DosFcbSet, WritesCutsAndSizesTheRunsFiles) {
    Fcbs t;
    auto f = Fcbs::fcb("NEW     DAT");
    ASSERT_EQ(t.set->open(f.data(), true), FCB_OK);
    put16(f.data() + fcb::RECORD_SIZE, 3);
    std::memcpy(t.dta.data(), "abc", 3);
    EXPECT_EQ(t.set->sequential_write(f.data(), t.area(256)), 0);
    std::memcpy(t.dta.data(), "def", 3);
    EXPECT_EQ(t.set->sequential_write(f.data(), t.area(256)), 0);
    EXPECT_EQ(get32(f.data() + fcb::FILE_SIZE), 6u);
    // The 2 returned is a result code like the 0 of the writes before it, not a number of bytes.
    EXPECT_EQ(t.set->sequential_write(f.data(), t.area(2)), 2) << "the area is too small";
    put32(f.data() + fcb::RANDOM_RECORD, 0);
    std::memcpy(t.dta.data(), "XYZ", 3);
    EXPECT_EQ(t.set->random_write(f.data(), t.area(256)), 0);
    // The size comes back in the random record field as a number of records, here 6 / 3 = 2,
    // replacing the 0 put there for the write.
    EXPECT_EQ(t.set->file_size(f.data()), FCB_OK);
    EXPECT_EQ(get32(f.data() + fcb::RANDOM_RECORD), 2u) << "records of 3: two";
    EXPECT_EQ(t.set->close(f.data()), FCB_OK);
    EXPECT_EQ(t.set->sequential_read(f.data(), t.area(256)), READ_END_OF_FILE)
        << "a closed FCB reads nothing";

    // A second FCB finds the file after the first was closed, so the bytes belong to the set's
    // files and not to the FCB that wrote them.
    auto again = Fcbs::fcb("NEW     DAT");
    ASSERT_EQ(t.set->open(again.data(), false), FCB_OK);
    put16(again.data() + fcb::RECORD_SIZE, 6);
    EXPECT_EQ(t.set->sequential_read(again.data(), t.area(256)), READ_OK);
    EXPECT_EQ(t.dta_text(6), "XYZdef");
    // No records: the file is cut to the random record.
    put16(again.data() + fcb::RECORD_SIZE, 2);
    // The new length is the random record times the record size: 1 * 2 = 2 bytes, down from 6.
    put32(again.data() + fcb::RANDOM_RECORD, 1);
    uint16_t count = 0;
    EXPECT_EQ(t.set->block_write(again.data(), t.area(256), count), 0);
    EXPECT_EQ(get32(again.data() + fcb::FILE_SIZE), 2u);
    EXPECT_FALSE(t.dir.read("NEW.DAT")) << "the run's file is its own";
}

TEST(DosFcbSet, SearchesRemovesAndRenamesByPattern) {
    Fcbs t;
    for (const char* name : {"A       TMP", "B       TMP"}) {
        auto f = Fcbs::fcb(name);
        ASSERT_EQ(t.set->open(f.data(), true), FCB_OK);
        t.set->close(f.data());
    }
    // Repeats the search with one FCB, first set only on the first call, until it fails, and joins
    // the names with blanks in the order found.
    auto found = [&](const char* pattern, bool extended, uint8_t attributes) {
        std::string names;
        auto f = Fcbs::fcb(pattern);
        for (bool first = true;; first = false) {
            if (t.set->search(f.data(), first, extended, attributes, t.area(256)) != FCB_OK) break;
            // An extended reply has 7 bytes in front, starting with 0xFF. After them comes the
            // same layout as a plain reply: the drive byte, then the 11-character name.
            const uint8_t* entry = t.dta.data() + (extended ? 7 : 0);
            names += (names.empty() ? "" : " ") + std::string(entry + 1, entry + 12);
            EXPECT_EQ(entry[0], 3) << "the drive";
            if (extended) {
                EXPECT_EQ(t.dta[0], 0xFF);
            }
        }
        return names;
    };
    EXPECT_EQ(found("????????TMP", false, 0), "A       TMP B       TMP");
    EXPECT_EQ(found("ONE     TXT", false, 0), "ONE     TXT");
    EXPECT_EQ(found("ART        ", false, 0), "") << "folders only when asked for";
    EXPECT_EQ(found("ART        ", true, 0x10), "ART        ");
    // A question mark in the new name keeps the old character at that place, so only the extension
    // changes and A.TMP becomes A.BAK.
    auto rename = Fcbs::fcb("A       TMP", "????????BAK");
    EXPECT_EQ(t.set->rename(rename.data()), FCB_OK);
    EXPECT_EQ(found("????????BAK", false, 0), "A       BAK");
    auto remove = Fcbs::fcb("????????TMP");
    // One call removes whatever matches. B.TMP is the only match left after the rename, so the
    // same call made again finds nothing.
    EXPECT_EQ(t.set->remove(remove.data()), FCB_OK);
    EXPECT_EQ(found("????????TMP", false, 0), "");
    EXPECT_EQ(t.set->remove(remove.data()), FCB_NOT_FOUND);
    auto drive_file = Fcbs::fcb("ONE     TXT");
    EXPECT_EQ(t.set->remove(drive_file.data()), FCB_NOT_FOUND) << "the drive's file stays";
    EXPECT_EQ(found("ONE     TXT", false, 0), "ONE     TXT");
    // A reply is the drive byte and a 32-byte directory entry, 33 bytes in all, so a room of 32 is
    // one too few.
    EXPECT_EQ(t.set->search(drive_file.data(), true, false, 0, t.area(32)), FCB_NOT_FOUND)
        << "no room for the entry";
}

TEST(DosFcbSet, NamesAreInTheCurrentFolder) {
    Fcbs t;
    // An FCB has no place for a path, so the current folder alone decides which file a name means:
    // C1.TXT opens here and the root's ONE.TXT does not.
    ASSERT_EQ(t.volumes->change_folder("ART"), 0);
    auto f = Fcbs::fcb("C1      TXT");
    ASSERT_EQ(t.set->open(f.data(), false), FCB_OK);
    put16(f.data() + fcb::RECORD_SIZE, 6);
    EXPECT_EQ(t.set->sequential_read(f.data(), t.area(256)), READ_OK);
    EXPECT_EQ(t.dta_text(6), "in art");
    auto root = Fcbs::fcb("ONE     TXT");
    EXPECT_EQ(t.set->open(root.data(), false), FCB_NOT_FOUND);
    // An extended FCB's search for folders finds the folder's dots first,
    // as their 11-character names.
    auto all = Fcbs::fcb("???????????");
    std::string names;
    for (bool first = true; t.set->search(all.data(), first, true, 0x10, t.area(256)) == FCB_OK;
         first = false) {
        // The name starts at 8, after the 7 bytes in front and the drive byte, and ends before 19.
        // The separator is a bar because the names contain blanks.
        names += (names.empty() ? "" : "|") + std::string(t.dta.begin() + 8, t.dta.begin() + 19);
        if (t.dta[8] == '.') {
            EXPECT_EQ(t.dta[7 + 12], 0x10) << "a folder";
        }
    }
    EXPECT_EQ(names, ".          |..         |C1      TXT");
    // The set holds 64 files at most (the run's own: no drive's file is
    // kept open).
    auto made = Fcbs::fcb("MANY    DAT");
    ASSERT_EQ(t.set->open(made.data(), true), FCB_OK);
    int opened = 0;
    // Each open takes a place of its own, even for the same file. C1.TXT and the created file hold
    // two of the 64, so 62 opens work and the last 8 of the 70 fail.
    for (int i = 0; i < 70; ++i) {
        auto many = Fcbs::fcb("MANY    DAT");
        if (t.set->open(many.data(), false) == FCB_OK) ++opened;
    }
    EXPECT_EQ(opened, 62) << "two are open already";
}

}  // namespace
}  // namespace pc::dos
