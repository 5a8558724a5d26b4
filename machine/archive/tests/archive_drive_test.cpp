// Archives as drives: every format reads the same, members in folders are
// reached by paths, a lone floppy image is mounted, and damaged or hostile
// archives are refused at the start or leave only their bad member unread.
#include "machine/archive/archive_drive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "machine/drives/open_drive.h"
#include "machine/platform/drive.h"
#include "machine/testing/archives.h"
#include "machine/testing/scratch_dir.h"

namespace {

using pc::testing::Member;
using pc::testing::ScratchDir;
using pc::testing::write_archive;

// Builds archives in scratch directories, opens them as drives and compares what the drives give
// back with the bytes that went in. Opened carries the three results of one open, so a test can
// tell a file that is no archive (is_archive false, error empty) from a refused archive
// (is_archive true, drive null, error set). Content checks mostly go through read_path, which
// opens, reads with read_all and closes; a failed open becomes the text "<not found>", so one
// comparison covers both outcomes. Floppy images and solid archives are made by external tools,
// and the other archives by write_archive, libarchive or tar_header.
struct Opened {
    std::unique_ptr<pc::Drive> drive;
    bool is_archive = false;
    std::string error;
};

Opened open_archive(const std::string& path) {
    Opened o;
    o.drive = pc::open_archive_drive(path, o.is_archive, o.error);
    return o;
}

// Reads a file as the DOS reads do: 80-byte records until a short one.
std::string read_all(pc::Drive& drive, const pc::DriveFile& file) {
    std::string out;
    uint8_t record[80];
    // The short record is appended before the return, so the tail is not lost. TOC's 5010 bytes
    // take 62 full records and one of 50; a file whose size is a multiple of 80 takes one more
    // read, which gives 0.
    for (uint32_t offset = 0;; offset += 80) {
        const size_t got = drive.read(file, offset, record, sizeof record);
        out.append(reinterpret_cast<char*>(record), got);
        if (got < sizeof record) return out;
    }
}

std::string read_path(pc::Drive& drive, const std::string& path) {
    pc::DriveFile file;
    if (!drive.open_path(path, file)) return "<not found>";
    std::string bytes = read_all(drive, file);
    drive.close(file);
    return bytes;
}

std::string pattern(size_t n) {
    std::string s(n, ' ');
    // The 13 characters include CR, LF, 0x1A (the DOS end-of-file mark) and a byte above 127, so a
    // read that converts line ends or stops at the mark fails the comparison. The period does not
    // divide 80: the record at offset 80 starts at 'c' (80 % 13 = 2), not at 'a', so a record read
    // from the wrong place shows.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>("abcdefgh\r\n\t\x1a\xdb"[i % 13]);
    return s;
}

const std::string TOC = "Contents\r\n" + pattern(5000);
const std::string C1 = "Introduction to C\r\n\x1a";
// ART has an entry of its own, while DEEP and DEEP/ER are known only from the path of X.TXT. "Long
// name.txt" has no 8.3 form, so it is listed without an FCB name.
const std::vector<Member> ISSUE = {
    {"TOC.TXT", TOC},          {"ART/", ""}, {"ART/C1.TXT", C1}, {"Long name.txt", "x"},
    {"DEEP/ER/X.TXT", "deep"},
};

TEST(ArchiveDrive, EveryFormatGivesTheSameDrive) {
    const struct {
        const char* format;
        const char* filter;
    } formats[] = {{"zip", ""},       {"7zip", ""},    {"ustar", ""},
                   {"ustar", "gzip"}, {"ustar", "xz"}, {"cpio", ""}};
    for (const auto& f : formats) {
        SCOPED_TRACE(std::string(f.format) + " " + f.filter);
        ScratchDir dir;
        // The file name is the same for all formats, so the format has to be recognised from the
        // bytes.
        const std::string path = dir.file("ISSUE.ARC");
        ASSERT_TRUE(write_archive(path, f.format, ISSUE, f.filter));
        Opened o = open_archive(path);
        ASSERT_TRUE(o.is_archive);
        ASSERT_TRUE(o.drive) << o.error;

        pc::DriveFile file;
        // An FCB name is 11 characters without a dot: eight for the name and three for the
        // extension, each padded with spaces.
        ASSERT_TRUE(o.drive->open("toc     txt", file));  // case does not matter
        EXPECT_EQ(file.size, TOC.size());
        EXPECT_EQ(read_all(*o.drive, file), TOC);
        // Backwards and forwards within the member.
        uint8_t b[4];
        ASSERT_EQ(o.drive->read(file, 4000, b, 4), 4u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), TOC.substr(4000, 4));
        ASSERT_EQ(o.drive->read(file, 2, b, 4), 4u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), TOC.substr(2, 4));
        // A read that starts exactly at the end gives 0 bytes. read_all depends on this to stop
        // when a file fills its last record.
        EXPECT_EQ(o.drive->read(file, static_cast<uint32_t>(TOC.size()), b, 4), 0u);
        const std::string copy = dir.file("copy");
        ASSERT_TRUE(o.drive->extract(file, copy));
        EXPECT_EQ(dir.read("copy"), TOC);
        EXPECT_FALSE(o.drive->extract(file, copy)) << "an existing file is never overwritten";
        o.drive->close(file);

