/*
 * Builds floppy images with mtools and mkfs.fat, copies files with known contents onto them, and
 * checks that the FAT reader returns the same bytes. One parameterized suite covers the sizes and
 * formats, and another blanks the parameter block to test disks known by their media byte. A third
 * patches copies of two base images, made once for the suite, and compares what opening, reading,
 * extracting and standard error show with a table of expected results. These suites are skipped
 * when a tool is missing; the two plain tests at the end need none.
 */
#include "machine/fat/fat_image.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "machine/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The shell's own lookup decides: "command -v" exits with 0 when the tool is on the path, and its
// output is thrown away.
bool have_tool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with mtools' media checks off; true when it succeeds.
bool run(const std::string& command) {
    // An assignment in front of a command holds for that one command, so callers pass a single
    // command rather than a list joined with && or ;.
    const std::string full = "MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, so callers see a failed load as a size or
// content mismatch.
Bytes load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void save(const fs::path& path, const Bytes& bytes) {
    // Truncation matters because DAMAGED.IMG is written again for each damage case, and a shorter
    // image must not keep the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A linear congruential generator modulo 2^32, so the same seed gives the same bytes in every run.
// Bits 16 to 23 are taken because the lowest bits of such a generator repeat after short periods.
// With seed 7 the first x is CC6C5534h, so BIG starts with 6Ch.
Bytes pattern(size_t size, uint32_t seed) {
    Bytes bytes(size);
    uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// Reads a file the way sequential FCB reads do: 128-byte records until a
// short one.
Bytes read_all(pc::Drive& drive, const pc::DriveFile& file) {
    // BIG's 9001 bytes come as 70 full records (8960 bytes) and one of 41. A length that is a
    // multiple of 128 takes one more read, which returns 0 and ends the loop.
    Bytes out;
    uint8_t record[128];
    for (uint32_t offset = 0;; offset += 128) {
        const size_t got = drive.read(file, offset, record, sizeof record);
        out.insert(out.end(), record, record + got);
        if (got < sizeof record) break;
    }
    return out;
}

// A private directory with the files copied onto every test image.
using Scratch = pc::testing::ScratchDir;

const Bytes BIG = pattern(9001, 7);  // several clusters on every format, ends mid-cluster
const Bytes README = pattern(300, 11);

// Names the first missing tool in which, and leaves it alone when all three are found.
bool tools_missing(std::string& which) {
    for (const char* tool : {"mformat", "mcopy", "mkfs.fat"}) {
        if (!have_tool(tool)) {
            which = tool;
            return true;
        }
    }
    return false;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the helper and the test would run on. The do/while makes it a single statement.
#define SKIP_WITHOUT_TOOLS()                                                               \
    do {                                                                                   \
        std::string missing_tool;                                                          \
        if (tools_missing(missing_tool))                                                   \
            GTEST_SKIP() << missing_tool << " is not installed; cannot build test images"; \
    } while (0)

// Copies the test files onto a formatted image: a long name first, so that
// long-name entries come before the others, then a file with a lower-case
// host name.
bool copy_files(const fs::path& dir, const fs::path& image) {
    save(dir / "big.dat", BIG);
    save(dir / "EMPTY.TXT", {});
    save(dir / "README", README);
    save(dir / "a long name.text", pattern(50, 3));
    const std::string copy = "mcopy -i " + image.string() + " ";
    // The order of the copies fixes the order of the directory entries. EMPTY.TXT has to come
    // before README, since one damage case ends the directory at EMPTY.TXT and expects README to
    // be gone.
    return run(copy + "'" + (dir / "a long name.text").string() + "' ::") &&
           run(copy + (dir / "big.dat").string() + " ::big.dat") &&
           run(copy + (dir / "EMPTY.TXT").string() + " ::EMPTY.TXT") &&
           run(copy + (dir / "README").string() + " ::README");
}

enum class Tool { Mformat, MkfsFat12, MkfsFat16 };

// The size in KiB goes to the formatting tool and also gives the expected image length, kib * 1024
// bytes.
struct Format {
    const char* label;
    Tool tool;
    int kib;
};

const Format FORMATS[] = {
    {"mformat 160K", Tool::Mformat, 160},
    {"mformat 180K", Tool::Mformat, 180},
    {"mformat 320K", Tool::Mformat, 320},
    {"mformat 360K", Tool::Mformat, 360},
    {"mformat 720K", Tool::Mformat, 720},
    {"mformat 1.2M", Tool::Mformat, 1200},
    {"mformat 1.44M", Tool::Mformat, 1440},
    {"mkfs.fat 160K", Tool::MkfsFat12, 160},
    {"mkfs.fat 360K", Tool::MkfsFat12, 360},
    {"mkfs.fat 1.44M", Tool::MkfsFat12, 1440},
    {"mkfs.fat FAT16 2.88M", Tool::MkfsFat16, 2880},
};

// GoogleTest finds this overload by the argument's type and prints the label in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Format& f, std::ostream* os) {
    *os << f.label;
}

// GoogleTest allows only letters, digits and underscores in parameter names, and they must be
// unique in a suite. "mformat 1.44M" becomes "mformat144M", so labels must still differ once their
// punctuation is gone.
std::string test_name(const char* label) {
    std::string name;
    for (const char c : std::string(label))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

// Formats a new image and copies the test files onto it.
bool make_image(const fs::path& dir, Tool tool, int kib, const fs::path& image,
                const std::string& options = "") {
    const std::string size = std::to_string(kib);
    std::string command;
    switch (tool) {
        case Tool::Mformat:
            // The options reach mformat alone; the mkfs.fat cases ignore them.
            command = "mformat -C -f " + size + " " + options + " -i " + image.string() + " ::";
            break;
        case Tool::MkfsFat12:
            command = "mkfs.fat -C -F 12 " + image.string() + " " + size;
            break;
        case Tool::MkfsFat16:
            // FAT16 needs at least 4085 clusters. With one 512-byte sector per cluster 2880 KiB
            // gives somewhat under 5760 of them; two sectors per cluster would give under 2880,
            // which is a FAT12 count.
            command = "mkfs.fat -C -F 16 -s 1 " + image.string() + " " + size;
            break;
    }
    return run(command) && copy_files(dir, image);
}

// The checks every readable image passes.
void expect_files_read_back(pc::Drive& drive) {
    pc::DriveFile big;
    ASSERT_TRUE(drive.open("big     dat", big)) << "lower-case lookup of BIG.DAT";
    EXPECT_EQ(big.size, BIG.size());
    EXPECT_NE(big.date, 0);
    EXPECT_EQ(read_all(drive, big), BIG);
    // One read across cluster boundaries from an odd offset.
    Bytes middle(5000);
    // Bytes 777 to 5776: with 1 KiB clusters this starts inside the file's first cluster and ends
    // inside its sixth.
    ASSERT_EQ(drive.read(big, 777, middle.data(), middle.size()), middle.size());
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), BIG.begin() + 777));
    uint8_t byte = 0;
    EXPECT_EQ(drive.read(big, static_cast<uint32_t>(BIG.size()), &byte, 1), 0u);
    drive.close(big);
    // The handle still holds its old id, so this shows that close drops the open file and that a
    // stale id reads nothing.
    EXPECT_EQ(drive.read(big, 0, &byte, 1), 0u) << "read after close";

    pc::DriveFile empty;
    ASSERT_TRUE(drive.open("EMPTY   TXT", empty));
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(read_all(drive, empty), Bytes{});
    drive.close(empty);

    pc::DriveFile readme;
    ASSERT_TRUE(drive.open("ReadMe     ", readme));
    EXPECT_EQ(read_all(drive, readme), README);
    drive.close(readme);

    pc::DriveFile missing;
    EXPECT_FALSE(drive.open("NOPE    TXT", missing));
    // A blank in the last place must not match the T of DAT: the name is compared in full, not as
    // a prefix.
    EXPECT_FALSE(drive.open("BIG     DA ", missing));
    EXPECT_EQ(drive.host_directory(), "");
}

class FormatTest : public testing::TestWithParam<Format> {};

TEST_P(FormatTest, FilesReadBackByteExact) {
    SKIP_WITHOUT_TOOLS();
    const Format& f = GetParam();
    Scratch scratch;
    const fs::path image = scratch.dir() / "DISK.IMG";
    ASSERT_TRUE(make_image(scratch.dir(), f.tool, f.kib, image)) << "could not build the image";
    // Kept for the comparison at the end of the test, which shows that opening, reading and
    // extracting left the image file unchanged.
    const Bytes before = load(image);
    ASSERT_EQ(before.size(), static_cast<size_t>(f.kib) * 1024);

    std::string error;
    auto drive = pc::open_fat_image(image.string(), error);
    ASSERT_NE(drive, nullptr) << error;
    EXPECT_EQ(drive->describe(), "image " + image.string());
    // open_fat_image returns a Drive, while geometry() belongs to FatImage; the cast relies on
    // that function creating a FatImage.
    auto& fat = static_cast<pc::FatImage&>(*drive);
    EXPECT_TRUE(fat.geometry().has_bpb);
    EXPECT_EQ(fat.geometry().fat16, f.tool == Tool::MkfsFat16);
    expect_files_read_back(*drive);

    pc::DriveFile big;
    ASSERT_TRUE(drive->open("BIG     DAT", big));
    const fs::path out = scratch.dir() / "extracted.bin";
    ASSERT_TRUE(drive->extract(big, out.string()));
    EXPECT_EQ(load(out), BIG);
    EXPECT_EQ(load(image), before) << "the image was changed";
}

INSTANTIATE_TEST_SUITE_P(Floppies, FormatTest, testing::ValuesIn(FORMATS),
                         [](const testing::TestParamInfo<Format>& param_info) {
                             return test_name(param_info.param.label);
                         });

// DOS 1.x disks have no parameter block: only their size and the media byte
// at the start of the FAT tell the format.
class Dos1Test : public testing::TestWithParam<int> {};

TEST_P(Dos1Test, DiskWithoutParameterBlockReads) {
    SKIP_WITHOUT_TOOLS();
    Scratch scratch;
    const fs::path image = scratch.dir() / "DOS1.IMG";
    ASSERT_TRUE(make_image(scratch.dir(), Tool::Mformat, GetParam(), image));
    Bytes bytes = load(image);
    // Clears bytes 11 to 61, the parameter block and its extended fields. The jump and the name
    // before them, the boot code after them and the FAT with its media byte stay as mformat wrote
    // them.
    std::fill(bytes.begin() + 11, bytes.begin() + 62, 0);
    save(image, bytes);

    std::string error;
    auto drive = pc::open_fat_image(image.string(), error);
    ASSERT_NE(drive, nullptr) << error;
    EXPECT_FALSE(static_cast<pc::FatImage&>(*drive).geometry().has_bpb);
    expect_files_read_back(*drive);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Dos1Test, testing::Values(160, 180, 320, 360),
                         [](const testing::TestParamInfo<int>& param_info) {
                             return std::to_string(param_info.param) + "K";
                         });

// Where the parts of a test image are, read from its parameter block.
struct Layout {
    size_t bytes_per_sector, fat, root, data, cluster_bytes;
    explicit Layout(const Bytes& b) {
        // Reads a 16-bit field stored low byte first, at an offset from the start of the boot
        // sector.
        auto u16 = [&](size_t at) { return static_cast<size_t>(b[at] | (b[at + 1] << 8)); };
        bytes_per_sector = u16(11);
        fat = u16(14) * bytes_per_sector;
        // The areas follow one another: reserved sectors, FAT copies, root directory, data. A 360K
        // disk has 1 reserved sector, 2 FATs of 2 sectors and 112 root entries, so fat is 512,
        // root is 512 + 2 * 2 * 512 = 2560 and data is 2560 + 112 * 32 = 6144.
        root = fat + b[16] * u16(22) * bytes_per_sector;
        data = root + u16(17) * 32;
        cluster_bytes = b[13] * bytes_per_sector;
    }
    // Compares the stored bytes, so the name must be in upper case and padded with blanks. A
    // missing entry marks the test as failed but still returns an offset inside the image, because
    // an ASSERT cannot be used in a function that returns a value.
    size_t entry(const Bytes& b, const char* name11) const {
        for (size_t at = root; at < data; at += 32)
            if (std::memcmp(&b[at], name11, 11) == 0) return at;
        ADD_FAILURE() << "no entry " << name11;
        return root;
    }
    uint32_t first_cluster(const Bytes& b, const char* name11) const {
        const size_t at = entry(b, name11) + 26;
        return static_cast<uint32_t>(b[at] | (b[at + 1] << 8));
    }
    void set_fat12(Bytes& b, uint32_t cluster, uint32_t value) const {
        // Two 12-bit entries share three bytes, so an entry starts at one and a half times its
        // number and the neighbour's half byte must be kept. Setting cluster 5 to 2000 (7D0h) goes
        // to fat + 7: the high half of that byte becomes 0 and the next byte 7Dh. For cluster 4 it
        // is fat + 6: D0h, then 7 in the low half of the next byte. The second FAT copy is left as
        // it was.
        const size_t at = fat + cluster + cluster / 2;
        if (cluster & 1) {
            b[at] = static_cast<uint8_t>((b[at] & 0x0F) | ((value << 4) & 0xF0));
            b[at + 1] = static_cast<uint8_t>(value >> 4);
        } else {
            b[at] = static_cast<uint8_t>(value);
            b[at + 1] = static_cast<uint8_t>((b[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
    void set_size(Bytes& b, const char* name11, uint32_t size) const {
        const size_t at = entry(b, name11) + 28;
        // Low byte first: 14001 (36B1h) is stored as B1h 36h 00h 00h.
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(size >> (8 * i));
    }
};

// ShortRead and Reads both find the file; they differ in whether the chain covers the directory
// size. Extraction must succeed for Reads, even where a truncated image supplies zeros, and must
// fail for ShortRead.
enum class Outcome { OpenFails, NotFound, ShortRead, Reads };

struct Damage {
    const char* label;
    int base_kib;  // 360 or 1440, both made with mformat (volume label MAGAZINE)
    // Changes the image in place. The Layout describes the image before the patch, so its offsets
    // hold even if the patch wipes the boot sector.
    std::function<void(Bytes&, const Layout&)> patch;
    Outcome outcome;
    const char* message;  // in the open error, or on standard error; "" for none
    const char* name11;   // the file opened
    size_t readable;      // bytes a read returns (ShortRead, Reads)
    size_t matching;      // leading bytes equal to BIG; the rest must be zero
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.label;
}

const char* const BIG11 = "BIG     DAT";

// On the 360K base a cluster is 1 KiB and data clusters are numbered 2 to 355, so BIG takes nine:
// eight full ones and 809 bytes. The cases count on a fresh disk giving it consecutive clusters,
// so first + 1 is its second. Cutting the chain there leaves 2 * 1024 readable bytes. With the
// size raised to 14001 the nine clusters still hold just 9216 bytes: BIG's 9001, then 215 zeros.
const Damage DAMAGES[] = {
    {"garbage boot sector", 1440,
     [](Bytes& b, const Layout&) { std::fill(b.begin(), b.begin() + 512, 0xA5); },
     Outcome::OpenFails, "boot sector makes no sense", BIG11, 0, 0},
    {"garbage boot sector on a 360K disk read by its media byte", 360,
     [](Bytes& b, const Layout&) { std::fill(b.begin(), b.begin() + 512, 0xA5); }, Outcome::Reads,
     "", BIG11, 9001, 9001},
    {"looping FAT chain", 360,
     [](Bytes& b, const Layout& l) {
         const uint32_t first = l.first_cluster(b, BIG11);
         // The third cluster points back to the first, so three different clusters, 3 * 1024
         // bytes, are read before the loop shows.
         l.set_fat12(b, first + 2, first);
     },
     Outcome::ShortRead, "loops", BIG11, 3 * 1024, 3 * 1024},
    {"chain pointing past the disk", 360,
     [](Bytes& b, const Layout& l) { l.set_fat12(b, l.first_cluster(b, BIG11) + 1, 2000); },
     Outcome::ShortRead, "outside the data area", BIG11, 2 * 1024, 2 * 1024},
    {"chain reaching a free cluster", 360,
     [](Bytes& b, const Layout& l) { l.set_fat12(b, l.first_cluster(b, BIG11) + 1, 0); },
     Outcome::ShortRead, "free or bad cluster", BIG11, 2 * 1024, 2 * 1024},
    {"first cluster outside the data area", 360,
     [](Bytes& b, const Layout& l) {
         const size_t at = l.entry(b, BIG11) + 26;
         b[at] = 0x00;
         // Together 0F00h, cluster 3840, far above the last one, so not a single byte is readable.
         b[at + 1] = 0x0F;
     },
     Outcome::ShortRead, "outside the data area", BIG11, 0, 0},
    {"directory size larger than the chain", 360,
     [](Bytes& b, const Layout& l) { l.set_size(b, BIG11, 9001 + 5000); }, Outcome::ShortRead,
     "ends before the size", BIG11, 9 * 1024, 9001},
    {"image truncated mid-file", 360,
     [](Bytes& b, const Layout& l) {
         // Cuts the file 4500 bytes after BIG's first byte. The FAT and the directory are intact,
         // so a read still returns 9001 bytes, the last 4501 of them zero.
         b.resize(l.data + (l.first_cluster(b, BIG11) - 2) * l.cluster_bytes + 4500);
     },
     Outcome::Reads, "truncated", BIG11, 9001, 4500},
    {"image truncated inside the root directory", 360,
     [](Bytes& b, const Layout& l) { b.resize(l.root); }, Outcome::NotFound, "truncated", BIG11, 0,
     0},
    {"image of zero bytes", 360, [](Bytes& b, const Layout&) { b.clear(); }, Outcome::OpenFails,
     "empty", BIG11, 0, 0},
    {"image shorter than a sector", 360, [](Bytes& b, const Layout&) { b.resize(100); },
     Outcome::OpenFails, "shorter than a boot sector", BIG11, 0, 0},
    {"partition table in front of a floppy", 360,
     [](Bytes& b, const Layout&) {
         Bytes mbr(512, 0);
         // An active partition of type 01h that starts at sector 1 and is 2D0h = 720 sectors long.
         // That matches the 360K floppy, which the insert below moves back by one sector.
         const uint8_t entry[16] = {0x80, 1, 1, 0, 0x01, 1, 9, 39, 1, 0, 0, 0, 0xD0, 2, 0, 0};
         std::memcpy(&mbr[446], entry, 16);
         mbr[510] = 0x55;
         mbr[511] = 0xAA;
         b.insert(b.begin(), mbr.begin(), mbr.end());
     },
     Outcome::OpenFails, "hard disk images and partitioned images are not supported", BIG11, 0, 0},
    {"file larger than any floppy", 1440,
     [](Bytes& b, const Layout&) { b.resize(5 * 1024 * 1024); }, Outcome::OpenFails,
     "hard disk images and partitioned images are not supported", BIG11, 0, 0},
    {"boot sector describing a hard disk volume", 1440,
     [](Bytes& b, const Layout&) {
         b[19] = b[20] = 0;  // total sectors in the 32-bit field: 100000
         b[32] = 0xA0, b[33] = 0x86, b[34] = 0x01, b[35] = 0;
     },
     Outcome::OpenFails, "hard disk images and partitioned images are not supported", BIG11, 0, 0},
    {"deleted entry", 360, [](Bytes& b, const Layout& l) { b[l.entry(b, BIG11)] = 0xE5; },
     Outcome::NotFound, "", BIG11, 0, 0},
    {"entry made a directory", 360,
     [](Bytes& b, const Layout& l) { b[l.entry(b, BIG11) + 11] = 0x10; }, Outcome::NotFound, "",
     BIG11, 0, 0},
    {"volume label is not a file", 360, [](Bytes&, const Layout&) {}, Outcome::NotFound, "",
     "MAGAZINE   ", 0, 0},
    {"directory ends at a 00h entry", 360,
     [](Bytes& b, const Layout& l) { b[l.entry(b, "EMPTY   TXT")] = 0x00; }, Outcome::NotFound, "",
     "README     ", 0, 0},
    {"first name byte 05h stands for E5h", 360,
     [](Bytes& b, const Layout& l) {
         const size_t at = l.entry(b, BIG11);
         // The stored byte is 05h but the case opens the name with E5h, so the reader has to
         // translate it before comparing.
         b[at] = 0x05;
     },
     Outcome::Reads, "", "\xE5IG     DAT", 9001, 9001},
};

// The base images are built once and kept in memory, since running the tools for each case would
// be slow. Each test patches its own copy, so the cases do not depend on their order.
class DamageTest : public testing::TestWithParam<Damage> {
  protected:
    static void SetUpTestSuite() {
        std::string missing;
        // Leaves the bases empty; each test then skips itself before it uses them.
        if (tools_missing(missing)) return;
        scratch_ = new Scratch;
        for (int kib : {360, 1440}) {
            const fs::path image = scratch_->dir() / ("base" + std::to_string(kib) + ".img");
            // A failed build leaves its slot empty, which each test using it reports as a failure.
            // The label gives the volume label case an entry to look for.
            if (make_image(scratch_->dir(), Tool::Mformat, kib, image, "-v MAGAZINE"))
                bases_[kib == 360 ? 0 : 1] = load(image);
        }
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    static inline Scratch* scratch_ = nullptr;
    static inline Bytes bases_[2];
};

TEST_P(DamageTest, EndsCleanly) {
    SKIP_WITHOUT_TOOLS();
    const Damage& d = GetParam();
    Bytes bytes = bases_[d.base_kib == 360 ? 0 : 1];
    ASSERT_FALSE(bytes.empty()) << "could not build the base image";
    // Must be taken before the patch, which may overwrite the parameter block or shorten the image
    // to nothing.
    const Layout layout(bytes);
    d.patch(bytes, layout);
    const fs::path image = scratch_->dir() / "DAMAGED.IMG";
    save(image, bytes);

    // Starts before the image is opened, so that a fault reported during opening is counted too.
    testing::internal::CaptureStderr();
    std::string error;
    auto drive = pc::open_fat_image(image.string(), error);
    if (d.outcome == Outcome::OpenFails) {
        // The capture has to be ended before the early return, because GoogleTest allows one at a
        // time and the next test starts its own.
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(drive, nullptr);
        EXPECT_NE(error.find(image.string()), std::string::npos) << error;
        EXPECT_NE(error.find(d.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        return;
    }
    ASSERT_NE(drive, nullptr) << error;

    // Twice, so that a repeated fault shows whether it is reported once.
    for (int round = 0; round < 2; ++round) {
        pc::DriveFile file;
        const bool found = drive->open(d.name11, file);
        if (d.outcome == Outcome::NotFound) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        const Bytes got = read_all(*drive, file);
        ASSERT_EQ(got.size(), d.readable);
        EXPECT_TRUE(
            std::equal(got.begin(), got.begin() + static_cast<long>(d.matching), BIG.begin()));
        // What lies beyond the matching bytes must be zeros, not stale or foreign data.
        EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(d.matching), got.end(),
                                [](uint8_t b) { return b == 0; }));
        const fs::path out = scratch_->dir() / "out.bin";
        std::error_code ignored;
        // Clears what an earlier round or case left, so the existence check below speaks for this
        // extraction alone.
        fs::remove(out, ignored);
        EXPECT_EQ(drive->extract(file, out.string()), d.outcome == Outcome::Reads);
        EXPECT_EQ(fs::exists(out), d.outcome == Outcome::Reads) << "no partial extracted file";
        drive->close(file);
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    if (*d.message == '\0') {
        EXPECT_EQ(messages, "");
    } else {
        // One line break for two rounds of opening, reading and extracting means the fault was
        // reported once for the image, not once per access.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_NE(messages.find(image.string()), std::string::npos) << messages;
        EXPECT_NE(messages.find(d.message), std::string::npos) << messages;
    }
}

INSTANTIATE_TEST_SUITE_P(Images, DamageTest, testing::ValuesIn(DAMAGES),
                         [](const testing::TestParamInfo<Damage>& param_info) {
                             return test_name(param_info.param.label);
                         });

TEST(FatImage, NonImagePathsFailWithAReason) {
    std::string error;
    EXPECT_EQ(pc::open_fat_image("/nonexistent/ISSUE.IMG", error), nullptr);
    EXPECT_NE(error.find("/nonexistent/ISSUE.IMG"), std::string::npos) << error;
    // Emptied so that the check below cannot pass on text left from the first call.
    error.clear();
    EXPECT_EQ(pc::open_fat_image(fs::temp_directory_path().string(), error), nullptr);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST(FatImage, PartitionTableIsRecognised) {
    Bytes sector(512, 0);
    EXPECT_FALSE(pc::looks_like_partitioned_disk(sector.data(), sector.size()));
    sector[510] = 0x55;
    sector[511] = 0xAA;
    EXPECT_FALSE(pc::looks_like_partitioned_disk(sector.data(), sector.size())) << "no entries";
    const uint8_t entry[16] = {0x00, 0, 0, 0, 0x06, 0, 0, 0, 0x00, 0x08, 0, 0, 0, 0, 1, 0};
    // Goes into the second of the four slots, at offset 462, so the search has to go on past an
    // empty first entry.
    std::memcpy(&sector[446 + 16], entry, 16);
    EXPECT_TRUE(pc::looks_like_partitioned_disk(sector.data(), sector.size()));
    // The second entry is still plausible, so this shows that one bad status byte rejects the
    // whole table. Boot code lying in that area would often have such bytes.
    sector[446] = 0x12;  // not a status byte
    EXPECT_FALSE(pc::looks_like_partitioned_disk(sector.data(), sector.size()));
    // With 100 bytes neither the table at 446 nor the signature at 510 is inside the data.
    EXPECT_FALSE(pc::looks_like_partitioned_disk(sector.data(), 100));
}

}  // namespace
