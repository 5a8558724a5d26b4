// The article reader on a floppy image gives the same screens as on a folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "machine/testing/rig.h"

namespace {

// Asks the shell whether the tool can be found; command -v exits with 0 when it can.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Returns the exit code, or -1 when the command did not exit normally. Standard output is thrown
// away, so a screen has to be dumped to a file; err, when given, receives the whole of standard
// error.
int run(const std::string& args, std::string* err = nullptr) {
    pc::testing::ScratchDir scratch;
    const std::string e = scratch.path() + "/err";
    int raw = std::system(
        (std::string(READER_BINARY) + " --headless " + args + " 2>" + e + " </dev/null >/dev/null")
            .c_str());
    if (err) *err = slurp(e);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The screen after the keys, with drive C on `drive`.
std::string screen(const std::string& drive, const std::string& keys, std::string* err = nullptr) {
    // Each call dumps into a folder of its own, so two screens being compared never come from one
    // file. The check is an EXPECT because googletest's ASSERT macros cannot be used in a function
    // that returns a value.
    pc::testing::ScratchDir out;
    EXPECT_EQ(run("--drive=C:" + drive + " --keys='" + keys + "' --dump=" + out.path() + "/s", err),
              0);
    return slurp(out.path() + "/s");
}

// Joined at compile time, so READERS_DISKS_DIR has to be a string literal.
const std::string DISK = READERS_DISKS_DIR "/article";

// Keys to press and the file they need. The images hold only the files named in this table, so a
// new walk must name its file, and all of them together must fit on the 160 KiB image.
struct Walk {
    const char* keys;
    const char* file;
};
const Walk WALKS[] = {
    {"a b c F1 F1 F1 Plus PgDn", "TOC.TXT"},
    {"a b c F5 F1 End Up", "HARD1.TXT"},
    {"a b c F6 F6 F2 End", "LIST1.FOR"},
    {"a b c F1 F10 Plus", "GRABBAG"},
};

TEST(ImageDrive, SameScreensAsTheFolderForEveryFloppySize) {
    if (!have("mformat") || !have("mcopy"))
        GTEST_SKIP() << "mtools is not installed (apt-get install mtools)";
    for (int kib : {160, 180, 320, 360, 720, 1200, 1440}) {
        pc::testing::ScratchDir dir;
        const std::string image = dir.path() + "/ISSUE.IMG";
        std::string files;
        for (const Walk& w : WALKS) files += " " + DISK + "/" + w.file;
        // mformat -C creates the image file, and :: stands for the image given with -i.
        // MTOOLS_NO_VFAT applies to mcopy alone and keeps long-name entries out of the directory.
        ASSERT_EQ(std::system(("mformat -C -f " + std::to_string(kib) + " -i " + image +
                               " :: && MTOOLS_NO_VFAT=1 mcopy -i " + image + files + " ::")
                                  .c_str()),
                  0);
        for (const Walk& w : WALKS) {
            const std::string from_image = screen(image, w.keys);
            // Checked first because two missing dumps would both read as empty and compare equal.
            EXPECT_EQ(from_image.size(), 4000u);
            EXPECT_EQ(from_image, screen(DISK, w.keys)) << kib << " KiB, " << w.keys;
        }
    }
}

TEST(ImageDrive, ADamagedImageIsToldOnceAndTheReaderGoesOn) {
    if (!have("mformat") || !have("mcopy"))
        GTEST_SKIP() << "mtools is not installed (apt-get install mtools)";
    pc::testing::ScratchDir dir;
    const std::string image = dir.path() + "/CUT.IMG";
    ASSERT_EQ(std::system(("mformat -C -f 360 -i " + image + " :: && mcopy -i " + image + " " +
                           DISK + "/LIST1.FOR ::")
                              .c_str()),
              0);
    // Cut the image in the middle of the file.
    std::string bytes = slurp(image);
    // The temporary stream is closed at the end of this statement, so the 20000 bytes are in the
    // file before the reader opens it.
    std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes.substr(0, 20000);
    std::string err;
    const std::string shown = screen(image, "a b c F6 F6 F2 End PgUp", &err);
    EXPECT_EQ(shown.size(), 4000u);
    EXPECT_NE(err.find("CUT.IMG"), std::string::npos) << err;
    // One line in all, though the keys go to the end of the text and back up.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(slurp(image).size(), 20000u) << "the image is never written";
}

TEST(ImageDrive, AHardDiskImageIsRefusedWithOneLine) {
    pc::testing::ScratchDir dir;
    // 64 sectors of 512 bytes with a partition table: the 55 AA signature ends the first sector,
    // and the first entry, at 446, is active, of type 06, and covers 60 sectors from sector 1,
    // which fits within the 64.
    std::string mbr(512 * 64, '\0');
    mbr[510] = '\x55';
    mbr[511] = '\xAA';
    mbr[446] = '\x80';
    mbr[450] = '\x06';
    mbr[454] = 1;
    mbr[458] = 60;
    const std::string image = dir.write("DISK.IMG", mbr);
    std::string err;
    EXPECT_EQ(run("--drive=C:" + image, &err), 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("not supported"), std::string::npos) << err;
}

}  // namespace