        // The FCB services see the root only; paths reach the folders.
        EXPECT_FALSE(o.drive->open("C1      TXT", file));
        EXPECT_EQ(read_path(*o.drive, "ART\\C1.TXT"), C1);
        EXPECT_EQ(read_path(*o.drive, "art/c1.txt"), C1);
        EXPECT_EQ(read_path(*o.drive, "DEEP\\ER\\X.TXT"), "deep");
        // Both ART and TOC.TXT exist, but a path with ".." in it is not resolved: it is simply not
        // found.
        EXPECT_EQ(read_path(*o.drive, "ART\\..\\TOC.TXT"), "<not found>");

        std::vector<pc::DriveEntry> root;
        ASSERT_TRUE(o.drive->list("", root));
        std::vector<std::string> names;
        // The asterisk marks an entry without an FCB name. The expected order is sorted by name,
        // not the archive's own (TOC.TXT was written first), and the checks on root[0] and root[3]
        // below depend on it.
        for (const auto& e : root) names.push_back(e.name + (e.has_fcb_name ? "" : "*"));
        EXPECT_EQ(names, (std::vector<std::string>{"ART", "DEEP", "Long name.txt*", "TOC.TXT"}));
        EXPECT_EQ(root[0].attributes & pc::attribute::DIRECTORY, pc::attribute::DIRECTORY);
        EXPECT_EQ(root[3].size, TOC.size());
        // A DOS date keeps the years since 1980 from bit 9 up, the month in bits 5 to 8 and the
        // day in bits 0 to 4: 4 << 9 is 2048, 11 << 5 is 352, and with 22 the value is 2422.
        EXPECT_EQ(root[3].date, ((1984 - 1980) << 9) | (11 << 5) | 22);
        std::vector<pc::DriveEntry> art;
        ASSERT_TRUE(o.drive->list("art", art));
        ASSERT_EQ(art.size(), 1u);
        EXPECT_EQ(art[0].name, "C1.TXT");
        EXPECT_TRUE(o.drive->list("DEEP\\ER", art));
        // A missing folder and a file both make list return false. That differs from an empty
        // folder, for which it returns true with no entries.
        EXPECT_FALSE(o.drive->list("NOPE", art));
        EXPECT_FALSE(o.drive->list("TOC.TXT", art));
    }
}

// Every member of a solid 7-Zip archive reads whole, in any order, by
// each way of opening it: the members share one block, and a member comes
// after others of that block were passed over.
TEST(ArchiveDrive, EveryMemberOfASolidBlockReads) {
    REQUIRE_TOOL("7z", "p7zip-full");
    for (const int count : {2, 10}) {
        SCOPED_TRACE(std::to_string(count) + " members");
        ScratchDir dir;
        std::vector<std::string> names, bodies;
        std::string list;
        for (int i = 0; i < count; ++i) {
            names.push_back("PART" + std::to_string(i) + ".TXT");
            // Each body starts with its own number and has its own length, from 3008 bytes for
            // PART0 to 633,008 for PART9, so bytes taken from a neighbour in the block cannot pass
            // for the right ones.
            bodies.push_back("Part " + std::to_string(i) + "\r\n" + pattern(3000 + 70000 * i));
            dir.write(names.back(), bodies.back());
            list += " " + names.back();
        }
        const std::string archive = dir.file("SOLID.7Z");
        // The tool runs inside the scratch directory so that the members are stored under bare
        // names, at the archive's root. -ms=on asks for a solid archive, which the test is about.
        ASSERT_EQ(std::system(
                      ("cd " + dir.path() + " && 7z a -ms=on SOLID.7Z" + list + " >/dev/null 2>&1")
                          .c_str()),
                  0);
        Opened o = open_archive(archive);
        ASSERT_TRUE(o.drive) << o.error;
        // The last first, then the others from the first on.
        std::vector<int> order = {count - 1};
        // With ten members the order is 9, 0, 1 and so on to 8. The first open has to pass over
        // all the others, and the second goes back to the start of the block.
        for (int i = 0; i < count - 1; ++i) order.push_back(i);
        for (const int i : order) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(read_path(*o.drive, names[i]), bodies[i]);
            // Exactly 11 characters with no room for a terminating zero: open takes the
            // fixed-width form, so this must not be used as a C string.
            char name11[11];
            ASSERT_TRUE(pc::host_name_to_fcb_name(names[i], name11));
            pc::DriveFile file;
            ASSERT_TRUE(o.drive->open(name11, file));
            EXPECT_EQ(read_all(*o.drive, file), bodies[i]);
            o.drive->close(file);
            ASSERT_TRUE(o.drive->open_path_for_stream(names[i], file));
            EXPECT_EQ(read_all(*o.drive, file), bodies[i]);
            o.drive->close(file);
        }
    }
}

