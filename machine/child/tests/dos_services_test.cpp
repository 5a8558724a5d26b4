// The child DOS's line editing, seeking and drive parameter blocks,
// without a CPU.
#include "machine/child/dos_services.h"

#include <gtest/gtest.h>

#include "machine/child/dos_disks.h"
#include "machine/platform/bytes.h"

namespace pc::dos {
namespace {

// Feeds a whole typed string to key(), one byte at a time, and compares both the finished line and
// the echo byte for byte. The echo counts as much as the line: Backspace must come out as "\b \b"
// to wipe a column, a refused key as a bell, and the CR is echoed even when the buffer is full.
TEST(DosLineEditor, KeepsToTheBufferAndEditsAsDosDoes) {
    struct Case {
        const char* what;
        // One place is kept back for the CR, so a size of 3 holds two characters: of "abcd" the c
        // and the d each ring. Sizes 0 and 1 both leave room for none, and the CR still ends the
        // line.
        uint8_t max;  // the buffer's size, the CR included
        std::string typed;
        // The two differ where one stored byte takes two columns: 1Ah is a single byte in the line
        // but shows as "^Z", so taking it back must echo "\b \b" twice.
        std::string line, echo;
    } cases[] = {
        {"a line", 10, "hi\r", "hi", "hi\r"},
        {"max-1 characters; a further one rings", 3, "abcd\r", "ab", "ab\a\a\r"},
        {"a buffer of one holds the CR only", 1, "a\r", "", "\a\r"},
        {"no buffer", 0, "a\r", "", "\a\r"},
        {"Backspace takes back one", 10, "ab\bc\r", "ac", "ab\b \bc\r"},
        {"Backspace on an empty line does nothing", 10, "\bx\r", "x", "x\r"},
        {"Esc cancels the line", 10,
         "ab\x1B"
         "c\r",
         "c", "ab\\\r\nc\r"},
        {"a control character shows as ^X and takes two places back", 10, "\x1A\b\r", "",
         "^Z\b \b\b \b\r"},
        {"a control character is stored as it is", 10, "\x01\r", "\x01", "^A\r"},
    };
    for (const Case& c : cases) {
        LineEditor editor(c.max);
        std::string echo;
        bool done = false;
        // Later answers overwrite earlier ones, so what is checked is the answer to the last key,
        // which is the CR in these cases.
        for (const char k : c.typed) done = editor.key(static_cast<uint8_t>(k), echo);
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(editor.line(), c.line) << c.what;
        EXPECT_EQ(echo, c.echo) << c.what;
    }
}

// The editor keeps a position in the template beside the line being built, and the keys differ in
// which of the two they move. With "hello", typing J stores it and steps over the h, so F3 then
// copies "ello" and gives "Jello". After Ins the typed "Oh, " leaves the position at 0 and F3
// copies all of "hello".
TEST(DosLineEditor, EditsFromTheTemplateWithDosKeys) {
    // A key is its character, or "\0" and its scan code.
    const std::string F1("\0\x3B", 2), F2("\0\x3C", 2), F3("\0\x3D", 2), F4("\0\x3E", 2),
        F5("\0\x3F", 2), RIGHT("\0\x4D", 2), INS("\0\x52", 2), DEL("\0\x53", 2);
    struct Case {
        const char* what;
        uint8_t max;
        // The typed string holds NUL bytes as markers for extended keys. They survive because the
        // key strings above are built with an explicit length of 2.
        std::string template_line, typed;
        std::string line, echo;
    } cases[] = {
        {"F1 and Right copy one character each", 20, "hello", F1 + RIGHT + "\r", "he", "he\r"},
        {"F3 copies the rest", 20, "hello", F1 + F3 + "\r", "hello", "hello\r"},
        {"a typed character takes a template character's place", 20, "hello", "J" + F3 + "\r",
         "Jello", "Jello\r"},
        {"Ins types without moving on in the template", 20, "hello", INS + "Oh, " + F3 + "\r",
         "Oh, hello", "Oh, hello\r"},
        {"Del skips one", 20, "hello", DEL + DEL + F3 + "\r", "llo", "llo\r"},
        {"F2 copies up to a character", 20, "one two", F2 + "t" + "\r", "one ", "one \r"},
        {"F2 of a character not there copies nothing", 20, "one two", F2 + "z" + "\r", "", "\r"},
        {"F4 skips up to a character", 20, "one two", F4 + "t" + F3 + "\r", "two", "two\r"},
        {"Backspace moves back in the template too", 20, "abc", F1 + F1 + "\b" + F3 + "\r", "abc",
         "ab\b \bbc\r"},
        {"F5 makes the line the template", 20, "old", "ne" + F5 + F3 + "w\r", "new",
         "ne@\r\nnew\r"},
        {"Esc starts the template again", 20, "abc", F1 + F1 + "\x1B" + F3 + "\r", "abc",
         "ab\\\r\nabc\r"},
        {"copies stop at the buffer's end", 4, "hello", F3 + "\r", "hel", "hel\a\r"},
        {"a control character in the template shows as ^X", 20, "a\x01", F3 + "\r", "a\x01",
         "a^A\r"},
        {"no template: copies do nothing", 20, "", F1 + F3 + F2 + "a" + "x\r", "x", "x\r"},
    };
    for (const Case& c : cases) {
        LineEditor editor(c.max, c.template_line);
        std::string echo;
        bool done = false;
        for (size_t i = 0; i < c.typed.size(); ++i) {
            // A NUL announces a scan code, and the extra step of i consumes it; otherwise the 3Bh
            // of F1 would be typed as a semicolon. F2 and F4 need one more key, which arrives
            // through key() as usual: in F2 + "t" the t is the character to search for and does
            // not enter the line.
            if (c.typed[i] == '\0') {
                editor.extended(static_cast<uint8_t>(c.typed[++i]), echo);
            } else {
                done = editor.key(static_cast<uint8_t>(c.typed[i]), echo);
            }
        }
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(editor.line(), c.line) << c.what;
        EXPECT_EQ(echo, c.echo) << c.what;
    }
}

// Takes each floppy from raw BPB bytes through geometry_of_bpb to drive_parameter_block and reads
// the block back. For 360K the FATs end at 1 + 2 * 2 = 5, where the root starts; 112 entries of 32
// bytes fill 7 sectors, so data starts at 12; (720 - 12) / 2 = 354 clusters, numbered from 2, make
// 355 the highest.
TEST(DosDriveParameters, BlocksOfTheFloppiesBpbsAndOfAFixedDisk) {
    struct Case {
        const char* what;
        // The BPB: bytes per sector, sectors per cluster, reserved, FATs,
        // root entries, sectors, media, sectors per FAT.
        uint16_t bps;
        uint8_t spc;
        uint16_t reserved;
        uint8_t fats;
        uint16_t root, total;
        uint8_t media;
        uint16_t spf;
        // The block: cluster mask and shift, first root and data sector,
        // highest cluster.
        uint8_t mask, shift;
        uint16_t first_root, first_data, highest;
    } cases[] = {
        {"160K", 512, 1, 1, 2, 64, 320, 0xFE, 1, 0, 0, 3, 7, 314},
        {"360K", 512, 2, 1, 2, 112, 720, 0xFD, 2, 1, 1, 5, 12, 355},
        {"720K", 512, 2, 1, 2, 112, 1440, 0xF9, 3, 1, 1, 7, 14, 714},
        {"1.44M", 512, 1, 1, 2, 224, 2880, 0xF0, 9, 0, 0, 19, 33, 2848},
    };
    for (const Case& c : cases) {
        // The fields are packed, with words at odd offsets 3 and 11, so they are put in place byte
        // offset by byte offset instead of through a struct.
        uint8_t bpb[13];
        put16(bpb, c.bps);
        bpb[2] = c.spc;
        put16(bpb + 3, c.reserved);
        bpb[5] = c.fats;
        put16(bpb + 6, c.root);
        put16(bpb + 8, c.total);
        bpb[10] = c.media;
        put16(bpb + 11, c.spf);
        FatGeometry g;
        // An assertion that ends the test, because the block below is computed from g and means
        // nothing if the BPB was refused.
        ASSERT_TRUE(geometry_of_bpb(bpb, g)) << c.what;
        uint8_t block[DPB_SIZE];
        drive_parameter_block(1, g, block);
        EXPECT_EQ(block[dpb::DRIVE], 1) << c.what;
        EXPECT_EQ(get16(block + dpb::BYTES_PER_SECTOR), c.bps) << c.what;
        EXPECT_EQ(block[dpb::CLUSTER_MASK], c.mask) << c.what;
        EXPECT_EQ(block[dpb::CLUSTER_SHIFT], c.shift) << c.what;
        EXPECT_EQ(get16(block + dpb::RESERVED_SECTORS), c.reserved) << c.what;
        EXPECT_EQ(block[dpb::FAT_COUNT], c.fats) << c.what;
        EXPECT_EQ(get16(block + dpb::ROOT_ENTRIES), c.root) << c.what;
        EXPECT_EQ(get16(block + dpb::FIRST_DATA_SECTOR), c.first_data) << c.what;
        EXPECT_EQ(get16(block + dpb::HIGHEST_CLUSTER), c.highest) << c.what;
        // Sectors per FAT is a word in the BPB but a single byte in this block, which limits a FAT
        // to 255 sectors.
        EXPECT_EQ(block[dpb::SECTORS_PER_FAT], c.spf) << c.what;
        EXPECT_EQ(get16(block + dpb::FIRST_ROOT_SECTOR), c.first_root) << c.what;
        EXPECT_EQ(block[dpb::MEDIA], c.media) << c.what;
        EXPECT_EQ(get32(block + dpb::NEXT), 0xFFFFFFFFu) << c.what;
    }
    // BPBs no disk has.
    uint8_t bad[13] = {0x00, 0x02, 3, 1, 0, 2, 112, 0, 0xD0, 0x02, 0xFD, 2, 0};
    // The other bytes are those of the 360K floppy, so the cluster size is the reason for the
    // refusal: 3 is no power of two and has no mask and shift, and 0 gives a cluster no size to
    // divide by.
    FatGeometry g;
    EXPECT_FALSE(geometry_of_bpb(bad, g)) << "three sectors a cluster";
    bad[2] = 0;
    EXPECT_FALSE(geometry_of_bpb(bad, g)) << "no sectors a cluster";
    // A folder's: a fixed disk whose figures hold together in DOS 2's fields.
    for (const uint64_t bytes : {uint64_t{0}, uint64_t{20} << 20, uint64_t{1} << 40}) {
        // An empty folder, 20 MiB and 1 TiB must all end in figures that fit the block's 16-bit
        // fields, so the largest has to be cut down to what DOS 2 can count.
        const FatGeometry disk = fixed_disk_geometry(bytes);
        uint8_t block[DPB_SIZE];
        drive_parameter_block(2, disk, block);
        const uint32_t data = get16(block + dpb::FIRST_DATA_SECTOR);
        const uint32_t highest = get16(block + dpb::HIGHEST_CLUSTER);
        EXPECT_EQ(block[dpb::MEDIA], 0xF8);
        // A volume is FAT16 from 4085 clusters up, and as numbering starts at 2 the highest number
        // is then 4086. With fewer, the FAT would be read as 12-bit entries.
        EXPECT_GE(highest, 4086u) << bytes << ": FAT16's clusters";
        // Clusters 2 to highest are highest - 1 clusters, taken here at 4 sectors each; with the
        // sectors before the data they may not pass 65536.
        EXPECT_LE(data + (highest - 1) * 4u, 0x10000u) << bytes << ": sectors DOS 2 counts";
        // A 512-byte sector holds 256 two-byte entries, and the FAT needs entries for 0 to
        // highest, the two reserved ones included.
        EXPECT_GE(block[dpb::SECTORS_PER_FAT] * 256u, highest + 1)
            << bytes << ": the FAT holds them";
    }
}

// CX is the high word and DX the low word of one signed 32-bit offset. FFFF:FFFE is -2, so from
// position 5 it leads to 3; 0000:8000 stays +8000h, as DX has no sign of its own.
TEST(DosSeek, CxDxIsASignedOffsetFromTheStartThePositionOrTheEnd) {
    struct Case {
        uint32_t position, size;
        uint8_t method;
        uint16_t cx, dx;
        uint16_t error;
        // Wider than the offset because the result may lie before the start: 8000:0000 from
        // position 5 gives 5 - 2^31, which 32 signed bits hold but an unsigned file position does
        // not.
        int64_t to;
    } cases[] = {
        {5, 10, 0, 0x0001, 0x0000, 0, 0x10000},
        {5, 10, 0, 0x0000, 0x8000, 0, 0x8000},
        {5, 10, 1, 0xFFFF, 0xFFFE, 0, 3},
        {5, 10, 2, 0xFFFF, 0xFFFD, 0, 7},
        {5, 10, 2, 0xFFFF, 0xFFF4, 0, -2},  // before the start: taken as it is
        {5, 10, 1, 0x8000, 0x0000, 0, 5 - 0x80000000LL},
        {5, 10, 3, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        int64_t to = 0;
        EXPECT_EQ(seek(c.position, c.size, c.method, c.cx, c.dx, to), c.error) << c.method;
        // With an error, as for method 3, the target has no meaning and is not compared.
        if (!c.error) {
            EXPECT_EQ(to, c.to) << c.method << " " << c.cx << ":" << c.dx;
        }
    }
}

}  // namespace
}  // namespace pc::dos
