// Small nasm programs run as children of the simulated DOS on the built-in
// 8086: the BIOS and DOS services they call, the program's end, the stops
// for what the runner lacks, and the service log's child lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "machine/child/cpu_runner.h"
#include "machine/child/tests/child_rig.h"
#include "machine/platform/bytes.h"
#include "machine/testing/rig.h"

namespace pc {
namespace {

using testing::Rig;
using testing::RigOptions;

struct ServiceCase {
    const char* what;
    std::string source;  // org 100h is added
    uint8_t exit_code;
    std::vector<KeyPress> keys = {};
    std::vector<std::string> log_lines = {};  // each must be in the log
};

TEST(ChildServices, BiosAndDosAnswerAsThePcDoes) {
    const ServiceCase cases[] = {
        {"INT 11h equipment word", "int 11h\n", 0x20, {}, {"child int11 -> 0020"}},
        {"INT 12h memory size", "int 12h\n", 0x80, {}, {"child int12 -> 640"}},
        {"INT 21h 30h version", "mov ah, 30h\nint 21h\n", 2, {}, {"child int21 30 -> 2"}},
        {"INT 21h 19h current drive", "mov ah, 19h\nint 21h\n", 2, {}, {"child int21 19 -> 2"}},
        {"INT 10h 0Fh video mode",
         "mov ah, 0Fh\nint 10h\nmov al, ah\n",
         80,
         {},
         {"child int10 0f -> mode=03"}},
        {"three HLTs wait for three timer ticks",
         "sti\nhlt\nhlt\nhlt\nmov ah, 0\nint 1Ah\nmov al, dl\n",
         3,
         {},
         {"child int1a 00 -> 00000003"}},
        {"an INT 1Ch handler sees every tick",
         "mov ax, 251Ch\nmov dx, tick\nint 21h\nsti\nhlt\nhlt\nhlt\nhlt\nmov al, [count]\n"
         "jmp done\ntick: inc byte [cs:count]\niret\ncount db 0\ndone:\n",
         4},
        {"INT 21h 25h and 35h keep a vector",
         "push ds\nmov ax, 1234h\nmov ds, ax\nmov dx, 5678h\nmov ax, 2560h\nint 21h\npop ds\n"
         "mov ax, 3560h\nint 21h\nmov ax, es\ncmp ax, 1234h\njne no\ncmp bx, 5678h\njne no\n"
         "mov al, 1\njmp done\nno: mov al, 0\ndone:\n",
         1,
         {},
         {"child int21 35 vector=60 -> 1234:5678"}},
        // The new block's MCB takes the paragraph after the shrunk one.
        {"a .COM program owns all memory until it shrinks its block",
         "mov ah, 48h\nmov bx, 100h\nint 21h\njnc no\nmov ah, 4Ah\nmov bx, 1000h\nint 21h\njc no\n"
         "mov ah, 48h\nmov bx, 100h\nint 21h\njc no\nmov bx, cs\nadd bx, 1001h\ncmp ax, bx\n"
         "jne no\nmov al, 1\njmp done\nno: mov al, 0\ndone:\n",
         1,
         {},
         {"child int21 4a size=1000 -> ok"}},
        {"INT 16h 01h looks, 00h takes",
         "mov ah, 1\nint 16h\njz no\nmov ah, 0\nint 16h\njmp done\nno: mov al, 0\ndone:\n",
         'x',
         {{'x', 0x2D}},
         {"child int16 01 -> ascii=78 scan=2d", "child int16 -> ascii=78 scan=2d"}},
        {"INT 21h 0Ah reads a line",
         "mov dx, buf\nmov ah, 0Ah\nint 21h\nmov al, [buf+1]\njmp done\n"
         "buf db 10, 0\ntimes 10 db 0\ndone:\n",
         2,
         {{'h', 0x23}, {'i', 0x17}, {0x0D, 0x1C}},
         {"child int21 0a -> \"hi\""}},
        {"INT 21h 01h gives an extended key as 00h then its scan code",
         "mov ah, 1\nint 21h\nmov bl, al\nmov ah, 8\nint 21h\nadd al, bl\n",
         0x3B,
         {{0, 0x3B}}},
        {"RET reaches the INT 20h at PSP:0000", "xor ax, ax\nret\n", 0, {}, {"child int20"}},
        {"the command tail as the child sees it", "mov al, [80h]\n", 14},
        {"the second FCB's drive", "mov al, [6Ch]\n", 2},
        {"the environment segment", "mov ax, [2Ch]\nsub ax, 5E0h\n", 0},
    };
    for (const ServiceCase& c : cases) {
        RigOptions options;
        options.tail = {"hello", "B:X.DAT"};
        ChildRig child(options);
        child.rig.console.keys = c.keys;
        const ChildRun r = child.run("org 100h\n" + c.source + EXIT_AL);
        EXPECT_TRUE(r.result.ok) << c.what;
        EXPECT_EQ(r.stop_reason, "") << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
        for (const std::string& line : c.log_lines)
            EXPECT_TRUE(child.logged(r, line)) << c.what << ": " << line;
        EXPECT_TRUE(child.logged(
                        r, "child int21 4c code=" +
                               [&] {
                                   char b[4];
                                   std::snprintf(b, sizeof b, "%02x", c.exit_code);
                                   return std::string(b);
                               }()) ||
                    child.logged(r, "child int20"))
            << c.what;
    }
}

TEST(ChildServices, TextOutputGoesToTheScreenAndScrolls) {
    ChildRig child;
    const ChildRun r = child.run(
        "org 100h\nmov ax, 3\nint 10h\nmov ah, 2\nmov dl, 'A'\nint 21h\nmov dx, text\nmov ah, 9\n"
        "int 21h\nmov cx, 30\nline: mov ax, 0E0Dh\nint 10h\nmov al, 0Ah\nint 10h\nmov al, 'z'\n"
        "int 10h\nloop line\nmov ax, 0E21h\nint 10h\nmov ax, 4C00h\nint 21h\ntext db 'BC$'\n");
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(child.rig.row(24).substr(0, 2), "z!") << "the last line at the bottom";
    EXPECT_EQ(child.rig.row(23).substr(0, 2), "z ");
    EXPECT_EQ(child.rig.row(0).substr(0, 1), "z") << "ABC scrolled off";
    EXPECT_TRUE(child.logged(r, "child int21 02 char=41"));
    EXPECT_TRUE(child.logged(r, "child int10 00 mode=03"));
}

TEST(ChildServices, CgaPixelsLandInVideoMemory) {
    ChildRig child;
    const ChildRun r = child.run(
        "org 100h\nmov ax, 4\nint 10h\nmov ax, 0C03h\nmov cx, 1\nmov dx, 0\nint 10h\n"
        "mov ax, 0C02h\nmov cx, 4\nmov dx, 1\nint 10h\nmov ah, 0Dh\nmov cx, 1\nmov dx, 0\n"
        "int 10h\nmov ah, 4Ch\nint 21h\n");
    EXPECT_EQ(r.exit_code, 3);
    const uint8_t* video = child.rig.machine().memory() + linear(COLOUR_SEGMENT, 0);
    EXPECT_EQ(video[0], 0x30) << "pixel 1 of row 0: bits 5..4";
    EXPECT_EQ(video[0x2001], 0x80) << "row 1 is in the odd bank";
    EXPECT_EQ(child.rig.machine().screen().mode, 0x04);
}

TEST(ChildServices, FilesTheChildWritesStayInItsOverlay) {
    ChildRig child;
    child.rig.drive_c.write("DATA.TXT", "Quiet");
    const ChildRun r = child.run(
        "org 100h\n"
        "mov ah, 3Ch\nxor cx, cx\nmov dx, out_name\nint 21h\njc no\nmov bx, ax\n"
        "mov ah, 40h\nmov cx, 5\nmov dx, hello\nint 21h\nmov ah, 3Eh\nint 21h\n"
        "mov ax, 3D00h\nmov dx, out_name\nint 21h\njc no\nmov bx, ax\nmov ah, 3Fh\nmov cx, 5\n"
        "mov dx, buf\nint 21h\ncmp ax, 5\njne no\nmov ah, 3Eh\nint 21h\n"
        "mov ax, 3D02h\nmov dx, data_name\nint 21h\njc no\nmov bx, ax\nmov ah, 40h\nmov cx, 1\n"
        "mov dx, hello\nint 21h\nmov ax, 4200h\nxor cx, cx\nxor dx, dx\nint 21h\n"
        "mov ah, 3Fh\nmov cx, 2\nmov dx, buf\nint 21h\nmov al, [buf]\nadd al, [buf+1]\njmp done\n"
        "no: mov al, 0\ndone: mov ah, 4Ch\nint 21h\n"
        "out_name db 'OUT.TXT', 0\ndata_name db 'DATA.TXT', 0\nhello db 'hello'\nbuf times 8 db "
        "0\n");
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(r.exit_code, static_cast<uint8_t>('h' + 'u')) << "its own writes read back";
    EXPECT_FALSE(child.rig.drive_c.read("OUT.TXT")) << "no file on the user's drive";
    EXPECT_EQ(child.rig.drive_c.read("DATA.TXT").value_or(""), "Quiet")
        << "the user's file as it was";
    EXPECT_TRUE(child.logged(r, "child int21 3c path=\"OUT.TXT\" -> handle=5"));
}

TEST(ChildServices, FindFirstAndNextMatchWildcardsOnTheDriveAndTheOverlay) {
    // Counts the files that match the pattern at DX; a file of the run's own
    // overlay is made first.
    struct Case {
        const char* pattern;
        uint8_t count;
    } cases[] = {{"*.TXT", 3},
                 {"?.DAT", 1},
                 {"C:B*.*", 1},
                 {"NONE.*", 0},
                 {"*.*", 5}};  // *.* has PROG.COM too
    for (const Case& c : cases) {
        ChildRig child;
        child.rig.drive_c.write("A.TXT", "a");
        child.rig.drive_c.write("b.txt", "bb");
        child.rig.drive_c.write("C.DAT", "ccc");
        const ChildRun r =
            child.run(std::string("org 100h\nmov ah, 3Ch\nxor cx, cx\nmov dx, made\nint 21h\n"
                                  "mov ah, 1Ah\nmov dx, dta\nint 21h\nxor bl, bl\nmov ah, 4Eh\n"
                                  "xor cx, cx\nmov dx, pattern\nint 21h\njc done\nnext: inc bl\n"
                                  "mov ah, 4Fh\nint 21h\njnc next\ndone: mov al, bl\nmov ah, 4Ch\n"
                                  "int 21h\nmade db 'D.TXT', 0\npattern db '") +
                      c.pattern + "', 0\ndta times 43 db 0\n");
        EXPECT_EQ(r.stop_reason, "") << c.pattern;
        EXPECT_EQ(r.exit_code, c.count) << c.pattern;
    }
}

TEST(ChildServices, FcbFilesTheChildLeavesOpenAreClosedAtItsEnd) {
    ChildRig child;
    child.rig.drive_c.write("DATA.TXT", "x");
    // Opens DATA.TXT by FCB eight times over (every slot there is) and ends.
    const std::string opens =
        "org 100h\nmov cx, 8\nagain: push cx\nmov di, fcb\nxor ax, ax\nmov [di + 24], ax\n"
        "mov dx, fcb\nmov ah, 0Fh\nint 21h\npop cx\nloop again\nmov ax, 4C00h\nint 21h\n"
        "fcb db 0, 'DATA    TXT'\ntimes 25 db 0\n";
    EXPECT_EQ(child.run(opens).stop_reason, "");
    EXPECT_EQ(child.rig.machine().open_file_mask(), 0) << "all eight closed";
}

TEST(ChildServices, WritableRunsWriteTheFolderDrive) {
    CpuSettings settings;
    settings.writable = true;
    ChildRig child({}, settings);
    const ChildRun r = child.run(
        "org 100h\nmov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\nmov bx, ax\nmov ah, 40h\n"
        "mov cx, 2\nmov dx, name\nint 21h\nmov ah, 3Eh\nint 21h\nmov ax, 4C00h\nint 21h\n"
        "name db 'NEW.TXT', 0\n");
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(child.rig.drive_c.read("NEW.TXT").value_or("missing"), "NE");
}

// With --demo-writable the run writes only regular files of the folder
// itself: a link to a file outside, a dangling link, a FIFO and a file with
// a second name outside are refused with access denied, at once, and the
// tree outside stays as it was. Each program ends with AL the error of its
// create or open, 40h + the error of its write, or EEh when it wrote.
TEST(ChildServices, WritableRunsWriteOnlyTheFoldersOwnRegularFiles) {
    const std::string create =
        "mov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\njc done\nmov bx, ax\n";
    const std::string open = "mov ax, 3D02h\nmov dx, name\nint 21h\njc done\nmov bx, ax\n";
    const std::string write =
        "mov ah, 40h\nmov cx, 2\nmov dx, name\nint 21h\njc refused\nmov al, 0EEh\njmp done\n"
        "refused: add al, 40h\n";
    // FCB create (16h), then a record (15h): AL FFh when the create fails.
    const std::string fcb_create =
        "mov ah, 16h\nmov dx, fcb\nint 21h\ncmp al, 0\njne done\nmov ah, 15h\nmov dx, fcb\n"
        "int 21h\ncmp al, 0\njne done\nmov al, 0EEh\n";
    struct Case {
        const char* name;  // "NAME.EXT"
        const char* fcb;   // the same as an FCB name
        std::string program;
        uint8_t exit_code;
    } cases[] = {
        {"PLAIN.TXT", "PLAIN   TXT", create + write, 0xEE},
        {"MIXED.TXT", "MIXED   TXT", open + write, 0xEE},  // the folder's "mixed.txt"
        {"LINK.TXT", "LINK    TXT", create + write, 5},
        {"LINK.TXT", "LINK    TXT", open + write, 0x45},  // read through the link, not written
        {"LINK.TXT", "LINK    TXT", fcb_create, 0xFF},
        {"DANGLE.TXT", "DANGLE  TXT", create + write, 5},
        {"DANGLE.TXT", "DANGLE  TXT", fcb_create, 0xFF},
        {"FIFO.TXT", "FIFO    TXT", create + write, 5},
        {"FIFO.TXT", "FIFO    TXT", open + write, 2},  // not a file the drive reads
        {"FIFO.TXT", "FIFO    TXT", "mov ax, 3D00h\nmov dx, name\nint 21h\n", 2},
        {"HARD.TXT", "HARD    TXT", create + write, 5},
        {"HARD.TXT", "HARD    TXT", open + write, 0x45},
    };
    namespace fs = std::filesystem;
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + ": " + c.program.substr(0, 11);
        CpuSettings settings;
        settings.writable = true;
        ChildRig child({}, settings);
        testing::ScratchDir outside;
        outside.write("TARGET.TXT", "outside");
        outside.write("SECOND.TXT", "second");
        const fs::path folder = child.rig.drive_c.dir();
        child.rig.drive_c.write("mixed.txt", "mixed");
        fs::create_symlink(outside.dir() / "TARGET.TXT", folder / "LINK.TXT");
        fs::create_symlink(outside.dir() / "MADE.TXT", folder / "DANGLE.TXT");
        ASSERT_EQ(::mkfifo((folder / "FIFO.TXT").c_str(), 0600), 0);
        fs::create_hard_link(outside.dir() / "SECOND.TXT", folder / "HARD.TXT");

        const ChildRun r = child.run("org 100h\n" + c.program + "done:\n" + EXIT_AL + "name db '" +
                                     c.name + "', 0\nfcb db 0, '" + c.fcb + "'\ntimes 25 db 0\n");
        EXPECT_EQ(r.stop_reason, "") << what;
        EXPECT_EQ(r.exit_code, c.exit_code) << what;
        // The tree outside as it was, the folder's odd entries too.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside.dir()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"SECOND.TXT", "TARGET.TXT"})) << what;
        EXPECT_EQ(outside.read("TARGET.TXT").value_or(""), "outside") << what;
        EXPECT_EQ(outside.read("SECOND.TXT").value_or(""), "second") << what;
        EXPECT_TRUE(fs::is_symlink(folder / "LINK.TXT")) << what;
        EXPECT_TRUE(fs::is_symlink(folder / "DANGLE.TXT")) << what;
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "FIFO.TXT"))) << what;
        if (c.exit_code == 0xEE) {
            const std::string written = c.name == std::string("MIXED.TXT") ? "mixed.txt" : c.name;
            EXPECT_EQ(child.rig.drive_c.read(written).value_or("").substr(0, 2),
                      std::string(c.name, 2))
                << what;
        }
        EXPECT_FALSE(fs::exists(folder / "MIXED.TXT")) << what << ": the folder's spelling";
    }
}