// Opened to be streamed, a member is not read through first: a member that
// fails its checksum opens, and its reads stop short where the fault shows.
TEST(ArchiveDrive, AStreamedMemberFindsItsFaultInTheReads) {
    ScratchDir dir;
    const std::string path = dir.file("BAD.ZIP");
    const std::string body = pattern(200000);
    ASSERT_TRUE(write_archive(path, "zip", {{"A.TXT", body}}));
    // A byte of the stored CRC-32 changed: the data inflates, the check fails.
    std::string bytes = *dir.read("BAD.ZIP");
    // In a ZIP file the central directory follows the members' data, and each of its headers
    // starts with this signature and holds the CRC-32 at offset 16. The length is given to the
    // string explicitly, and the search runs from the end so that a chance match in the data is
    // not taken first.
    const size_t central = bytes.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x55);
    // The archive's first local header starts at byte 0 and has its CRC-32 at offset 14. One byte
    // of the four is enough: XOR with 0x55 cannot leave it as it was.
    bytes[14] = bytes[central + 16];  // the local header's copy too
    dir.write("BAD.ZIP", bytes);
    Opened o = open_archive(path);
    ASSERT_TRUE(o.drive) << o.error;
    pc::DriveFile file;
    EXPECT_FALSE(o.drive->open_path("A.TXT", file)) << "checked whole first";
    // A second drive is used so that the streamed open does not depend on what the checked open
    // above left in the first one.
    Opened again = open_archive(path);
    ASSERT_TRUE(again.drive->open_path_for_stream("A.TXT", file));
    // read_all ends at the first short record, so a fault turns up as missing bytes. Whole, the
    // member would give 2500 full records and then an empty one.
    EXPECT_LT(read_all(*again.drive, file).size(), body.size());
}

TEST(ArchiveDrive, OtherFilesAreNoArchives) {
    ScratchDir dir;
    // Text, a block of zeros such as ends a tar file, and the first bytes of a DOS boot sector.
    // Floppy images start like the last two, so they have to come back as no archive, with the
    // error untouched, for the caller to try them as images.
    for (const std::string& bytes :
         {std::string("just text\r\n"), std::string(512, '\0'),
          std::string("\xEB\x3C\x90MSDOS5.0") + std::string(500, '\0')}) {
        dir.write("F", bytes);
        Opened o = open_archive(dir.file("F"));
        EXPECT_FALSE(o.is_archive);
        EXPECT_FALSE(o.drive);
        EXPECT_EQ(o.error, "");
    }
}

