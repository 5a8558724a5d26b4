// The child DOS's handle table and drives without a CPU: scripts of calls
// over a folder drive (ONE.TXT, ART\C1.TXT) and the run's files over it.
#include "machine/child/dos_handles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "machine/drives/directory_drive.h"
#include "machine/testing/scratch_dir.h"

namespace pc::dos {
namespace {

// What the CON device was given, and a line to read from it.
struct ScriptedConsole final : Console {
    // Hands out at most count bytes from the front of input and removes them, so the next read
    // goes on from there. With no input left it returns 0 at once instead of waiting.
    size_t read(uint8_t* out, size_t count, bool) override {
        const size_t n = std::min(count, input.size());
        std::copy_n(input.begin(), n, out);
        input.erase(0, n);
        return n;
    }
    // Output only grows, so a test sees the whole of what CON was given, in order.
    void write(const uint8_t* data, size_t count) override {
        output.append(reinterpret_cast<const char*>(data), count);
    }
    bool input_ready() override { return !input.empty(); }
    std::string input, output;
};

// The folder drive with a Volumes and a HandleTable over it. Handles 0 to 4 are the standard ones,
// so the first file a test opens gets 5. By default the run's changes stay off the host folder;
// writable lets them through to the drive's own files.
struct Files {
    explicit Files(bool writable = false) {
        dir.write("ONE.TXT", "abcdef");
        std::filesystem::create_directory(dir.file("ART"));
        dir.write("ART/C1.TXT", "in art");
        drive = open_directory_drive(dir.path());
        // Index 2 is the only one with a drive, so a path on D: fails for files, while C is the
        // current drive for paths without a letter.
        volumes = std::make_unique<Volumes>(
            [this](uint8_t index) { return index == 2 ? drive.get() : nullptr; }, 2, writable);
        handles = std::make_unique<HandleTable>(*volumes, console);
    }
    // The order matters at the end: handles is destroyed first, while the console and the volumes
    // it was built on still exist, and the scratch folder goes last.
    testing::ScratchDir dir;
    std::unique_ptr<Drive> drive;
    ScriptedConsole console;
    std::unique_ptr<Volumes> volumes;
    std::unique_ptr<HandleTable> handles;
};

// One call: its operation, its handle (or an open's mode), a number (a
// count, a seek's method, a target handle), a text (a path, the bytes
// written or the bytes a read should give), and what it should answer.
struct Step {
    // The defaults keep the scripts short. A step that names no error must succeed, and one that
    // names no value leaves it unchecked.
    Step(const char* op_, int handle_ = 0, long number_ = 0, std::string text_ = "",
         uint16_t error_ = 0, long value_ = -1)
        : op(op_),
          handle(handle_),
          number(number_),
          text(std::move(text_)),
          error(error_),
          value(value_) {}
    const char* op;
    int handle;
    long number;
    std::string text;
    uint16_t error;
    long value;  // the handle opened, the position, the bytes done; -1 unchecked
};

// Plays a script in order against one fixture. Handle calls go to t and folder calls to f.volumes,
// so t may be a copy of the fixture's table, as a child's is. A wrong answer is reported and the
// script goes on, so one early mismatch can bring more after it.
void run(Files& f, HandleTable& t, const std::vector<Step>& steps, const char* what) {
    int index = 0;
    for (const Step& s : steps) {
        // Names the script, the step's index from 0 and the operation, since all failures are
        // reported from these same few lines.
        const std::string where =
            std::string(what) + ", step " + std::to_string(index++) + " " + s.op;
        uint16_t error = 0;
        long value = -1;
        const std::string op = s.op;
        if (op == "open" || op == "create") {
            uint16_t h = 0;
            error = t.open(s.text, op == "create", static_cast<uint8_t>(s.handle), h);
            value = h;
        } else if (op == "read") {
            // The buffer has the size asked for and is then cut to the bytes delivered, so a short
            // read shows up in the comparison: 8 bytes asked for at position 4 of "abcdef" must
            // give just "ef".
            std::string bytes(static_cast<size_t>(s.number), '\0');
            uint16_t got = 0;
            error =
                t.read(static_cast<uint16_t>(s.handle), reinterpret_cast<uint8_t*>(bytes.data()),
                       static_cast<uint16_t>(s.number), got);
            bytes.resize(got);
            // The bytes count only when the read succeeded, so a step that expects an error leaves
            // its text empty.
            if (!error) {
                EXPECT_EQ(bytes, s.text) << where;
            }
            value = got;
        } else if (op == "write") {
            uint16_t put = 0;
            error = t.write(static_cast<uint16_t>(s.handle),
                            reinterpret_cast<const uint8_t*>(s.text.data()),
                            static_cast<uint16_t>(s.text.size()), put);
            value = put;
        } else if (op == "seek") {
            // The offset in text, as a signed number.
            const auto offset = static_cast<uint32_t>(std::stol(s.text));
            uint32_t position = 0;
            // The offset travels as two 16-bit halves: "-2" becomes FFFFh and FFFEh. With method
            // 2, from the end, it puts a 6-byte file at position 4.
            error = t.seek(static_cast<uint16_t>(s.handle), static_cast<uint8_t>(s.number),
                           static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset),
                           position);
            // The position is unsigned, so FFFFFFFFh becomes a large positive long where long has
            // 64 bits and is not mistaken for the -1 of an unchecked value.
            value = position;
        } else if (op == "dup") {
            uint16_t copy = 0;
            error = t.duplicate(static_cast<uint16_t>(s.handle), copy);
            value = copy;
        } else if (op == "force") {
            // The handle column is the source and the number the target. The caller picks the
            // target, so there is no value to check.
            error =
                t.force_duplicate(static_cast<uint16_t>(s.handle), static_cast<uint16_t>(s.number));
        } else if (op == "close") {
            error = t.close(static_cast<uint16_t>(s.handle));
        } else if (op == "info") {
            uint16_t info = 0;
            error = t.device_info(static_cast<uint16_t>(s.handle), info);
            value = info;
        } else if (op == "mkdir") {
            error = f.volumes->make_folder(s.text);
        } else if (op == "rmdir") {
            error = f.volumes->remove_folder(s.text);
        } else if (op == "chdir") {
            error = f.volumes->change_folder(s.text);
        } else if (op == "cwd") {
            std::string path;
            // The handle column holds a drive index here: 2 is C, and 3 is D, which does not
            // exist.
            error = f.volumes->current_folder(static_cast<uint8_t>(s.handle), path);
            if (!error) {
                EXPECT_EQ(path, s.text) << where;
            }
        } else if (op == "remove") {
            error = f.volumes->remove(s.text);
        } else if (op == "rename") {
            // The text holds both paths, the old one before the bar and the new one after it.
            const size_t bar = s.text.find('|');
            error = f.volumes->rename(s.text.substr(0, bar), s.text.substr(bar + 1));
        } else if (op == "find") {
            // The names found, joined by blanks.
            const size_t bar = s.text.find('|');
            error = f.volumes->find_first(s.text.substr(0, bar), static_cast<uint8_t>(s.number));
            // The results are read to the end and sorted, so a step lists its names in sorted
            // order whatever order the search gave. The names are copied, as each later find_next
            // may move on from the entry.
            std::vector<std::string> found;
            while (const Found* next = f.volumes->find_next()) found.push_back(next->name);
            std::sort(found.begin(), found.end());
            std::string names;
            for (const std::string& name : found) names += (names.empty() ? "" : " ") + name;
            // A step that expects an error may leave the part after the bar empty: the names are
            // compared only after a search that succeeded.
            if (!error) {
                EXPECT_EQ(names, s.text.substr(bar + 1)) << where;
            }
        } else {
            // A misspelled operation fails the test and leaves this function at once, so the steps
            // after it are not run.
            FAIL() << "no such step " << op;
        }
        EXPECT_EQ(error, s.error) << where;
        // A call that failed has no meaningful value, so only its error is compared.
        if (s.value >= 0 && !error) {
            EXPECT_EQ(value, s.value) << where;
        }
    }
}

// Names match in either case, with either slash, and "." and ".." are followed, but not above the
// root. A missing folder or drive gives another error than a missing file. A device name wins over
// what surrounds it: nul.txt is the device, and so is AUX under the nonexistent D:\ART.
TEST(DosHandleTable, OpensFilesAndDevicesByName) {
    struct Case {
        const char* path;
        uint8_t mode;
        uint16_t error;
        std::string read;  // the first bytes, or the device information
        // The files have 42h and the devices have bit 15 set, which the loop uses to tell them
        // apart.
        long info;
    } cases[] = {
        {"ONE.TXT", 0, 0, "abcdef", 0x42},
        {"c:\\one.txt", 0, 0, "abcdef", 0x42},
        {"C:/ART/c1.txt", 2, 0, "in art", 0x42},
        {".\\ART\\..\\ONE.TXT", 0, 0, "abcdef", 0x42},
        {"NONE.TXT", 0, ERROR_FILE_NOT_FOUND, "", -1},
        {"NOPE\\ONE.TXT", 0, ERROR_PATH_NOT_FOUND, "", -1},
        {"..\\ONE.TXT", 0, ERROR_PATH_NOT_FOUND, "", -1},
        {"D:ONE.TXT", 0, ERROR_PATH_NOT_FOUND, "", -1},
        {"ART", 0, ERROR_ACCESS_DENIED, "", -1},
        {"ONE.TXT", 3, ERROR_INVALID_ACCESS, "", -1},
        {"LONGERNAME.TXT", 0, ERROR_FILE_NOT_FOUND, "", -1},
        {"CON", 2, 0, "", 0x80D3},
        {"nul.txt", 2, 0, "", 0x8084},
        {"D:\\ART\\AUX", 2, 0, "", 0x80C0},
        {"clock$", 0, 0, "", 0x8088},
        {"LPT1", 1, 0, "", 0x80C0},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps the handle table fresh, so a successful open must
        // return 5.
        Files f;
        uint16_t h = 0;
        EXPECT_EQ(f.handles->open(c.path, false, c.mode, h), c.error) << c.path;
        // After a refused open there is no handle to ask about.
        if (c.error) continue;
        EXPECT_EQ(h, 5) << c.path << ": the first handle after the standard ones";
        uint16_t info = 0;
        EXPECT_EQ(f.handles->device_info(h, info), 0);
        EXPECT_EQ(info, c.info) << c.path;
        std::string bytes(16, '\0');
        uint16_t got = 0;
        // A handle opened for writing only (mode 1) refuses reads, and devices hold no file bytes
        // to compare. The buffer of 16 is longer than either file, so a read gives the whole 6
        // bytes.
        if (c.mode != 1 && c.info < 0x8000) {
            EXPECT_EQ(f.handles->read(h, reinterpret_cast<uint8_t*>(bytes.data()), 16, got), 0);
            EXPECT_EQ(bytes.substr(0, got), c.read) << c.path;
        }
    }
}

// Duplicates share one position: handles 5, 6 and 10 read "ab", "cd" and "ef" in turn, and a seek
// through 6 moves 5 as well. The file stays open until its last handle is closed, and an open
// takes the lowest free number. The table has 20 handles: 15 duplicates fill 5 to 19, the next one
// fails, and 20 itself is a bad handle.
TEST(DosHandleTable, DuplicatesShareOneOpenFile) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a duplicate moves on with the original",
         {{"open", 0, 0, "ONE.TXT", 0, 5},
          {"dup", 5, 0, "", 0, 6},
          {"force", 5, 10},
          {"read", 5, 2, "ab"},
          {"read", 6, 2, "cd"},
          {"read", 10, 2, "ef"},
          {"seek", 6, 0, "1", 0, 1},
          {"read", 5, 1, "b"}}},
        {"closing a duplicate leaves the file open",
         {{"open", 0, 0, "ONE.TXT", 0, 5},
          {"dup", 5, 0, "", 0, 6},
          {"close", 5},
          {"read", 6, 3, "abc"},
          {"close", 5, 0, "", ERROR_BAD_HANDLE},
          {"close", 6},
          {"read", 6, 1, "", ERROR_BAD_HANDLE},
          {"open", 0, 0, "ONE.TXT", 0, 5}}},
        {"forcing onto an open handle closes it first: output goes to the file",
         {{"create", 0, 0, "OUT.TXT", 0, 5},
          {"force", 5, 1},
          {"write", 1, 0, "to file", 0, 7},
          {"seek", 5, 0, "0", 0, 0},
          {"read", 5, 16, "to file"},
          {"write", 2, 0, "on screen", 0, 9}}},
        {"the table runs out; bad handles",
         {{"dup", 0, 0, "", 0, 5},
          {"dup", 0, 0, "", 0, 6},
          {"dup", 0, 0, "", 0, 7},
          {"dup", 0, 0, "", 0, 8},
          {"dup", 0, 0, "", 0, 9},
          {"dup", 0, 0, "", 0, 10},
          {"dup", 0, 0, "", 0, 11},
          {"dup", 0, 0, "", 0, 12},
          {"dup", 0, 0, "", 0, 13},
          {"dup", 0, 0, "", 0, 14},
          {"dup", 0, 0, "", 0, 15},
          {"dup", 0, 0, "", 0, 16},
          {"dup", 0, 0, "", 0, 17},
          {"dup", 0, 0, "", 0, 18},
          {"dup", 0, 0, "", 0, 19},
          {"dup", 0, 0, "", ERROR_TOO_MANY_OPEN},
          {"open", 0, 0, "ONE.TXT", ERROR_TOO_MANY_OPEN},
          {"force", 0, 20, "", ERROR_BAD_HANDLE},
          {"force", 99, 3, "", ERROR_BAD_HANDLE},
          {"seek", 20, 0, "0", ERROR_BAD_HANDLE}}},
    };
    for (const Case& c : cases) {
        // Each script counts on the first free handle being 5, so it needs a table of its own.
        Files f;
        run(f, *f.handles, c.steps, c.what);
        if (std::string(c.what).find("screen") != std::string::npos) {
            EXPECT_EQ(f.console.output, "on screen") << c.what;
        }
    }
}