TEST(ChildServices, WhatTheRunnerLacksStopsTheChildWithOneLine) {
    struct Case {
        const char* what;
        std::string source;
        std::string reason;  // in the stop reason
        std::string log;     // a line of the log
    } cases[] = {
        {"a BIOS clock function the PC's BIOS lacks", "mov ah, 0Fh\nint 1Ah\n",
         "INT 1Ah function 0Fh", "child int1a 0f -> unknown"},
        {"an unknown BIOS video function", "mov ah, 13h\nint 10h\n", "INT 10h function 13h",
         "child int10 13 -> unknown"},
        {"an instruction the 8086 lacks", "db 0Fh, 0Bh\n", "instruction the 8086 lacks: 0F 0B", ""},
        {"a divide by zero", "xor cx, cx\ndiv cx\n", "divide overflow", ""},
        {"AAM 0", "db 0D4h, 0\n", "divide overflow", ""},
        {"an 80186 instruction", "cs push word 5\n", "instruction the 8086 lacks: 2E 6A 05", ""},
        {"a 32-bit division", "db 66h, 0F7h, 0FBh\n", "instruction the 8086 lacks: 66 F7 FB", ""},
    };
    for (const Case& c : cases) {
        ChildRig child;
        const ChildRun r = child.run("org 100h\n" + c.source + "mov ax, 4C00h\nint 21h\n");
        EXPECT_TRUE(r.result.ok) << c.what << ": the call returns to the reader";
        EXPECT_NE(r.stop_reason.find(c.reason), std::string::npos)
            << c.what << ": " << r.stop_reason;
        EXPECT_NE(r.stop_reason.find("C:PROG.COM"), std::string::npos) << c.what;
        if (!c.log.empty()) {
            EXPECT_TRUE(child.logged(r, c.log)) << c.what;
        }
        EXPECT_EQ(std::count(r.stop_reason.begin(), r.stop_reason.end(), '\n'), 0) << c.what;
        // The line reaches the prompt line and the terminal as it is.
        EXPECT_TRUE(std::none_of(r.stop_reason.begin(), r.stop_reason.end(),
                                 [](char ch) {
                                     return static_cast<unsigned char>(ch) < 0x20 ||
                                            static_cast<unsigned char>(ch) >= 0x7F;
                                 }))
            << c.what << ": " << r.stop_reason;
    }
}

