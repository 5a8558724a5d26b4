// The showcase reader running the sample disk's demos on the built-in 8086:
// each demo's own screen mid-run, the tail and FCBs the child sees, the
// reader's DOS refusing a child too large for the memory, and the rebuild
// after a child that overwrote all the memory it was given.
#include <gtest/gtest.h>

#include <cstdlib>

#include "machine/child/cpu_runner.h"
#include "showcase_rig.h"

namespace showcase_test {
namespace {

using pc::testing::RigOptions;

// From the title panel through the front matter to the DEMOS panel.
const std::vector<KeyPress> TO_DEMOS = {F(1), F(1), F(1), F(1), F(5)};

std::vector<KeyPress> run_demo(int demo) {
    std::vector<KeyPress> keys = TO_DEMOS;
    keys.push_back(F(demo));
    keys.push_back(F(1));
    return keys;
}

struct BuiltinRun : ReaderRun {
    explicit BuiltinRun(RigOptions options = {}, pc::CpuSettings settings = {})
        : ReaderRun(std::move(options)), cpu(settings) {
        rig.machine().set_program_runner(&cpu);
    }
    pc::CpuRunner cpu;
};

TEST(BuiltinDemos, EachDemoShowsItsOwnScreenWhileItWaitsForAKey) {
    // The keys run out at the demo's first look at the keyboard, one second
    // into its show: the run ends there with the demo's screen.
    RigOptions options;
    options.coprocessor = true;
    options.tail = {"HELLO.DAT"};
    for (int demo = 1; demo <= 3; ++demo) {
        SCOPED_TRACE("demo " + std::to_string(demo));
        BuiltinRun run(options);
        run.go(run_demo(demo));
        EXPECT_EQ(run.cpu.runs(), 1);
        const std::vector<std::string> log = run.rig.trace_lines();
        pc::testing::Rig& rig = run.rig;
        if (demo == 1) {
            EXPECT_EQ(rig.row(0).substr(0, 24), " ES/C 1.0 DEMONSTRATION ");
            EXPECT_NE(rig.row(19).find("Command tail: [ HELLO.DAT]"), std::string::npos);
            // The checker's cursor: one reverse cell on the printf line.
            int reverse = 0;
            for (int c = 0; c < 80; ++c) reverse += rig.attr(12, c) == 0x70;
            EXPECT_EQ(reverse, 1);
        } else if (demo == 2) {
            EXPECT_EQ(rig.row(12).substr(0, 22), "  ******************  ") << "a star a tick";
            EXPECT_NE(rig.row(19).find("Command tail: [ HELLO.DAT]"), std::string::npos);
        } else {
            EXPECT_EQ(rig.machine().screen().mode, 0x04);
            // The curve in all three colours of the palette.
            const uint8_t* pixels = rig.machine().memory() + pc::linear(pc::COLOUR_SEGMENT, 0);
            bool colour[4] = {};
            for (int i = 0; i < 0x4000; ++i)
                for (int p = 0; p < 4; ++p) colour[(pixels[i] >> (p * 2)) & 3] = true;
            EXPECT_TRUE(colour[1] && colour[2] && colour[3]);
        }
        EXPECT_TRUE(std::find(log.begin(), log.end(), "child int16 01 -> none") == log.end())
            << "the run ended at the look, not after it";
    }
}

TEST(BuiltinDemos, ChildSeesTheReadersTailAndFcbs) {
    RigOptions options;
    options.tail = {"hello.dat", "TWO.X", "/T"};
    pc::CpuSettings writable;
    writable.writable = true;
    BuiltinRun run(options, writable);
    run.go(run_demo(1));
    EXPECT_EQ(run.rig.drive_c.read("DEMOTAIL.TXT").value_or("(none)"),
              "ESC.EXE\r\n hello.dat TWO.X /T\r\nHELLO   DAT\r\nTWO     X  \r\n");

    BuiltinRun sealed(options);
    sealed.go(run_demo(1));
    EXPECT_EQ(sealed.cpu.runs(), 1);
    EXPECT_FALSE(sealed.rig.drive_c.read("DEMOTAIL.TXT")) << "without --demo-writable the file "
                                                             "stays in the run's overlay";
}

TEST(BuiltinDemos, ReadersDosRefusesAChildLargerThanTheFreeMemory) {
    struct Case {
        uint16_t kib;
        int demo;
        const char* prompt;  // row 23 after the refusal
    } cases[] = {
        {96, 2, "Insert COMMAND.COM disk in drive A"},  // 96 KiB is PC/FORTH's own figure
        {64, 2, "Insufficient memory to run DEMO"},
        {64, 1, "Insert COMMAND.COM disk in drive A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kib) + " KiB, demo " + std::to_string(c.demo));
        RigOptions options;
        options.memory_kib = c.kib;
        BuiltinRun run(options);
        run.go(run_demo(c.demo));
        EXPECT_EQ(run.cpu.runs(), 0) << "DOS answers error 8 before anything is loaded";
        ASSERT_FALSE(run.seen.empty());
        EXPECT_NE(run.seen.back().row(23).find(c.prompt), std::string::npos)
            << run.seen.back().row(23);
    }
}

// A child that sets a graphics mode and a border, then fills every
// paragraph it was given above its own segment with A5h.
const char* const SCRIBBLER =
    "bits 16\norg 100h\nmov ax, 4\nint 10h\nmov ax, 0B00h\nmov bx, 4\nint 10h\n"
    "mov bx, cs\nadd bx, 1000h\nmov dx, [2]\nfill: cmp bx, dx\njae done\nmov es, bx\n"
    "xor di, di\nmov cx, 8\nmov ax, 0A5A5h\nrep stosw\ninc bx\njmp fill\n"
    "done: mov ax, 4C00h\nint 21h\n";

std::string assemble(const char* source) {
    pc::testing::ScratchDir build;
    build.write("s.asm", source);
    const std::string command =
        std::string(NASM) + " -f bin -o " + build.file("s.bin") + " " + build.file("s.asm");
    EXPECT_FALSE(std::string(NASM).empty()) << "nasm was not found: install Debian's nasm";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return build.read("s.bin").value_or("");
}

TEST(BuiltinDemos, StoppedChildIsToldOnThePromptLineAfterTheRebuild) {
    BuiltinRun run;
    run.rig.drive_c.write("ESC.EXE", assemble("bits 16\norg 100h\nmov ah, 0Fh\nint 1Ah\n"));
    run.go(run_demo(1));
    ASSERT_FALSE(run.seen.empty());
    EXPECT_NE(run.seen.back().row(23).find("C:ESC.EXE called INT 1Ah function 0Fh"),
              std::string::npos)
        << run.seen.back().row(23);
    EXPECT_EQ(run.seen.back().row(0), run.seen[TO_DEMOS.size() + 1].row(0)) << "the page is back";
}

TEST(BuiltinDemos, ScreenIsRebuiltAfterAChildThatOverwroteTheReleasedMemory) {
    const std::string scribbler = assemble(SCRIBBLER);
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono" : "colour");
        RigOptions options;
        options.mono = mono;
        BuiltinRun run(options);
        run.rig.drive_c.write("ESC.EXE", scribbler);  // a .COM image under the demo's name
        std::vector<uint8_t> kept_before;
        const uint32_t kept_start = pc::linear(pc::memory_map::PSP_SEGMENT, 0);
        const uint32_t kept_end = pc::linear(0x0A7D, 0);  // the launcher's cut
        run.rig.console.on_wait = [&](const pc::ScreenView& v) {
            Seen s;
            s.cells.assign(v.cells, v.cells + 4000);
            s.view = v;
            run.seen.push_back(std::move(s));
            if (run.rig.console.next == TO_DEMOS.size() + 1) {  // F1 on the demo panel
                const uint8_t* m = run.rig.machine().memory();
                kept_before.assign(m + kept_start, m + kept_end);
            }
        };
        run.go(run_demo(1));
        ASSERT_EQ(run.cpu.runs(), 1);
        EXPECT_EQ(run.cpu.stop_reason(), "");
        const uint8_t* m = run.rig.machine().memory();
        EXPECT_EQ(m[pc::linear(0x9FFF, 0)], 0xA5) << "the child wrote up to the top";
        EXPECT_TRUE(std::equal(kept_before.begin(), kept_before.end(), m + kept_start))
            << "the reader's block is as it was";
        const Seen& before = run.seen[TO_DEMOS.size() + 1];
        const Seen& after = run.seen.back();
        EXPECT_EQ(after.cells, before.cells) << "page, prompt box and prompt rebuilt";
        EXPECT_EQ(after.view.mode, mono ? 0x07 : 0x03);
        EXPECT_EQ(after.view.border, 0);
    }
}

}  // namespace
}  // namespace showcase_test