// From position 6, "-3" leads to 3, where "XY" replaces "de" and gives "abcXYf". A seek may pass
// the end, and even go below zero: 6 - 7 becomes FFFFFFFFh, where reads and writes are then
// denied. Writing no bytes cuts the file at the position, so after a seek to 2 its end is at 2,
// and handle 6, opened later, reads "ab".
TEST(DosHandleTable, SeeksAndWritesAsDosDoes) {
    Files f;
    run(f, *f.handles,
        {{"open", 2, 0, "ONE.TXT", 0, 5},
         {"seek", 5, 2, "-2", 0, 4},
         {"read", 5, 8, "ef"},
         {"seek", 5, 1, "-3", 0, 3},
         {"write", 5, 0, "XY", 0, 2},
         {"seek", 5, 0, "0", 0, 0},
         {"read", 5, 8, "abcXYf"},
         {"seek", 5, 0, "65536", 0, 65536},
         {"seek", 5, 2, "-7", 0, 0xFFFFFFFF},
         {"read", 5, 1, "", ERROR_ACCESS_DENIED},
         {"write", 5, 0, "z", ERROR_ACCESS_DENIED},
         {"seek", 5, 3, "0", ERROR_INVALID_FUNCTION},
         {"seek", 5, 0, "2", 0, 2},
         {"write", 5, 0, "", 0, 0},
         {"seek", 5, 2, "0", 0, 2},
         {"open", 0, 0, "ONE.TXT", 0, 6},
         {"write", 6, 0, "no", ERROR_ACCESS_DENIED},
         {"read", 6, 8, "ab"},
         {"open", 1, 0, "ART\\C1.TXT", 0, 7},
         {"read", 7, 1, "", ERROR_ACCESS_DENIED},
         {"write", 7, 0, "new", 0, 3}},
        "one file through two handles");
    // The fixture is not writable, so the cut and the new bytes show only through the handles
    // while the host files keep their contents.
    EXPECT_EQ(f.dir.read("ONE.TXT").value_or(""), "abcdef") << "the drive stays as it is";
    EXPECT_EQ(f.dir.read("ART/C1.TXT").value_or(""), "in art");
    // "new" covered the first three bytes of "in art", which leaves "newart". Handle 8 is opened
    // while 7 is still open, so a write is seen by later opens without a close.
    run(f, *f.handles, {{"open", 0, 0, "ART\\C1.TXT", 0, 8}, {"read", 8, 9, "newart"}},
        "the run's file in a folder");
}