// "no_if cc": to the label `no` when cc holds, however far it is (the
// 8086's conditional jumps reach 127 bytes).
constexpr const char* NO_IF = "%macro no_if 1\nj%-1 %%go_on\njmp near no\n%%go_on:\n%endmacro\n";

// DOS's answers where a small slip shows: line and keyboard reads that
// keep to their buffers, signed seeks, the run's own files listed once and
// reached from the root, memory blocks as DOS 2.x frees them, the date.
// Each program ends with AL the figure the case expects.
TEST(ChildServices, DosKeepsToItsBuffersAndFigures) {
    const ServiceCase cases[] = {
        {"0Ah holds max-1 characters and the CR, and nothing past them",
         "mov byte [buf+5], 55h\nmov dx, buf\nmov ah, 0Ah\nint 21h\n"
         "mov al, [buf+1]\nmov cl, 4\nshl al, cl\ncmp byte [buf+4], 0Dh\njne done\n"
         "cmp byte [buf+5], 55h\njne done\ninc al\njmp done\n"
         "buf db 3, 0\ntimes 8 db 0\ndone:\n",
         0x21,
         {{'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}, {0x0D, 0x1C}}},
        {"0Ah: Backspace takes back a character, Esc the line",
         "mov dx, buf\nmov ah, 0Ah\nint 21h\nmov al, [buf+2]\nadd al, [buf+1]\njmp done\n"
         "buf db 10, 0\ntimes 12 db 0\ndone:\n",
         'y' + 1,
         {{'a', 0x1E}, {0x1B, 0x01}, {'x', 0x2D}, {0x08, 0x0E}, {'y', 0x15}, {0x0D, 0x1C}}},
        {"3Fh from the keyboard stores no byte past CX",
         "mov byte [buf+3], 55h\nmov ah, 3Fh\nxor bx, bx\nmov cx, 3\nmov dx, buf\nint 21h\n"
         "mov cl, 4\nshl al, cl\ncmp byte [buf+3], 55h\njne done\ninc al\njmp done\n"
         "buf times 8 db 0\ndone:\n",
         0x31,
         {{'a', 0x1E}, {'b', 0x30}, {'c', 0x2E}, {'d', 0x20}, {'e', 0x12}, {0x0D, 0x1C}}},
        {"42h: CX:DX is signed from the position and from the end",
         "mov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\nmov bx, ax\n"
         "mov ah, 40h\nmov cx, 10\nmov dx, name\nint 21h\n"
         "mov ax, 4201h\nmov cx, 0FFFFh\nmov dx, 0FFFEh\nint 21h\nmov si, ax\n"
         "mov ax, 4202h\nmov cx, 0FFFFh\nmov dx, 0FFFDh\nint 21h\n"
         "mov cl, 4\nshl si, cl\nadd ax, si\njmp done\nname db 'SEEK.DAT', 0\ndone:\n",
         0x87},
        {"42h: a position before the start is taken; a read there fails",
         "mov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\nmov bx, ax\n"
         "mov ah, 40h\nmov cx, 10\nmov dx, name\nint 21h\n"
         "mov ax, 4202h\nmov cx, 0FFFFh\nmov dx, 0FFF4h\nint 21h\nmov si, dx\n"
         "mov ah, 3Fh\nmov cx, 1\nmov dx, name\nint 21h\nmov al, 0\nadc al, 0\n"
         "cmp si, 0FFFFh\njne done\nadd al, 2\njmp done\nname db 'SEEK.DAT', 0\ndone:\n",
         3},
        {"a file the run wrote is found once",
         "mov ax, 3D01h\nmov dx, name\nint 21h\nmov bx, ax\nmov ah, 40h\nmov cx, 2\n"
         "mov dx, name\nint 21h\nmov ah, 3Eh\nint 21h\n"
         "xor si, si\nmov ah, 4Eh\nxor cx, cx\nmov dx, pattern\nint 21h\njc counted\n"
         "next: inc si\nmov ah, 4Fh\nint 21h\njnc next\ncounted: mov ax, si\njmp done\n"
         "name db 'ONE.TXT', 0\npattern db '*.TXT', 0\ndone:\n",
         1},
        {"a leading backslash names the root",
         "mov ax, 3D00h\nmov dx, name\nint 21h\nmov al, 1\nsbb al, 0\njmp done\n"
         "name db '\\ONE.TXT', 0\ndone:\n",
         1},
        {"a file is created in the root by a path with a leading backslash",
         "mov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\nmov al, 1\nsbb al, 0\njmp done\n"
         "name db 'C:\\NEW.DAT', 0\ndone:\n",
         1},
        {"49h frees the program's own block, and 48h can have it",
         "mov ax, cs\nmov es, ax\nmov ah, 49h\nint 21h\njc no\nmov ah, 48h\nmov bx, 10h\n"
         "int 21h\njc no\nmov bx, cs\ncmp ax, bx\njne no\nmov al, 1\njmp done\nno: mov al, 0\n"
         "done:\n",
         1},
        {"48h of 0 paragraphs costs its MCB: it fails with 8 when memory is used up, "
         "the chain whole",
         std::string(NO_IF) +
             "mov ah, 4Ah\nmov bx, 1000h\nint 21h\nno_if c\n"
             "mov ah, 48h\nmov bx, 0FFFFh\nint 21h\nmov [largest], bx\n"
             "xor si, si\nagain: mov ah, 48h\nxor bx, bx\nint 21h\njc full\ninc si\nno_if z\n"
             "jmp again\nfull: cmp ax, 8\nno_if ne\nmov ax, [largest]\ninc ax\ncmp si, ax\n"
             "no_if ne\n"
             // The chain from 52h's first MCB: the program's, then one for each.
             "mov ah, 52h\nint 21h\nmov ax, [es:bx-2]\nxor cx, cx\n"
             "walk: mov es, ax\ninc cx\nno_if z\ncmp byte [es:0], 'Z'\nje walked\n"
             "cmp byte [es:0], 'M'\nno_if ne\nadd ax, [es:3]\ninc ax\njmp walk\n"
             "walked: dec cx\ncmp cx, si\nno_if ne\n"
             "mov al, 1\njmp done\nno: mov al, 0\njmp done\nlargest dw 0\ndone:\n",
         1},
        {"48h takes the first gap that holds it: one a shrink left (4Ah), one freed (49h); "
         "the chain ends at its Z",
         std::string(NO_IF) +
             "mov ah, 4Ah\nmov bx, 1000h\nint 21h\nno_if c\n"
             // A, B and C of 10h paragraphs each.
             "mov cx, 3\nmov di, blocks\nthree: mov ah, 48h\nmov bx, 10h\nint 21h\nno_if c\n"
             "stosw\nloop three\n"
             // B cut to 4: its gap takes 0Bh paragraphs after their MCB.
             "mov es, [blocks+2]\nmov ah, 4Ah\nmov bx, 4\nint 21h\nno_if c\n"
             "mov ah, 48h\nmov bx, 0Bh\nint 21h\nmov dx, [blocks+2]\nadd dx, 5\ncmp ax, dx\n"
             "no_if ne\n"
             // A freed and taken again.
             "mov es, [blocks]\nmov ah, 49h\nint 21h\nno_if c\nmov ah, 48h\nmov bx, 10h\n"
             "int 21h\ncmp ax, [blocks]\nno_if ne\n"
             // No gap is left before C's end.
             "mov ah, 48h\nxor bx, bx\nint 21h\nmov dx, [blocks+4]\nadd dx, 11h\ncmp ax, dx\n"
             "no_if ne\n"
             // The program's, A, B, B's gap, C, the block of 0, the free rest.
             "mov ah, 52h\nint 21h\nmov ax, [es:bx-2]\nxor cx, cx\n"
             "walk: mov es, ax\ninc cx\ncmp cx, 10\nno_if a\ncmp byte [es:0], 'Z'\nje walked\n"
             "cmp byte [es:0], 'M'\nno_if ne\nadd ax, [es:3]\ninc ax\njmp walk\n"
             "walked: cmp cx, 7\nno_if ne\n"
             "mov al, 1\njmp done\nno: mov al, 0\njmp done\nblocks dw 0, 0, 0\ndone:\n",
         1},
        {"2Ah: the runs' fixed date, Monday 1 October 1984",
         "mov ah, 2Ah\nint 21h\nmov al, dh\nmov cl, 4\nshl al, cl\nadd al, dl\n", 0xA1},
        {"2Ah: the year and the day of the week",
         "mov ah, 2Ah\nint 21h\nsub cx, 1984\nmov ah, cl\nmov cl, 4\nshl ah, cl\nadd al, ah\n", 1},
        {"37h: the switch character is '/'", "mov ax, 3700h\nint 21h\nmov al, dl\n", '/'},
        {"44h 00h: standard output is the console device, input and output",
         "mov ax, 4400h\nmov bx, 1\nint 21h\nmov al, dl\nand al, 83h\n", 0x83},
        {"44h 00h: a file gives its drive",
         "mov ax, 3D00h\nmov dx, name\nint 21h\nmov bx, ax\nmov ax, 4400h\nint 21h\nmov al, dl\n"
         "jmp done\nname db 'ONE.TXT', 0\ndone:\n",
         0x42},
        {"45h: a duplicate shares the file's position",
         "mov ax, 3D00h\nmov dx, name\nint 21h\nmov bx, ax\nmov ah, 45h\nint 21h\nmov di, ax\n"
         "mov ah, 3Fh\nmov cx, 2\nmov dx, buf\nint 21h\nmov bx, di\nmov ah, 3Fh\nmov cx, 1\n"
         "mov dx, buf\nint 21h\nmov al, [buf]\njmp done\nname db 'ONE.TXT', 0\nbuf db 0, 0\n"
         "done:\n",
         'c'},
        {"1Bh: the media byte of a fixed disk", "mov ah, 1Bh\nint 21h\nmov al, [bx]\n", 0xF8},
        {"26h: a new PSP copies the program's",
         "mov ah, 26h\nmov dx, cs\nadd dx, 800h\n"
         "int 21h\nmov es, dx\nmov al, [es:0]\n",
         0xCD},
        {"57h keeps the stamp given to a file of the run's, and 4Eh shows it",
         "mov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\nmov bx, ax\nmov ax, 5701h\n"
         "mov cx, 1234h\nmov dx, 0941h\nint 21h\nmov ax, 5700h\nxor cx, cx\nint 21h\n"
         "cmp cx, 1234h\njne no\nmov ah, 4Eh\nxor cx, cx\nmov dx, name\nint 21h\n"
         "mov al, [80h+22]\njmp done\nno: mov al, 0\njmp done\nname db 'NEW.DAT', 0\ndone:\n",
         0x34},
        {"a number DOS 2.x does not have answers AL=0", "mov ax, 6100h\nint 21h\ninc al\n", 1},
        {"NUL takes what is written",
         "mov ax, 3D01h\nmov dx, name\nint 21h\nmov bx, ax\n"
         "mov ah, 40h\nmov cx, 3\nint 21h\njmp done\nname db 'NUL.TXT', 0\ndone:\n",
         3},
        {"an interrupt nothing serves returns at once", "int 33h\nmov al, 7\n", 7},
        {"3Dh reads a file in a folder of the drive",
         "mov ax, 3D00h\nmov dx, name\nint 21h\njc done\nmov bx, ax\nmov ah, 3Fh\nmov cx, 1\n"
         "mov dx, name\nint 21h\nmov al, [name]\njmp done\nname db 'ART\\C1.TXT', 0\ndone:\n",
         'x'},
        {"4Eh finds the files of a folder, not the root's",
         "xor si, si\nmov ah, 4Eh\nxor cx, cx\nmov dx, pattern\nint 21h\njc counted\n"
         "next: inc si\nmov ah, 4Fh\nint 21h\njnc next\ncounted: mov ax, si\njmp done\n"
         "pattern db 'C:\\ART\\*.*', 0\ndone:\n",
         2},
        {"a folder that is not there",
         "mov ax, 3D00h\nmov dx, name\nint 21h\n"
         "jmp done\nname db 'NONE\\C1.TXT', 0\ndone:\n",
         3},
        {"39h, 3Bh and 47h: a folder made, changed to and given back; files in it",
         "mov ah, 39h\nmov dx, folder\nint 21h\njc fail\nmov ah, 3Bh\nmov dx, folder\nint 21h\n"
         "jc fail\nmov ah, 47h\nxor dl, dl\nmov si, buf\nint 21h\njc fail\n"
         "cmp word [buf], 'NE'\njne fail\ncmp word [buf+2], 'W'\njne fail\n"
         "mov ah, 3Ch\nxor cx, cx\nmov dx, file\nint 21h\njc fail\nmov bx, ax\n"
         "mov ah, 40h\nmov cx, 1\nmov dx, file\nint 21h\nmov ah, 3Eh\nint 21h\n"
         "mov ah, 3Bh\nmov dx, root\nint 21h\nmov ax, 3D00h\nmov dx, full\nint 21h\njc fail\n"
         "mov bx, ax\nmov ah, 3Fh\nmov cx, 1\nmov dx, buf\nint 21h\nmov ah, 3Ah\n"
         "mov dx, folder\nint 21h\njnc fail\nmov al, [buf]\njmp done\nfail: mov al, 0\njmp done\n"
         "folder db 'NEW', 0\nfile db 'F.TXT', 0\nroot db '\\', 0\nfull db 'NEW\\F.TXT', 0\n"
         "buf times 64 db 0\ndone:\n",
         'F'},
        {"0Eh keeps to a drive that exists, 19h gives it",
         "mov ah, 0Eh\nmov dl, 20\nint 21h\nmov cl, al\nmov ah, 19h\nint 21h\nmov ah, cl\n"
         "mov cl, 4\nshl al, cl\nadd al, ah\njmp done\ndone:\n",
         0x25},
        {"32h: a folder drive's block, as a fixed disk's; FFh for no drive",
         "mov ah, 32h\nmov dl, 20\nint 21h\ncmp al, 0FFh\njne fail\nmov ah, 32h\nxor dl, dl\n"
         "int 21h\nmov al, [bx+16h]\ncmp word [bx+2], 512\nje done\nfail: mov al, 0\n"
         "jmp done\ndone:\n",
         0xF8},
        {"52h: the list of lists starts the chain of drive parameter blocks, A's then C's, "
         "each where 32h gives it, FFFF:FFFF after the last",
         "mov ah, 52h\nint 21h\nles di, [es:bx]\nxor si, si\nxor bp, bp\n"
         "walk: cmp di, 0FFFFh\nje ended\ninc si\ncmp si, 26\nja fail\n"
         "mov cl, [es:di]\ncmp cl, [es:di+1]\njne fail\ncmp word [es:di+2], 512\njne fail\n"
         "mov ax, 1\nshl ax, cl\ntest bp, ax\njnz fail\ncmp ax, bp\njb fail\nor bp, ax\n"
         "push es\npush di\npush ds\nmov dl, cl\ninc dl\nmov ah, 32h\nint 21h\nmov cx, ds\n"
         "pop ds\npop di\npop es\ncmp al, 0\njne fail\nmov ax, es\ncmp cx, ax\njne fail\n"
         "cmp bx, di\njne fail\nles di, [es:di+18h]\njmp walk\n"
         "ended: mov ax, es\ncmp ax, 0FFFFh\njne fail\ncmp si, 2\njne fail\nmov ax, bp\njmp done\n"
         "fail: mov al, 0\njmp done\ndone:\n",
         5},
        {"53h: a 360K BPB's block",
         "mov si, bpb\nmov bp, block\nmov ah, 53h\nint 21h\nmov al, [block+0Dh]\n"
         "add al, [block+0Bh]\njmp done\n"
         "bpb dw 512\ndb 2\ndw 1\ndb 2\ndw 112, 720\ndb 0FDh\ndw 2\nblock times 60h db 0\n"
         "done:\n",
         static_cast<uint8_t>(355 + 12)},
        {"55h: a child PSP, the running program its parent, becomes the current one",
         "mov ah, 51h\nint 21h\nmov di, bx\nmov dx, cs\nadd dx, 1000h\nmov si, dx\nadd si, 100h\n"
         "mov ah, 55h\nint 21h\nmov ah, 51h\nint 21h\ncmp bx, dx\njne fail\nmov es, dx\n"
         "cmp [es:16h], di\njne fail\ncmp [es:2], si\njne fail\nmov al, 1\njmp done\n"
         "fail: mov al, 0\njmp done\ndone:\n",
         1},
        {"0Ah: the buffer's line is the template, F3 copies it",
         "mov dx, buf\nmov ah, 0Ah\nint 21h\nmov al, [buf+1]\nadd al, [buf+5]\njmp done\n"
         "buf db 10, 3, 'abc', 0Dh\ntimes 8 db 0\ndone:\n",
         4 + 'z',
         {{'x', 0x2D}, {0, 0x3D}, {'z', 0x2C}, {0x0D, 0x1C}}},
    };
    for (const ServiceCase& c : cases) {
        ChildRig child;
        child.rig.drive_c.write("ONE.TXT", "abcdef");
        std::filesystem::create_directories(child.rig.drive_c.file("ART"));
        child.rig.drive_c.write("ART/C1.TXT", "xyz");
        child.rig.drive_c.write("ART/C2.TXT", "");
        child.rig.console.keys = c.keys;
        const ChildRun r = child.run("org 100h\n" + c.source + EXIT_AL);
        EXPECT_EQ(r.stop_reason, "") << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

// The run's files fill a disk of 32 MiB: 65,535 bytes at a time, the write
// that meets the end is short and the next writes nothing, without an
// error (AX the bytes written, as DOS answers a full disk); one byte at
// 7FFF:FFFFh is nothing written too.
TEST(ChildServices, FilesTheChildWritesFillTheDiskAtTheOverlaysBudget) {
    ChildRig child;
    const ChildRun r = child.run(
        std::string("org 100h\n") + NO_IF +
        "mov ah, 3Ch\nxor cx, cx\nmov dx, name\nint 21h\nno_if c\nmov bx, ax\nxor si, si\n"
        "again: mov ah, 40h\nmov cx, 0FFFFh\nxor dx, dx\nint 21h\nno_if c\ncmp ax, 0FFFFh\n"
        "jne full\ninc si\njmp again\n"
        // 512 writes whole, then 33,554,432 - 512 * 65,535 bytes.
        "full: cmp si, 512\nno_if ne\ncmp ax, 512\nno_if ne\n"
        "mov ah, 40h\nmov cx, 1\nint 21h\nno_if c\ncmp ax, 0\nno_if ne\n"
        "mov ax, 4200h\nmov cx, 7FFFh\nmov dx, 0FFFFh\nint 21h\nno_if c\n"
        "mov ah, 40h\nmov cx, 1\nxor dx, dx\nint 21h\nno_if c\ncmp ax, 0\nno_if ne\n"
        "mov al, 1\njmp done\nno: mov al, 0\njmp done\nname db 'FULL.DAT', 0\ndone:\n" +
        EXIT_AL);
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(r.exit_code, 1);
}

// A program the child starts: it runs with the parent's open files and its
// own PSP, its code reaches the parent through 4Dh, a file it leaves open
// is closed when it ends, and its memory is free again.
TEST(ChildServices, NestedProgramRunsAndReturnsToItsParent) {
    ChildRig child;
    testing::ScratchDir scratch;
    // CHILD.COM: writes "k" to handle 5 (its parent's file), opens a file
    // of its own and leaves it open, ends with code 42.
    child.rig.drive_c.write(
        "CHILD.COM", assemble(scratch,
                              "org 100h\nmov ah, 40h\nmov bx, 5\nmov cx, 1\nmov dx, k\nint 21h\n"
                              "mov ax, 3D00h\nmov dx, name\nint 21h\nmov ax, 4C2Ah\nint 21h\n"
                              "k db 'k'\nname db 'ONE.TXT', 0\n"));
    child.rig.drive_c.write("ONE.TXT", "abc");
    const std::string parent =
        "org 100h\nmov ah, 4Ah\nmov bx, 1000h\nint 21h\n"      // room for the child
        "mov ah, 3Ch\nxor cx, cx\nmov dx, outname\nint 21h\n"  // handle 5
        "mov [block+4], cs\nmov [block+8], cs\nmov [block+12], cs\n"
        "mov ax, 4B00h\nmov dx, prog\nmov bx, block\nint 21h\njc no\n"
        "mov ah, 4Dh\nint 21h\ncmp ax, 002Ah\njne no\n"
        "mov ah, 4Dh\nint 21h\ncmp ax, 0\njne no\n"                    // given once
        "mov ax, 4201h\nmov bx, 5\nxor cx, cx\nxor dx, dx\nint 21h\n"  // the shared position
        "cmp ax, 1\njne no\n"
        "mov ah, 3Eh\nmov bx, 6\nint 21h\njnc no\n"     // the child's file is closed
        "mov ah, 48h\nmov bx, 2000h\nint 21h\njc no\n"  // its memory is free
        "mov al, 1\njmp done\nno: mov al, 0\njmp done\n"
        "prog db 'CHILD.COM', 0\noutname db 'OUT.DAT', 0\n"
        "block dw 0, tail, 0, 5Ch, 0, 6Ch, 0\ntail db 0, 0Dh\ndone:\n";
    const ChildRun r = child.run(parent + EXIT_AL);
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(child.logged(r, "child int21 4b return code=2a type=0"));
}

// DEBUG's way of running a program: a PSP made by 55h in a block of the
// parent's, the terminate address put in it, a far jump to the code. The
// program's end, however it ends, comes back to the parent there: the
// parent's PSP current again, its stack of its last DOS call, the vectors
// 22h..24h from the ended PSP, the code for 4Dh, the ended program's own
// blocks freed (kept when it stays resident); the parent goes on.
TEST(ChildServices, ProgramOf55hsPspEndsBackInItsParent) {
    struct Case {
        const char* ending;
        uint16_t code;     // 4Dh's
        bool memory_back;  // the block the program took is free again
    } cases[] = {
        {"mov ax, 4C2Ah\nint 21h\n", 0x002A, true},
        {"mov ah, 0\nint 21h\n", 0x0000, true},
        {"int 20h\n", 0x0000, true},
        {"mov ax, 3107h\nmov dx, 10h\nint 21h\n", 0x0307, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        ChildRig child;
        // The program, copied to the new PSP's 100h: its own segments and
        // stack, a block of its own, then its end.
        const std::string program =
            std::string("mov ax, cs\nmov ds, ax\nmov es, ax\nmov ss, ax\nmov sp, 0FFEh\n") +
            "mov ah, 48h\nmov bx, 200h\nint 21h\njc $\n" + c.ending;
        const std::string source =
            std::string(NO_IF) +
            "mov ah, 4Ah\nmov bx, 1000h\nint 21h\nno_if c\n"
            "mov ah, 48h\nmov bx, 1000h\nint 21h\nno_if c\nmov [child], ax\n"
            "mov ah, 48h\nmov bx, 0FFFFh\nint 21h\nmov [largest], bx\n"
            "mov es, [child]\nmov di, 100h\nmov si, code\nmov cx, code_end - code\nrep movsb\n"
            "mov [sp_at], sp\nmov dx, [child]\nmov si, dx\nadd si, 1000h\nmov ah, 55h\n"
            "int 21h\nmov es, [child]\nmov word [es:0Ah], back\nmov [es:0Ch], cs\n"
            "push word [child]\nmov ax, 100h\npush ax\nretf\n"
            "back: mov ax, cs\nmov ds, ax\ncmp sp, [sp_at]\nno_if ne\nmov ax, ss\nmov bx, cs\n"
            "cmp ax, bx\nno_if ne\n"
            "mov ah, 51h\nint 21h\nmov ax, cs\ncmp bx, ax\nno_if ne\n"
            "mov ah, 4Dh\nint 21h\nmov [code_was], ax\n"
            "mov ax, 3522h\nint 21h\ncmp bx, back\nno_if ne\nmov ax, es\nmov bx, cs\ncmp ax, bx\n"
            "no_if ne\n"
            "mov ah, 48h\nmov bx, 0FFFFh\nint 21h\nmov al, 1\ncmp bx, [largest]\nje same\n"
            "mov al, 2\nsame: add al, [code_was+1]\nadd al, [code_was]\njmp done\n"
            "no: mov al, 0\njmp done\n"
            "child dw 0\nlargest dw 0\nsp_at dw 0\ncode_was dw 0\n"
            "code:\n" +
            program + "code_end:\ndone:\n";
        const ChildRun r = child.run("org 100h\n" + source + EXIT_AL);
        EXPECT_EQ(r.stop_reason, "");
        EXPECT_EQ(r.exit_code,
                  static_cast<uint8_t>((c.memory_back ? 1 : 2) + (c.code & 0xFF) + (c.code >> 8)))
            << "1 for the memory back, 2 for it kept, plus 4Dh's code and type";
        bool logged = false;
        for (const std::string& line : r.log)
            logged = logged || line.rfind("child int21 55 return code=", 0) == 0;
        EXPECT_TRUE(logged);
    }
}

// A PSP 55h made and never run, where 4Bh then loads a program: that
// program's end is 4Bh's, back after the parent's call.
TEST(ChildServices, ProgramLoadedWhereA55hPspStoodEndsAs4BhsDo) {
    ChildRig child;
    testing::ScratchDir scratch;
    child.rig.drive_c.write("CHILD.COM", assemble(scratch, "org 100h\nmov ax, 4C2Ah\nint 21h\n"));
    const std::string parent =
        "org 100h\nmov ah, 4Ah\nmov bx, 1000h\nint 21h\njc no\n"
        // The PSP where 4Bh's program will go: after the block and its MCB.
        "mov ah, 51h\nint 21h\nmov di, bx\nmov dx, cs\nadd dx, 1001h\nmov si, dx\nadd si, 100h\n"
        "mov ah, 55h\nint 21h\nmov bx, di\nmov ah, 50h\nint 21h\n"
        "mov [block+4], cs\nmov [block+8], cs\nmov [block+12], cs\n"
        "mov ax, 4B00h\nmov dx, prog\nmov bx, block\nint 21h\njc no\n"
        "mov ah, 51h\nint 21h\nmov ax, cs\ncmp bx, ax\njne no\n"
        "mov ah, 4Dh\nint 21h\ncmp ax, 002Ah\njne no\n"
        "mov al, 1\njmp done\nno: mov al, 0\njmp done\n"
        "prog db 'CHILD.COM', 0\nblock dw 0, tail, 0, 5Ch, 0, 6Ch, 0\ntail db 0, 0Dh\ndone:\n";
    const ChildRun r = child.run(parent + EXIT_AL);
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(child.logged(r, "child int21 4b return code=2a type=0"));
}

// The runner hands each run's messages to the log the host owns: the
// heading's program name and the stop line, or nothing for a clean end.
TEST(ChildServices, EachRunGivesTheLogItsMessages) {
    std::vector<std::string> runs;
    CpuSettings settings;
    settings.log = [&](const std::string& program, const std::string& messages,
                       const std::string&) { runs.push_back(program + "|" + messages); };
    ChildRig child({}, settings);
    child.run("org 100h\nmov ax, 4C00h\nint 21h\n");
    child.run("org 100h\nmov ah, 0Fh\nint 1Ah\n", "OTHER.COM");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], "PROG.COM|");
    EXPECT_EQ(runs[1],
              "OTHER.COM|demo runner: C:OTHER.COM called INT 1Ah function 0Fh, which this PC's "
              "BIOS lacks\n");
}

// A paced child that loses wall-clock time (the reader stopped as a job
// inside a key poll) goes on at its pace: the time lost is not made up by
// running flat out.
TEST(ChildServices, PacedChildDoesNotBurstAfterTheReaderWasStopped) {
    CpuSettings settings;
    settings.real_time = true;
    settings.instructions_per_second = 20000;
    ChildRig child({}, settings);
    child.rig.console.keys.assign(400, KeyPress{'a', 0x1E});
    int polls = 0;
    child.rig.console.on_wait = [&](const ScreenView&) {
        if (++polls == 3) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    };
    // 10,000 turns of LOOP: half a second at 20,000 instructions a second.
    const auto start = std::chrono::steady_clock::now();
    const ChildRun r =
        child.run("org 100h\nmov cx, 10000\nagain: loop again\nmov ax, 4C00h\nint 21h\n");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.stop_reason, "");
    ASSERT_GE(polls, 3) << "the stop came while the child ran";
    // 0.6 s stopped, then what is left of the child's 0.5 s, of which at
    // most 0.1 s is made up (some 0.95 s in all); a burst would end it
    // right after the stop (some 0.7 s).
    EXPECT_GE(took, 0.6 + 0.25) << "the stopped time was made up in a burst";
}

TEST(ChildServices, ChildIsJudgedByTheCodeItRunsAfterRewritingIt) {
    // The CPU reads the code afresh: what runs is what is there now.
    struct Case {
        const char* what;
        std::string source;
        std::string reason;  // "": the child ends by itself with exit code 7
    } cases[] = {
        {"an instruction it ran, then rewrote to one the 8086 lacks",
         "mov bx, 2\n"               // 0100
         "again: mov cx, 5\n"        // 0103
         "spin: loop spin\n"         // 0106
         "target: inc ax\n"          // 0108
         "mov byte [target], 60h\n"  // PUSHA
         "dec bx\njnz again\n",
         "instruction the 8086 lacks: 60 C6 06 08 at "},
        {"an instruction the 8086 lacks, rewritten before it runs",
         "mov byte [target], 90h\nmov cx, 5\nspin: loop spin\ntarget: db 0C8h\n", ""},
    };
    for (const Case& c : cases) {
        ChildRig child;
        const ChildRun r = child.run("org 100h\n" + c.source + "mov ax, 4C07h\nint 21h\n");
        if (c.reason.empty()) {
            EXPECT_EQ(r.stop_reason, "") << c.what;
            EXPECT_EQ(r.exit_code, 7) << c.what;
        } else {
            EXPECT_NE(r.stop_reason.find(c.reason), std::string::npos)
                << c.what << ": " << r.stop_reason;
            EXPECT_NE(r.stop_reason.find(":0108"), std::string::npos)
                << c.what << ": " << r.stop_reason;
        }
    }
}

// What a program of the time finds out about the processor it runs on,
// each case ending with its finding in AL.
TEST(ChildServices, ProgramsFindAnEightyEightySix) {
    struct Case {
        const char* what;
        std::string source;
        uint8_t exit_code;
    } cases[] = {
        {"PUSH SP pushes the decremented SP, as only the 8086 and 8088 do",
         "push sp\npop ax\nmov bx, sp\nmov al, 0\ncmp ax, bx\nje later\nmov al, 86\nlater:\n", 86},
        {"flag bits 12 to 15 always read 1",
         "pushf\npop ax\nand ax, 0FFFh\npush ax\npopf\npushf\npop ax\nand ax, 0F000h\n"
         "mov al, 0\ncmp ax, 0F000h\njne later\nmov al, 86\nlater:\n",
         86},
        {"shifts by CL are not cut to five bits",
         "mov ax, 1\nmov cl, 33\nshl ax, cl\nmov al, 1\njz full\nmov al, 0\nfull:\n", 1},
        {"an address past FFFFFh wraps to the start of memory",
         "mov ax, 0FFFFh\nmov es, ax\nmov byte [es:20h], 5Ah\nxor ax, ax\nmov ds, ax\n"
         "mov al, [10h]\n",
         0x5A},
        {"a divide error calls INT 0 with the next instruction's address",
         "mov ax, 2500h\nmov dx, on_divide\nint 21h\nxor ax, ax\nxor bx, bx\ndiv bl\n"
         "mov al, [hits]\njmp done\non_divide: inc byte [cs:hits]\niret\nhits db 40\ndone:\n",
         41},
        {"the trap flag steps through INT 1, from the instruction after the one setting it",
         "mov ax, 2501h\nmov dx, on_step\nint 21h\npushf\npop ax\nor ax, 100h\npush ax\npopf\n"
         "nop\nnop\nnop\npushf\npop ax\nand ax, 0FEFFh\npush ax\npopf\nnop\nmov al, [steps]\n"
         "jmp done\non_step: inc byte [cs:steps]\niret\nsteps db 0\ndone:\n",
         8},
        {"HLT waits for the timer's interrupt, which counts a tick",
         "xor ax, ax\nmov es, ax\nmov bx, [es:46Ch]\nsti\nhlt\nmov ax, [es:46Ch]\nsub ax, bx\n", 1},
    };
    for (const Case& c : cases) {
        ChildRig child;
        const ChildRun r = child.run("org 100h\n" + c.source + EXIT_AL);
        EXPECT_EQ(r.stop_reason, "") << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

TEST(ChildServices, ChildThatLoopsForEverMeetsTheTimeLimit) {
    CpuSettings settings;
    settings.time_limit_seconds = 2;
    ChildRig child({}, settings);
    const ChildRun r = child.run("org 100h\ncli\nagain: jmp again\n");
    EXPECT_NE(r.stop_reason.find("stopped after 2 s"), std::string::npos) << r.stop_reason;
    // Time follows the 8088's clocks at 4.77 MHz: a short JMP takes 15.
    // The IBM PC's clock: its 14.31818 MHz crystal divided by three.
    constexpr double PC_HZ = 14318180.0 / 3;
    EXPECT_NEAR(static_cast<double>(r.instructions), 2.0 * PC_HZ / 15, 0.01 * 2.0 * PC_HZ / 15)
        << "time follows the clocks of the instructions executed";
}

// Calls that are slow on the host (65,535 bytes to the console, scrolling
// the screen at each line) take little of the child's time: the limit is
// the wall clock's too. The bound is loose: the limit itself, not a speed.
TEST(ChildServices, ChildWhoseCallsAreSlowMeetsTheLimitOnTheWallClock) {
    CpuSettings settings;
    settings.time_limit_seconds = 1;
    ChildRig child({}, settings);
    const auto start = std::chrono::steady_clock::now();
    const ChildRun r = child.run(
        "org 100h\nagain: mov ah, 40h\nmov bx, 1\nmov cx, 0FFFFh\nxor dx, dx\nint 21h\n"
        "jmp again\n");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(r.stop_reason.find("stopped after 1 s"), std::string::npos) << r.stop_reason;
    EXPECT_LT(took, 8.0) << "the limit held on the wall clock";
}

TEST(ChildServices, CoprocessorRunsTheEscapeOpcodes) {
    const std::string source =
        "org 100h\nmov cx, 3\nspin: loop spin\n"
        "fninit\nfld dword [a]\nfmul dword [b]\nfistp word [r]\nfwait\n"
        "mov al, [r]\nmov ah, 4Ch\nint 21h\na dd 2.5\nb dd 4.0\nr dw 0\n";
    RigOptions with;
    with.coprocessor = true;
    ChildRig fpu(with);
    const ChildRun r = fpu.run(source);
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(r.exit_code, 10);
    ChildRig none;
    EXPECT_EQ(none.run(source).exit_code, 0) << "without an 8087 the escapes do nothing";
}

TEST(ChildServices, MzProgramIsRelocatedAndStartsWithItsOwnStack) {
    // A 32-byte header with one relocation: the immediate of the first MOV.
    const std::string source =
        "db 'MZ'\ndw (32 + image_end - image) % 512, (32 + image_end - image + 511) / 512\n"
        "dw 1, 2, 20h, 0FFFFh, 0, 100h, 0, 0, 0, 1Ch, 0\ndw 1, 0\ntimes 32 - ($ - $$) db 0\n"
        "image:\nmov ax, 1\nmov bx, cs\nsub ax, bx\ncmp sp, 100h\nje ok\nmov al, 0FFh\n"
        "ok: mov ah, 4Ch\nint 21h\nimage_end:\n";
    ChildRig child;
    const ChildRun r = child.run(source, "PROG.EXE");
    EXPECT_EQ(r.stop_reason, "");
    EXPECT_EQ(r.exit_code, 1) << "the segment word was relocated to the image";
}

}  // namespace
}  // namespace pc