// Reads in binary mode so that line ends and 0x1A survive. A file that cannot be opened gives an
// empty string, not a failure.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ArchiveDrive, AnArchiveOfOneFloppyImageIsThatImage) {
    REQUIRE_TOOL("mformat", "mtools");
    ScratchDir dir;
    dir.write("TOC.TXT", TOC);
    const std::string image = dir.file("DISK.IMG");
    // The image is formatted as a 360 KB floppy and TOC.TXT is copied to its root. The && makes a
    // failed format fail the whole command, so the test stops here and not at a puzzling
    // comparison later.
    ASSERT_EQ(std::system(("MTOOLS_SKIP_CHECK=1 mformat -C -f 360 -i " + image +
                           " :: && MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 mcopy -i " + image + " " +
                           dir.file("TOC.TXT") + " :: >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string bytes = slurp(image);
    const struct {
        const char* what;
        std::vector<Member> members;
        bool mounted;
    } cases[] = {
        {"the image alone", {{"DISK.IMG", bytes}}, true},
        {"in a folder, beside a file without an 8.3 name",
         {{"disks/", ""}, {"disks/issue 9.img", bytes}, {"read me first.txt", "x"}},
         true},
        {"beside a text file", {{"DISK.IMG", bytes}, {"README.TXT", "x"}}, false},
        {"two images", {{"ONE.IMG", bytes}, {"TWO.IMG", bytes}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* format : {"zip", "7zip"}) {
            const std::string path = dir.file(std::string("IMAGE.") + format);
            // The cases share two file names, one for each format, so the archive of the case
            // before is removed first. On the first case there is nothing to remove, which is no
            // error.
            std::filesystem::remove(path);
            ASSERT_TRUE(write_archive(path, format, c.members));
            Opened o = open_archive(path);
            ASSERT_TRUE(o.drive) << o.error;
            // rfind with position 0 tests for a prefix. Both checks compare against c.mounted, so
            // they also hold the other way: when the archive itself is the drive, its root has the
            // image files but no TOC.TXT, and read_path gives "<not found>".
            EXPECT_EQ(o.drive->describe().rfind("image ", 0) == 0, c.mounted)
                << o.drive->describe();
            EXPECT_EQ(read_path(*o.drive, "TOC.TXT") == TOC, c.mounted);
        }
    }
}

// A floppy image made with mtools holding TOC.TXT with `text`.
std::string floppy_with(ScratchDir& dir, const std::string& name, const std::string& text) {
    // Each call overwrites TOC.TXT in the scratch directory, so the text is in the image by the
    // time of the next call. The file left behind is used by a later test as an existing file that
    // is no archive.
    dir.write("TOC.TXT", text);
    const std::string image = dir.file(name);
    const int made = std::system(("MTOOLS_SKIP_CHECK=1 mformat -C -f 360 -i " + image +
                                  " :: && MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 mcopy -i " + image +
                                  " " + dir.file("TOC.TXT") + " :: >/dev/null 2>&1")
                                     .c_str());
    // An ASSERT macro returns without a value, which a function returning a string cannot do. A
    // failed tool is therefore only recorded here, and the caller goes on with whatever slurp
    // finds.
    EXPECT_EQ(made, 0);
    return slurp(image);
}

// ARCHIVE:MEMBER opens one image of an archive of several as the drive;
// the archive itself, listed, says how.
TEST(ArchiveDrive, OneImageOfAnArchiveOfSeveralIsOpenedByItsPath) {
    REQUIRE_TOOL("mformat", "mtools");
    ScratchDir dir;
    const std::string nine = floppy_with(dir, "9.IMG", "issue nine\x1a");
    const std::string ten = floppy_with(dir, "10.IMG", "issue ten\x1a");
    // The archive's folder has a colon in its name.
    std::filesystem::create_directory(dir.file("a:b"));
    const std::string zip = dir.file("a:b/ISSUES.ZIP");
    ASSERT_TRUE(write_archive(
        zip, "zip",
        {{"ISSUE9.IMG", nine}, {"disks/", ""}, {"disks/Issue10.img", ten}, {"README.TXT", "x"}}));
    Opened whole = open_archive(zip);
    ASSERT_TRUE(whole.drive) << whole.error;
    // The count takes in the image inside disks, and the example names the archive and a member in
    // full, so that it can be used as it stands.
    EXPECT_EQ(whole.drive->describe(),
              "archive " + zip +
                  ", which holds 2 floppy images: open one as ARCHIVE:MEMBER, e.g. --drive=C:" +
                  zip + ":ISSUE9.IMG");
    // The second and fourth rows differ from the stored names in case, and the fourth also uses a
    // backslash for the stored slash.
    const struct {
        std::string member, text;
    } found[] = {
        {"ISSUE9.IMG", "issue nine\x1a"},
        {"issue9.img", "issue nine\x1a"},
        {"disks/Issue10.img", "issue ten\x1a"},
        {"DISKS\\ISSUE10.IMG", "issue ten\x1a"},
    };
    for (const auto& c : found) {
        SCOPED_TRACE(c.member);
        std::string error;
        // Goes through open_drive, not open_archive_member_drive, so that splitting the argument
        // into archive and member is tested too.
        auto drive = pc::open_drive(zip + ":" + c.member, error);
        ASSERT_TRUE(drive) << error;
        EXPECT_EQ(drive->describe().rfind("image " + zip + ":", 0), 0u) << drive->describe();
        EXPECT_EQ(read_path(*drive, "TOC.TXT"), c.text);
    }
    // Each row fails at a different step: no such member, a member that is no image, a folder in
    // place of a member, a file that is no archive, and a file that does not exist. In the last
    // the reason quotes the whole argument, while the one before names just the file in front of
    // the colon.
    const struct {
        std::string path, error;
    } refused[] = {
        {zip + ":ISSUE11.IMG", zip + ": no member ISSUE11.IMG"},
        {zip + ":README.TXT", zip + ":README.TXT: not a floppy image"},
        {zip + ":disks", zip + ": no member disks"},
        {dir.file("TOC.TXT") + ":X.IMG",
         dir.file("TOC.TXT") + ": not an archive (for ARCHIVE:MEMBER)"},
        {dir.file("none.zip") + ":X.IMG",
         dir.file("none.zip") + ":X.IMG: No such file or directory"},
    };
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(pc::open_drive(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
}

// The floppy images a front end offers to choose from: every image of the
// archive by the path ARCHIVE:MEMBER takes, in the archive's order; nothing
// from a file that is no archive or an archive that is refused.
TEST(ArchiveDrive, TheFloppyImagesOfAnArchiveAreListedByTheirPaths) {
    REQUIRE_TOOL("mformat", "mtools");
    ScratchDir dir;
    const std::string nine = floppy_with(dir, "9.IMG", "issue nine\x1a");
    const std::string ten = floppy_with(dir, "10.IMG", "issue ten\x1a");
    const std::string NINE = "issue nine\x1a", TEN = "issue ten\x1a";
    const struct {
        const char* what;
        const char* format;
        std::vector<Member> members;
        std::vector<std::pair<std::string, std::string>> images;  // its path, its TOC.TXT
    } cases[] = {
        {"two images, one in a folder, among other files",
         "zip",
         {{"ISSUE9.IMG", nine}, {"disks/", ""}, {"disks/Issue10.img", ten}, {"README.TXT", "x"}},
         {{"ISSUE9.IMG", NINE}, {"disks/Issue10.img", TEN}}},
        {"the archive's order, not the names'",
         "ustar",
         {{"B.IMG", ten}, {"A.IMG", nine}},
         {{"B.IMG", TEN}, {"A.IMG", NINE}}},
        {"one image", "zip", {{"ISSUE9.IMG", nine}}, {{"ISSUE9.IMG", NINE}}},
        {"no image", "zip", {{"TOC.TXT", TOC}, {"ART/C1.TXT", C1}}, {}},
        {"an image with an unsafe name, and a text named as an image",
         "ustar",
         {{"../EVIL.IMG", nine}, {"NOTES.IMG", pattern(2048)}, {"ISSUE10.IMG", ten}},
         {{"ISSUE10.IMG", TEN}}},
    };
    // The archive is named ISSUES in every case, without an extension, and is written again each
    // time in a new scratch-free order of members; the expected paths are therefore the case's
    // own, compared in sequence and not as a set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("ISSUES");
        ASSERT_TRUE(write_archive(path, c.format, c.members));
        bool is_archive = false;
        std::string error;
        std::vector<std::string> paths;
        for (const auto& image : c.images) paths.push_back(image.first);
        EXPECT_EQ(pc::archive_floppy_images(path, is_archive, error), paths);
        EXPECT_TRUE(is_archive);
        EXPECT_EQ(error, "");
        // Each one opens as ARCHIVE:MEMBER.
        for (const auto& [image, toc] : c.images) {
            auto drive = pc::open_drive(path + ":" + image, error);
            ASSERT_TRUE(drive) << error;
            EXPECT_EQ(read_path(*drive, "TOC.TXT"), toc);
        }
    }
    // No archive: nothing, and no reason.
    dir.write("PLAIN.IMG", nine);
    // Starts as true so that the false expected below must have been written by the call. The next
    // call then starts from that false and has to set it to true.
    bool is_archive = true;
    std::string error;
    EXPECT_EQ(pc::archive_floppy_images(dir.file("PLAIN.IMG"), is_archive, error),
              std::vector<std::string>{});
    EXPECT_FALSE(is_archive);
    EXPECT_EQ(error, "");
    // A damaged archive: nothing, with the reason --drive gives.
    const std::string zip = dir.file("CUT.ZIP");
    ASSERT_TRUE(write_archive(zip, "zip", {{"A.IMG", nine}, {"B.IMG", ten}}));
    const std::string bytes = slurp(zip);
    // Half the length cuts off the central directory, which stands at the end of a ZIP file.
    std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
    EXPECT_EQ(pc::archive_floppy_images(zip, is_archive, error), std::vector<std::string>{});
    EXPECT_TRUE(is_archive);
    // Only the start of the reason is compared; what follows the prefix is left open.
    EXPECT_EQ(error.rfind(zip + ": damaged archive: ", 0), 0u) << error;
}

// Flips the first byte of `what` in the file.
void damage(const std::string& path, const std::string& what) {
    std::string bytes = slurp(path);
    const size_t at = bytes.find(what);
    ASSERT_NE(at, std::string::npos);
    // Flipping one bit keeps the file's length, so the offsets stored in the archive still hold:
    // 'P' (0x50) becomes 'p' (0x70). The ASSERT above leaves only this function, not the test that
    // called it.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A ustar header block (512 bytes) for one regular file with a declared size.
std::string tar_header(const std::string& name, uint64_t size) {
    std::string h(512, '\0');
    h.replace(0, name.size(), name);
    h.replace(100, 7, "0000644");
    h.replace(108, 7, "0000000");
    h.replace(116, 7, "0000000");
    char octal[16];
    std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
    h.replace(124, 11, octal);
    h.replace(136, 11, "00000000000");
    h[156] = '0';
    // The length is given explicitly because the magic includes its zero byte, which a plain C
    // string would drop.
    h.replace(257, 6, std::string("ustar\0", 6));
    h.replace(263, 2, "00");
    // The tar checksum is the sum of the header's bytes with its own field counted as eight
    // spaces, so the spaces go in before the sum and every other field must be set by now. The
    // result is written as six octal digits and a zero, which leaves the last space in place.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(octal, sizeof octal, "%06o", sum);
    h.replace(148, 7, std::string(octal, 6) + '\0');
    return h;
}

TEST(ArchiveDrive, DamagedAndHostileArchives) {
    // REFUSED means no drive at all, with a reason. MEMBER_NOT_FOUND means that the drive opens
    // and TOC.TXT still reads whole, while the one bad member does not open by path or by FCB
    // name.
    enum Outcome { REFUSED, MEMBER_NOT_FOUND };
    const std::string secret = "SECRET MEMBER TEXT " + pattern(300);
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        Outcome outcome;
        const char* member;       // the member that is unreadable (MEMBER_NOT_FOUND)
        const char* listed_note;  // its note in the listing, if any
    } cases[] = {
        {"a damaged central directory",
         [&](const std::string& p) {
             ASSERT_TRUE(write_archive(p, "zip", {{"TOC.TXT", TOC}, {"BAD.TXT", secret}}));
             damage(p, "PK\x01\x02");
         },
         REFUSED, "", ""},
        {"a member with a wrong CRC",
         [&](const std::string& p) {
             archive* a = archive_write_new();
             archive_write_set_format_zip(a);
             // Stored without compression, the member's text stands in the file as it is, so
             // damage can find it. The changed byte then leaves the sizes and headers right and
             // only the checksum wrong.
             archive_write_set_options(a, "zip:compression=store");
             archive_write_open_filename(a, p.c_str());
             for (const Member& m : std::vector<Member>{{"TOC.TXT", TOC}, {"BAD.TXT", secret}}) {
                 archive_entry* e = archive_entry_new();
                 archive_entry_set_pathname(e, m.name.c_str());
                 archive_entry_set_filetype(e, AE_IFREG);
                 archive_entry_set_perm(e, 0644);
                 archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
                 archive_write_header(a, e);
                 archive_write_data(a, m.bytes.data(), m.bytes.size());
                 archive_entry_free(e);
             }
             archive_write_close(a);
             archive_write_free(a);
             // Must come after the close, which writes the central directory; until then the file
             // is not complete.
             damage(p, "SECRET MEMBER");
         },
         MEMBER_NOT_FOUND, "BAD.TXT", "damaged"},
        {"a truncated tar",
         [&](const std::string& p) {
             ASSERT_TRUE(write_archive(p, "ustar", {{"TOC.TXT", TOC}, {"BAD.TXT", secret}}));
             // Keeps the first header (512), TOC's 5010 bytes padded to ten blocks (5120), the
             // second header (512) and 100 of the 319 bytes of BAD.TXT. The cut thus falls inside
             // a member's data.
             std::filesystem::resize_file(p, 512 + 5120 + 512 + 100);
         },
         REFUSED, "", ""},
        {"a truncated zip",
         [&](const std::string& p) {
             ASSERT_TRUE(write_archive(p, "zip", {{"TOC.TXT", TOC}, {"BAD.TXT", secret}}));
             std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
         },
         REFUSED, "", ""},
        {"names leading out of the archive",
         [&](const std::string& p) {
             ASSERT_TRUE(write_archive(
                 p, "ustar", {{"TOC.TXT", TOC}, {"../EVIL.TXT", "evil"}, {"/EVIL2.TXT", "evil"}}));
         },
         MEMBER_NOT_FOUND, "../EVIL.TXT", "unsafe name"},
        {"a zip bomb: 20 MiB of zeros",
         [&](const std::string& p) {
             // 20 MiB is over the 16 MiB allowed for one member but far below the 256 MiB for the
             // whole archive, so the member is listed and not opened, and the rest stays usable.
             ASSERT_TRUE(write_archive(
                 p, "zip", {{"TOC.TXT", TOC}, {"BOMB.TXT", std::string(20 << 20, '\0')}}));
         },
         MEMBER_NOT_FOUND, "BOMB.TXT", "too large"},
        {"a declared size of 8 GiB",
         [&](const std::string& p) {
             // The declared size alone is over the bound for the whole archive, though just 4096
             // bytes of data follow the header.
             std::ofstream(p, std::ios::binary)
                 << tar_header("HUGE.TXT", 8ull << 30) << std::string(4096, 'x');
         },
         REFUSED, "", ""},
        {"more entries than any disk",
         [&](const std::string& p) {
             std::vector<Member> many;
             // The loop includes 10000, which makes 10,001 entries: one more than
             // ARCHIVE_MAX_ENTRIES.
             for (int i = 0; i <= 10000; ++i) many.push_back({"F" + std::to_string(i), ""});
             ASSERT_TRUE(write_archive(p, "ustar", many));
         },
         REFUSED, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string path = dir.file("HOSTILE.ARC");
        c.make(path);
        Opened o = open_archive(path);
        EXPECT_TRUE(o.is_archive);
        if (c.outcome == REFUSED) {
            EXPECT_FALSE(o.drive);
            EXPECT_EQ(o.error.rfind(path + ": ", 0), 0u) << o.error;
            EXPECT_EQ(o.error.find('\n'), std::string::npos) << o.error;
            continue;
        }
        ASSERT_TRUE(o.drive) << o.error;
        EXPECT_EQ(read_path(*o.drive, "TOC.TXT"), TOC);
        EXPECT_EQ(read_path(*o.drive, c.member), "<not found>");
        pc::DriveFile file;
        char name11[11];
        // A name with no 8.3 form has no FCB name to try, so this check applies to the members
        // that have one.
        if (pc::host_name_to_fcb_name(c.member, name11)) {
            EXPECT_FALSE(o.drive->open(name11, file));
        }
        // An unsafe name must not be reachable by its last part either: "../EVIL.TXT" does not
        // turn into EVIL.TXT at the root.
        EXPECT_FALSE(o.drive->open("EVIL    TXT", file));
        std::vector<pc::DriveEntry> root;
        ASSERT_TRUE(o.drive->list("", root));
        // The bad member has to stay visible with its note, so a user can see why it does not
        // open; a listing that left it out would fail here.
        bool listed = false;
        for (const auto& e : root)
            if (e.name == c.member) {
                listed = true;
                EXPECT_EQ(e.problem, c.listed_note);
            }
        EXPECT_TRUE(listed);
        // Nothing was written beside the archive.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Renders each entry as one string: a folder gets a trailing backslash and a problem follows in
// brackets, as in "BOMB.TXT (too large)". A failed list gives a single marker text, so it cannot
// be confused with an empty folder's empty result.
std::vector<std::string> listed(pc::Drive& drive, const std::string& directory) {
    std::vector<pc::DriveEntry> entries;
    if (!drive.list(directory, entries)) return {"<no such directory>"};
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name + (e.attributes & pc::attribute::DIRECTORY ? "\\" : "") +
                        (e.problem.empty() ? "" : " (" + e.problem + ")"));
    return names;
}

// Folders come from the members' paths once each, and end where DOS's
// paths of 64 characters do: a member more than 32 names deep is left out,
// its folders down to 32 kept, however deep its path goes.
TEST(ArchiveDrive, FoldersOfTheMembersPathsEndWhereDosPathsDo) {
    const std::string d31 = repeat("D/", 31);  // 31 folders
    ScratchDir dir;
    const std::string path = dir.file("DEEP.ZIP");
    ASSERT_TRUE(write_archive(path, "zip",
                              {{"ART/A.TXT", "a"},
                               {"ART/OLD/B.TXT", "b"},
                               {"ART/", ""},
                               {"art/C.TXT", "c"},
                               {d31 + "X.TXT", "32 names deep"},
                               {d31 + "D/Y.TXT", "33 names deep"},
                               {repeat("E/", 20000) + "Z.TXT", "20,001 names deep"},
                               {repeat("F/", 40) + repeat("../", 41) + "EVIL.TXT", "evil"}}));
    Opened o = open_archive(path);
    ASSERT_TRUE(o.drive) << o.error;
    // Forty folders down and 41 up lead one level above the root. The member is listed at the root
    // under its full path as unsafe, and no folder F comes of it.
    const std::string evil = repeat("F/", 40) + repeat("../", 41) + "EVIL.TXT";
    EXPECT_EQ(listed(*o.drive, ""),
              (std::vector<std::string>{"ART\\", "D\\", "E\\", evil + " (unsafe name)", "art\\"}));
    // A folder's header after its members, and folders that differ only in
    // case, are one folder.
    EXPECT_EQ(listed(*o.drive, "ART"), (std::vector<std::string>{"A.TXT", "C.TXT", "OLD\\"}));
    EXPECT_EQ(listed(*o.drive, "art\\old"), (std::vector<std::string>{"B.TXT"}));
    EXPECT_EQ(read_path(*o.drive, d31 + "X.TXT"), "32 names deep");
    // d31 ends in a slash, so this also shows that a trailing separator is accepted in a folder's
    // path.
    EXPECT_EQ(listed(*o.drive, d31), (std::vector<std::string>{"D\\", "X.TXT"}));
    EXPECT_EQ(listed(*o.drive, d31 + "D"), std::vector<std::string>{});
    EXPECT_EQ(read_path(*o.drive, d31 + "D/Y.TXT"), "<not found>");
    // Level 31 still shows one more E, level 32 exists and is empty because nothing deeper was
    // kept, and level 33 is no folder at all.
    EXPECT_EQ(listed(*o.drive, repeat("E/", 31)), (std::vector<std::string>{"E\\"}));
    EXPECT_EQ(listed(*o.drive, repeat("E/", 32)), std::vector<std::string>{});
    EXPECT_EQ(listed(*o.drive, repeat("E/", 33)), std::vector<std::string>{"<no such directory>"});
}

// A member's bytes are inflated once, at its open, and kept for reading it
// at any offset and opening it again, within ARCHIVE_MAX_KEPT_BYTES: with
// the archive gone, what was kept still reads; what did not fit does not.
TEST(ArchiveDrive, MembersReadBackwardsAreNotInflatedAgainWithinTheBound) {
    const size_t big = 12u << 20;  // two fit the bound, three do not
    static_assert(2 * (12u << 20) <= pc::ARCHIVE_MAX_KEPT_BYTES &&
                  3 * (12u << 20) > pc::ARCHIVE_MAX_KEPT_BYTES);
    // The leading letter shifts the pattern by one place in B and C and makes their first records
    // differ, so bytes kept for one member cannot pass for another's.
    const std::string a = pattern(big), b = "B" + pattern(big - 1), c = "C" + pattern(big - 1);
    ScratchDir dir;
    const std::string path = dir.file("BIG.ZIP");
    ASSERT_TRUE(write_archive(path, "zip", {{"A.TXT", a}, {"B.TXT", b}, {"C.TXT", c}}));
    Opened o = open_archive(path);
    ASSERT_TRUE(o.drive) << o.error;
    pc::DriveFile fa, fb, fc;
    // The order decides who is kept: A and B take 24 of the 32 MiB, and C, opened third while both
    // are still open, finds no room for its 12.
    ASSERT_TRUE(o.drive->open("A       TXT", fa));
    ASSERT_TRUE(o.drive->open("B       TXT", fb));
    ASSERT_TRUE(o.drive->open("C       TXT", fc));
    // Removed only after the three opens, which need the file to inflate the members. From here
    // on, a read that succeeds must come from kept bytes.
    std::filesystem::remove(path);

    // The end, then the start, then the end again.
    auto reads_backwards = [&](const pc::DriveFile& f, const std::string& bytes) {
        for (uint32_t at :
             {static_cast<uint32_t>(big - 80), 0u, static_cast<uint32_t>(big - 5000)}) {
            uint8_t record[80];
            if (o.drive->read(f, at, record, sizeof record) != sizeof record ||
                std::memcmp(record, bytes.data() + at, sizeof record) != 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(reads_backwards(fa, a));
    EXPECT_TRUE(reads_backwards(fb, b));
    EXPECT_FALSE(reads_backwards(fc, c)) << "C did not fit: read from the archive, which is gone";

    // Closed, A is still kept and opens again; C never was.
    o.drive->close(fa);
    o.drive->close(fc);
    // Closing a member does not drop its kept bytes, so this open works without the archive. It
    // would fail if the bytes belonged to the open file and not to the drive.
    ASSERT_TRUE(o.drive->open("A       TXT", fa));
    EXPECT_TRUE(reads_backwards(fa, a));
    EXPECT_FALSE(o.drive->open("C       TXT", fc));
}

}  // namespace