// The parent reads "a" and the child "bc", and then the parent goes on with "de": the position
// belongs to the open file, not to the table.
TEST(DosHandleTable, AChildsCopySharesItsParentsFiles) {
    Files f;
    run(f, *f.handles, {{"open", 0, 0, "ONE.TXT", 0, 5}, {"read", 5, 1, "a"}}, "the parent");
    // Copying the table gives the child its own handle numbers over the same open files. Its close
    // and reopen of 5 therefore leave the parent's 5 on ONE.TXT.
    HandleTable child = *f.handles;
    run(f, child,
        {{"read", 5, 2, "bc"},
         {"close", 5},
         {"open", 0, 0, "ART\\C1.TXT", 0, 5},
         {"read", 1, 0, ""}},
        "the child");
    run(f, *f.handles, {{"read", 5, 2, "de"}, {"dup", 5, 0, "", 0, 6}},
        "the parent again: its file, moved on by the child, and its own free slots");
}

// Folder names match in either case, and the current folder is reported as first made, without a
// drive or a leading backslash. A folder can be removed only when it is empty and not current, so
// SUB goes only after its file was moved out. The drive's own files can be neither removed nor
// renamed in this run, which is not writable.
TEST(DosVolumes, FoldersAreMadeChangedToAndRemovedInTheRun) {
    Files f;
    // Handle 5 is opened on SUB\F.TXT and read to its end, and it stays open while that file is
    // renamed into ART\OLD and then removed. The read after this script must still find the end of
    // the file and not a bad handle.
    run(f, *f.handles,
        {{"mkdir", 0, 0, "SUB"},
         {"mkdir", 0, 0, "sub", ERROR_ACCESS_DENIED},
         {"mkdir", 0, 0, "ONE.TXT", ERROR_ACCESS_DENIED},
         {"mkdir", 0, 0, "NO\\SUB", ERROR_PATH_NOT_FOUND},
         {"mkdir", 0, 0, "ART\\OLD"},
         {"chdir", 0, 0, "sub"},
         {"cwd", 2, 0, "SUB"},
         {"cwd", 3, 0, "", ERROR_INVALID_DRIVE},
         {"create", 0, 0, "F.TXT", 0, 5},
         {"write", 5, 0, "in sub", 0, 6},
         {"close", 5},
         {"find", 0, 0, "*.*|F.TXT"},
         {"find", 0, 0, "\\*.*|ONE.TXT"},
         {"find", 0, 0x10, "\\*.*|ART ONE.TXT SUB"},
         {"find", 0, 0x10, "..\\ART\\*.*|. .. C1.TXT OLD"},
         {"chdir", 0, 0, "..\\ART\\OLD"},
         {"cwd", 2, 0, "ART\\OLD"},
         {"open", 0, 0, "..\\..\\SUB\\F.TXT", 0, 5},
         {"read", 5, 9, "in sub"},
         {"rmdir", 0, 0, "\\ART\\OLD", ERROR_CURRENT_DIRECTORY},
         {"chdir", 0, 0, "C:\\"},
         {"cwd", 2, 0, ""},
         {"rmdir", 0, 0, "SUB", ERROR_ACCESS_DENIED},
         {"rename", 0, 0, "SUB\\F.TXT|ART\\OLD\\G.TXT"},
         {"find", 0, 0, "SUB\\*.*|", ERROR_NO_MORE_FILES},
         {"rmdir", 0, 0, "SUB"},
         {"chdir", 0, 0, "SUB", ERROR_PATH_NOT_FOUND},
         {"rmdir", 0, 0, "ART", ERROR_ACCESS_DENIED},
         {"rmdir", 0, 0, "ART\\OLD", ERROR_ACCESS_DENIED},
         {"remove", 0, 0, "ART\\OLD\\G.TXT"},
         {"rmdir", 0, 0, "ART\\OLD"},
         {"rmdir", 0, 0, "ART\\OLD", ERROR_PATH_NOT_FOUND},
         {"remove", 0, 0, "ART\\C1.TXT", ERROR_ACCESS_DENIED},
         {"remove", 0, 0, "ART", ERROR_ACCESS_DENIED},
         {"rename", 0, 0, "ART\\C1.TXT|C2.TXT", ERROR_ACCESS_DENIED},
         {"rename", 0, 0, "ONE.TXT|D:TWO.TXT", ERROR_PATH_NOT_FOUND},
         {"find", 0, 0x10, "\\*.*|ART ONE.TXT"}},
        "folders");
    // Still open: the file read from the folder removed meanwhile.
    run(f, *f.handles, {{"read", 5, 9, ""}}, "after");
    EXPECT_FALSE(std::filesystem::exists(f.dir.file("SUB"))) << "the drive stays as it is";
}

