// The FCB file services over a directory drive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "machine/testing/rig.h"

namespace pc {
namespace {

using testing::Rig;

// Exercises the machine's FCB open, sequential read and close services on files in scratch drives,
// checking result codes, control block fields and delivered bytes. A test writes its host files,
// builds a raw control block and passes the same bytes to successive calls, because the open
// file's size and position live in that block. Reads deliver into a transfer area that must be set
// first, and the record size is changed only after the open, which sets its own.
struct Fcb {
    uint8_t bytes[fcb::SIZE] = {};
    explicit Fcb(const char name11[12], uint8_t drive = 0) {
        bytes[0] = drive;
        // The name is eight characters and a three-character extension, both padded with blanks
        // and without a dot. Exactly 11 bytes are copied, so the terminator stays out of the block
        // and a shorter string must not be passed.
        std::memcpy(bytes + 1, name11, 11);
    }
    // Low byte first: C8h 00h reads as 200.
    uint16_t word(int at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
    uint32_t size() const {
        return word(fcb::FILE_SIZE) | uint32_t{word(fcb::FILE_SIZE + 2)} << 16;
    }
};

TEST(DosFiles, OpenFillsTheControlBlockAndMatchesNamesCaseInsensitively) {
    Rig rig;
    rig.drive_c.write("toc.Txt", std::string(200, 'x'));
    rig.drive_c.write("GRABBAG", "g");
    Machine& m = rig.machine();

    Fcb toc("TOC     TXT");
    ASSERT_EQ(m.dos_open_file(toc.bytes), FCB_OK);
    EXPECT_EQ(toc.size(), 200u);
    EXPECT_EQ(toc.word(fcb::RECORD_SIZE), 128);
    EXPECT_EQ(toc.word(fcb::CURRENT_BLOCK), 0);
    EXPECT_EQ(toc.bytes[0], 3) << "drive 0 becomes the current drive, C";
    EXPECT_EQ(m.dos_close_file(toc.bytes), FCB_OK);

    Fcb grabbag("GRABBAG    ");
    EXPECT_EQ(m.dos_open_file(grabbag.bytes), FCB_OK);
    m.dos_close_file(grabbag.bytes);

    const auto lines = rig.trace_lines();
    // The log shows the drive byte as the caller passed it, 0, although the open has by now
    // replaced it with 3 in the block.
    EXPECT_EQ(lines[0], "int21 0f drive=0 name=\"TOC     TXT\" -> 00");
    EXPECT_EQ(lines[1], "int21 10");
}

// The first three names are what cutting a long host name to 8.3 would give: A.TEXT must not
// answer to "A       TEX". The others are a directory, a FIFO, a link to a device and a file that
// does not exist. A plain blocking open of the FIFO would hang for want of a writer.
TEST(DosFiles, WhatCannotBeReadOrHasNo83NameIsNotFound) {
    Rig rig;
    rig.drive_c.write("LONGFILENAME.TXT", "x");
    rig.drive_c.write("A.TEXT", "x");
    rig.drive_c.write("TWO.DOTS.TXT", "x");
    std::filesystem::create_directory(rig.drive_c.path() + "/SUBDIR.TXT");
    ::mkfifo((rig.drive_c.path() + "/FIFO.TXT").c_str(), 0600);
    std::filesystem::create_symlink("/dev/null", rig.drive_c.path() + "/DEV.TXT");
    Machine& m = rig.machine();
    for (const char* name : {"LONGFILETXT", "A       TEX", "TWO     TXT", "SUBDIR  TXT",
                             "FIFO    TXT", "DEV     TXT", "MISSING TXT"}) {
        Fcb f(name);
        EXPECT_EQ(m.dos_open_file(f.bytes), FCB_NOT_FOUND) << name;
        EXPECT_EQ(m.dos_close_file(f.bytes), FCB_NOT_FOUND) << name;
    }
}

// The block's drive byte counts from 1 (A is 1, C is 3), with 0 for the current drive. The rig's
// current_drive counts from 0, so its default of 2 is C.
TEST(DosFiles, DriveBytesNameTheDrive) {
    Rig rig;
    rig.drive_a.write("ONLYA.TXT", "a");
    rig.drive_c.write("ONLYC.TXT", "c");
    Machine& m = rig.machine();
    struct Case {
        const char* name;
        uint8_t drive;
        uint8_t result;
    } cases[] = {
        {"ONLYA   TXT", 0, FCB_NOT_FOUND}, {"ONLYA   TXT", 1, FCB_OK},
        {"ONLYC   TXT", 0, FCB_OK},        {"ONLYC   TXT", 3, FCB_OK},
        {"ONLYC   TXT", 2, FCB_NOT_FOUND},  // B: is not mapped
    };
    for (const Case& c : cases) {
        Fcb f(c.name, c.drive);
        EXPECT_EQ(m.dos_open_file(f.bytes), c.result) << c.name << " on " << int(c.drive);
        m.dos_close_file(f.bytes);
    }
}

TEST(DosFiles, SequentialReadGivesRecordsThenPartialThenEnd) {
    // With 80-byte records, 81 bytes give one full record, then a partial one of 1 byte and 79
    // zeros, then the end. A size that is an exact multiple, such as 80, goes straight to the end
    // with no partial record. Reading on past the end repeats the same answer.
    struct Case {
        size_t size;
        std::vector<uint8_t> results;
    } cases[] = {
        {0, {READ_END_OF_FILE}},
        {80, {READ_OK, READ_END_OF_FILE}},
        {81, {READ_OK, READ_PARTIAL, READ_END_OF_FILE}},
        {200, {READ_OK, READ_OK, READ_PARTIAL, READ_END_OF_FILE, READ_END_OF_FILE}},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::string bytes;
        for (size_t i = 0; i < c.size; ++i) bytes += static_cast<char>('A' + i % 26);
        rig.drive_c.write("F.TXT", bytes);
        Machine& m = rig.machine();
        uint8_t dta[80];
        m.dos_set_transfer_area(dta);
        Fcb f("F       TXT");
        ASSERT_EQ(m.dos_open_file(f.bytes), FCB_OK);
        // Must follow the open, which sets 128. Writing the low byte is enough, as the high byte
        // of 128 is already 0.
        f.bytes[fcb::RECORD_SIZE] = 80;
        std::string got;
        for (size_t i = 0; i < c.results.size(); ++i) {
            // A filler other than 0 proves that the zeros after a partial record were written by
            // the read.
            std::memset(dta, 0xEE, sizeof dta);
            uint8_t result = m.dos_sequential_read(f.bytes);
            EXPECT_EQ(result, c.results[i]) << "size " << c.size << " read " << i;
            if (result == READ_OK || result == READ_PARTIAL) {
                // Bytes of the file in this record: for size 200 the third read has min(80, 200 -
                // 160) = 40.
                size_t real = std::min<size_t>(80, c.size - got.size());
                got.append(reinterpret_cast<char*>(dta), real);
                for (size_t k = real; k < 80; ++k) EXPECT_EQ(dta[k], 0) << "padding";
            }
        }
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(m.dos_close_file(f.bytes), FCB_OK);
    }
}

// A block is 128 records, so after 130 reads the position is block 1, record 2 (130 = 128 + 2).
// Each record is filled with its own number, at most 129, which fits in a byte and shows any
// record skipped or repeated at the boundary.
TEST(DosFiles, RecordsCrossTheBlockBoundary) {
    Rig rig;
    std::string bytes(130 * 80, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / 80);
    rig.drive_c.write("BIG.TXT", bytes);
    Machine& m = rig.machine();
    uint8_t dta[80];
    m.dos_set_transfer_area(dta);
    Fcb f("BIG     TXT");
    ASSERT_EQ(m.dos_open_file(f.bytes), FCB_OK);
    f.bytes[fcb::RECORD_SIZE] = 80;
    for (int record = 0; record < 130; ++record) {
        ASSERT_EQ(m.dos_sequential_read(f.bytes), READ_OK);
        ASSERT_EQ(dta[0], static_cast<uint8_t>(record));
    }
    EXPECT_EQ(f.word(fcb::CURRENT_BLOCK), 1);
    EXPECT_EQ(f.bytes[fcb::CURRENT_RECORD], 2);
    EXPECT_EQ(m.dos_sequential_read(f.bytes), READ_END_OF_FILE);
}

TEST(DosFiles, ReadingWithoutAnOpenEndsAtOnce) {
    Rig rig;
    Machine& m = rig.machine();
    uint8_t dta[80];
    m.dos_set_transfer_area(dta);
    // Apart from the name, the block is all zeros, so it has no size or record size to read by.
    Fcb f("NEVER   TXT");
    EXPECT_EQ(m.dos_sequential_read(f.bytes), READ_END_OF_FILE);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// The differing sizes tell which file was opened. The expected choices agree with byte order,
// capitals before small letters: TOC.TXT wins in the first case, and in the second, where that
// name is a directory, tOC.TXT comes before toc.txt. The host's file system must distinguish case
// for these files to exist side by side.
TEST(DosFiles, NamesThatDifferOnlyInCaseAlwaysGiveTheSameFile) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;  // name, contents ("" = directory)
        uint32_t size;
    } cases[] = {
        {{{"toc.txt", "aa"}, {"TOC.TXT", "aaaa"}, {"Toc.txt", "a"}}, 4},
        {{{"toc.txt", "aa"}, {"TOC.TXT", ""}, {"tOC.TXT", "aaa"}}, 3},
        {{{"toc.txt", "aa"}}, 2},
    };
    for (const Case& c : cases) {
        testing::Rig rig;
        for (const auto& [name, contents] : c.files) {
            if (contents.empty()) {
                std::filesystem::create_directory(rig.drive_c.path() + "/" + name);
            } else {
                rig.drive_c.write(name, contents);
            }
        }
        Fcb f("TOC     TXT");
        ASSERT_EQ(rig.machine().dos_open_file(f.bytes), FCB_OK);
        EXPECT_EQ(f.size(), c.size);
        rig.machine().dos_close_file(f.bytes);
    }
}

}  // namespace
}  // namespace pc