// The run can hold 256 folders of its own at a time. The limit counts those that exist and not
// those ever made, so removing D0 lets one more in.
TEST(DosVolumes, TheRunsFoldersAreBounded) {
    Files f;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(f.volumes->make_folder("D" + std::to_string(i)), 0) << i;
    EXPECT_EQ(f.volumes->make_folder("ONEMORE"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(f.volumes->remove_folder("D0"), 0);
    EXPECT_EQ(f.volumes->make_folder("ONEMORE"), 0) << "a removed one makes room";
    // Paths of DOS's 63 characters at most: seven levels of eight are 62.
    Files deep;
    std::string path;
    // Each level is made before the next, because a folder can be made only in one that exists.
    // Seven names of 8 and six backslashes are 62 characters; "\A" makes 64, one over the limit.
    for (int level = 0; level < 7; ++level) {
        path += (path.empty() ? "" : "\\") + std::string("ABCDEFGH");
        ASSERT_EQ(deep.volumes->make_folder(path), 0) << path;
    }
    EXPECT_EQ(deep.volumes->make_folder(path + "\\A"), ERROR_PATH_NOT_FOUND) << "64 characters";
}

// A search that finds nothing in an existing folder reports no more files, while a missing folder
// or drive reports a path not found. The pattern "one" has no extension and so does not take
// ONE.TXT.
TEST(DosVolumes, FindsByPatternInTheDrivesFolders) {
    struct Case {
        const char* pattern;
        uint8_t attributes;
        uint16_t error;
        const char* names;
    } cases[] = {
        {"*.*", 0, 0, "ONE.TXT"},
        {"*.*", 0x10, 0, "ART ONE.TXT"},
        {"O?E.*", 0, 0, "ONE.TXT"},
        {"one", 0, ERROR_NO_MORE_FILES, ""},
        {"ART\\*.TXT", 0, 0, "C1.TXT"},
        {"ART/C?.*", 0, 0, "C1.TXT"},
        {"Z*.*", 0, ERROR_NO_MORE_FILES, ""},
        {"NOPE\\*.*", 0, ERROR_PATH_NOT_FOUND, ""},
        {"D:*.*", 0, ERROR_PATH_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        Files f;
        // The pattern and the expected names are joined with the bar that the find step splits at,
        // and the pattern also serves as the label for failures.
        run(f, *f.handles,
            {{"find", 0, c.attributes, std::string(c.pattern) + "|" + c.names, c.error}},
            c.pattern);
    }
}

// A folder other than the root lists "." and ".." first, as folders with
// the folder's own stamp, when the search asks for folders and the
// pattern takes them.
TEST(DosVolumes, AFoldersSearchStartsWithItsDotEntries) {
    // Attribute 10h asks for folders, and only then do the dots appear: 06h, for hidden and system
    // files, is not enough. The dots must also fit the pattern, so "?" takes "." but not "..".
    struct Case {
        const char* what;
        const char* pattern;
        uint8_t attributes;
        std::vector<std::string> names;  // the dots in the order found, then the rest sorted
    } cases[] = {
        {"a folder of the drive's", "ART\\*.*", 0x10, {".", "..", "C1.TXT", "NEW"}},
        {"files only", "ART\\*.*", 0, {"C1.TXT"}},
        {"hidden and system files but no folders", "ART\\*.*", 0x06, {"C1.TXT"}},
        {"a pattern the dots do not match", "ART\\*.TXT", 0x10, {"C1.TXT"}},
        {"one character: the one dot", "ART\\?", 0x10, {"."}},
        {"the root has none", "*.*", 0x10, {"ART", "ONE.TXT"}},
        {"a folder the run made", "ART\\NEW\\*.*", 0x10, {".", ".."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files f;
        // The folder is made in every case, so the searches of ART meet an entry of the run's
        // beside the drive's C1.TXT, and the last case has an empty folder to list.
        ASSERT_EQ(f.volumes->make_folder("ART\\NEW"), 0);
        ASSERT_EQ(f.volumes->find_first(c.pattern, c.attributes), 0);
        std::vector<std::string> names;
        // The dot entries are kept as copies, because the search for the folder's own entry
        // further down replaces this one.
        std::vector<Found> dots;
        while (const Found* next = f.volumes->find_next()) {
            names.push_back(next->name);
            if (next->name[0] == '.') dots.push_back(*next);
        }
        // Sorting starts behind as many names as there are dots. The dots are thus compared in the
        // order the search gave them, and only the rest may come in any order.
        std::sort(names.begin() + static_cast<long>(dots.size()), names.end());
        EXPECT_EQ(names, c.names);
        // The stamp of the folder's own entry one level up.
        const std::string folder =
            std::string(c.pattern).substr(0, std::string(c.pattern).rfind('\\'));
        // Splits the folder into its parent and its own name. ART\NEW is cut at 3, so NEW is
        // looked up with ART\*.*; ART has no backslash and is looked up in the root with *.*.
        const size_t cut = folder.rfind('\\');
        ASSERT_EQ(f.volumes->find_first(
                      cut == std::string::npos ? "*.*" : folder.substr(0, cut) + "\\*.*", 0x10),
                  0);
        Found own;
        const std::string own_name = cut == std::string::npos ? folder : folder.substr(cut + 1);
        while (const Found* next = f.volumes->find_next())
            if (next->name == own_name) own = *next;
        // The root's search gives no dots, so this loop does nothing there and it does not matter
        // that no entry of its own was found.
        for (const Found& d : dots) {
            EXPECT_EQ(d.attributes, 0x10) << d.name;
            EXPECT_EQ(d.size, 0u) << d.name;
            EXPECT_EQ(d.date, own.date) << d.name;
            EXPECT_EQ(d.time, own.time) << d.name;
        }
    }
}

// The return value is 5 for a drive that exists and for one that does not, so only current_drive
// tells whether the change was made.
TEST(DosVolumes, TheCurrentDriveIsOneThatExists) {
    Files f;
    EXPECT_EQ(f.volumes->select_drive(7), 5) << "five letters, as DOS's LASTDRIVE";
    EXPECT_EQ(f.volumes->current_drive(), 2) << "no drive H: C stays current";
    EXPECT_EQ(f.volumes->select_drive(2), 5);
    EXPECT_EQ(f.volumes->current_drive(), 2);
}

TEST(DosVolumes, WritableRunsStampTheHostFileAsItCloses) {
    // With true the run writes to the scratch folder itself, so this test can look at the host
    // file afterwards.
    Files f(true);
    uint16_t h = 0;
    ASSERT_EQ(f.handles->open("ONE.TXT", false, 2, h), 0);
    uint16_t put = 0;
    ASSERT_EQ(f.handles->write(h, reinterpret_cast<const uint8_t*>("X"), 1, put), 0);
    // 17 May 1990, 12:34:56.
    const uint16_t date = ((1990 - 1980) << 9) | (5 << 5) | 17;
    // DOS packs the hour from bit 11, the minute from bit 5 and half the seconds below: 24576 +
    // 1088 + 28 = 25692. An odd second could not be kept, so 56 is chosen to survive the halving.
    const uint16_t time = (12 << 11) | (34 << 5) | (56 / 2);
    // The stamp is set after the write and must be the one that stays, first on the open handle
    // and then on the host file.
    ASSERT_EQ(f.handles->set_stamp(h, date, time), 0);
    uint16_t got_date = 0, got_time = 0;
    EXPECT_EQ(f.handles->stamp(h, got_date, got_time), 0);
    EXPECT_EQ(got_date, date);
    EXPECT_EQ(got_time, time);
    // The host file is looked at only after the close, which is when it has to carry the stamp.
    ASSERT_EQ(f.handles->close(h), 0);
    struct stat st {};
    ASSERT_EQ(stat(f.dir.file("ONE.TXT").c_str(), &st), 0);
    // A DOS stamp is local time, so the host's time is turned back with localtime_r. tm_year
    // counts from 1900 and tm_mon from 0, which makes May 1990 90 and 4.
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 90);
    EXPECT_EQ(local.tm_mon, 4);
    EXPECT_EQ(local.tm_mday, 17);
    // Comparing seconds of the day checks the hour, minute and second together.
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 12 * 3600 + 34 * 60 + 56);
    EXPECT_EQ(f.dir.read("ONE.TXT").value_or(""), "Xbcdef");
}

// With --demo-writable the drive's own folders are written themselves, as
// the root is: only their regular files, found by the folder's spelling,
// never through a link (to a file or to a folder), nothing outside the
// drive's folder; a folder the run made keeps its files in memory.
TEST(DosVolumes, WritableRunsWriteTheDrivesOwnFolders) {
    namespace fs = std::filesystem;
    // An open of a link's file with mode 2 still succeeds in the refusing cases; it is the write
    // through that handle which is denied. Create, remove and rename are denied outright.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // Files of the drive's folder afterwards ("" for none).
        std::vector<std::pair<const char*, const char*>> host;
    } cases[] = {
        {"a new file in a folder",
         {{"create", 0, 0, "ART\\NEW.TXT", 0, 5}, {"write", 5, 0, "new", 0, 3}, {"close", 5}},
         {{"ART/NEW.TXT", "new"}}},
        {"a folder's file written over",
         {{"open", 2, 0, "ART\\C1.TXT", 0, 5}, {"write", 5, 0, "IN", 0, 2}, {"close", 5}},
         {{"ART/C1.TXT", "IN art"}}},
        {"a folder of the drive's spelled in lower case, two deep",
         {{"chdir", 0, 0, "ART\\LOW"},
          {"create", 0, 0, "F.TXT", 0, 5},
          {"write", 5, 0, "f", 0, 1},
          {"close", 5},
          {"open", 2, 0, "OLD.TXT", 0, 5},
          {"write", 5, 0, "O", 0, 1},
          {"close", 5}},
         {{"ART/low/F.TXT", "f"}, {"ART/low/old.txt", "Old"}, {"ART/LOW", ""}}},
        {"a file of a folder removed and renamed, also into another folder",
         {{"remove", 0, 0, "ART\\C1.TXT"},
          {"rename", 0, 0, "ART\\LOW\\OLD.TXT|ART\\LOW\\NEWER.TXT"},
          {"rename", 0, 0, "ART\\LOW\\NEWER.TXT|MOVED.TXT"},
          {"find", 0, 0, "ART\\LOW\\*.*|", ERROR_NO_MORE_FILES},
          {"open", 0, 0, "MOVED.TXT", 0, 5},
          {"read", 5, 9, "old"}},
         {{"ART/C1.TXT", ""}, {"ART/low/old.txt", ""}, {"MOVED.TXT", "old"}}},
        {"links, a FIFO and a second name in a folder are refused",
         {{"create", 0, 0, "ART\\LINK.TXT", ERROR_ACCESS_DENIED},
          {"open", 2, 0, "ART\\LINK.TXT", 0, 5},
          {"write", 5, 0, "x", ERROR_ACCESS_DENIED},
          {"create", 0, 0, "ART\\DANGLE.TXT", ERROR_ACCESS_DENIED},
          {"create", 0, 0, "ART\\FIFO.TXT", ERROR_ACCESS_DENIED},
          {"create", 0, 0, "ART\\HARD.TXT", ERROR_ACCESS_DENIED},
          {"remove", 0, 0, "ART\\LINK.TXT", ERROR_ACCESS_DENIED},
          {"rename", 0, 0, "ART\\LINK.TXT|ART\\L2.TXT", ERROR_ACCESS_DENIED},
          {"rename", 0, 0, "ART\\C1.TXT|ART\\LINK.TXT", ERROR_ACCESS_DENIED}},
         {{"ART/C1.TXT", "in art"}}},
        {"a folder that is a link to one outside is not written",
         {{"create", 0, 0, "OUT\\NEW.TXT", ERROR_ACCESS_DENIED},
          {"open", 2, 0, "OUT\\TARGET.TXT", 0, 5},
          {"write", 5, 0, "x", ERROR_ACCESS_DENIED},
          {"remove", 0, 0, "OUT\\TARGET.TXT", ERROR_ACCESS_DENIED},
          {"rename", 0, 0, "ART\\C1.TXT|OUT\\C1.TXT", ERROR_ACCESS_DENIED}},
         {{"ART/C1.TXT", "in art"}}},
        {"a folder the run made keeps its files in memory",
         {{"mkdir", 0, 0, "ART\\MADE"},
          {"create", 0, 0, "ART\\MADE\\M.TXT", 0, 5},
          {"write", 5, 0, "m", 0, 1},
          {"close", 5},
          {"open", 0, 0, "ART\\MADE\\M.TXT", 0, 5},
          {"read", 5, 9, "m"},
          {"rename", 0, 0, "ART\\C1.TXT|ART\\MADE\\C1.TXT", ERROR_ACCESS_DENIED}},
         {{"ART/MADE", ""}, {"ART/C1.TXT", "in art"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A second scratch folder stands for the rest of the host. Links lead to it from the
        // drive, so anything written through one would show up here.
        testing::ScratchDir outside;
        outside.write("TARGET.TXT", "outside");
        outside.write("SECOND.TXT", "second");
        Files f(true);
        const fs::path art = f.dir.dir() / "ART";
        // The host folder and its file are in lower case while the scripts ask for ART\LOW and
        // OLD.TXT. New files must land in "low" itself: a second folder named LOW would be found
        // by the check of the host files.
        fs::create_directory(art / "low");
        f.dir.write("ART/low/old.txt", "old");
        fs::create_symlink(outside.dir() / "TARGET.TXT", art / "LINK.TXT");
        // The target does not exist, so a create that followed this link would make MADE.TXT
        // outside, and the listing of that folder below would show it.
        fs::create_symlink(outside.dir() / "MADE.TXT", art / "DANGLE.TXT");
        // Opening a FIFO can wait for its other end, so a create that simply opened it could hang
        // the test instead of failing it.
        ASSERT_EQ(::mkfifo((art / "FIFO.TXT").c_str(), 0600), 0);
        // A hard link is a regular file to look at; only its link count of 2 shows that its bytes
        // also belong to a name outside the drive.
        fs::create_hard_link(outside.dir() / "SECOND.TXT", art / "HARD.TXT");
        fs::create_directory_symlink(outside.dir(), f.dir.dir() / "OUT");
        run(f, *f.handles, c.steps, c.what);
        // Some scripts end with a handle still open, so the table is dropped before the host files
        // are looked at.
        f.handles.reset();  // every file closed
        for (const auto& [path, bytes] : c.host) {
            // For an empty string there must be no entry at all. symlink_status looks at the name
            // itself, so even a link that leads nowhere would count as one.
            if (*bytes) {
                EXPECT_EQ(f.dir.read(path).value_or("(none)"), bytes) << path;
            } else {
                EXPECT_FALSE(fs::exists(fs::symlink_status(f.dir.dir() / path))) << path;
            }
        }
        // Outside as it was, and the folder's odd entries too.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside.dir()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // Comparing the whole list catches both a file lost outside and one added there, such as
        // MADE.TXT or a NEW.TXT made through OUT.
        EXPECT_EQ(names, (std::vector<std::string>{"SECOND.TXT", "TARGET.TXT"}));
        EXPECT_EQ(outside.read("TARGET.TXT").value_or(""), "outside");
        EXPECT_EQ(outside.read("SECOND.TXT").value_or(""), "second");
        // The odd entries must still be what they were: replacing a link or the FIFO with a
        // regular file of the same name would leave the outside folder intact but fail here.
        EXPECT_TRUE(fs::is_symlink(art / "LINK.TXT"));
        EXPECT_TRUE(fs::is_symlink(art / "DANGLE.TXT"));
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(art / "FIFO.TXT")));
        // A count still at 2 shows that the name was neither removed nor replaced by a separate
        // file.
        EXPECT_EQ(fs::hard_link_count(art / "HARD.TXT"), 2u);
    }
}

// A file of the drive's keeps its host date, while one the run creates starts with RUN_DATE and
// time 0.
TEST(DosVolumes, TheRunsFilesCarryTheirStamp) {
    Files f;
    uint16_t h = 0, date = 0, time = 0;
    ASSERT_EQ(f.handles->open("ONE.TXT", false, 0, h), 0);
    ASSERT_EQ(f.handles->stamp(h, date, time), 0);
    EXPECT_NE(date, RUN_DATE) << "the drive's file has its own";
    ASSERT_EQ(f.handles->open("ART\\NEW.TXT", true, 2, h), 0);
    ASSERT_EQ(f.handles->stamp(h, date, time), 0);
    EXPECT_EQ(date, RUN_DATE);
    EXPECT_EQ(time, 0);
    // Two arbitrary values are set, then read back through a new handle after a close, so the
    // stamp must be kept with the file and not with the handle.
    ASSERT_EQ(f.handles->set_stamp(h, 0x1234, 0x5678), 0);
    ASSERT_EQ(f.handles->close(h), 0);
    ASSERT_EQ(f.handles->open("ART\\NEW.TXT", false, 0, h), 0);
    ASSERT_EQ(f.handles->stamp(h, date, time), 0);
    EXPECT_EQ(date, 0x1234);
    EXPECT_EQ(time, 0x5678);
    // 19 is the last number of the table and was not opened here, so the error is for an unused
    // handle rather than one out of range.
    EXPECT_EQ(f.handles->set_stamp(19, 1, 1), ERROR_BAD_HANDLE);
}

}  // namespace
}  // namespace pc::dos
