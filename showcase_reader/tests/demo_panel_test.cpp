// The DEMOS panel and a demo's panel, run as the whole program on the
// simulated PC: the refusals, the advertisement missing, a 64 KiB machine,
// the rebuild after a demo that scribbled over the screen and the memory,
// and the reader's parameters reaching the demo.
#include <gtest/gtest.h>

#include <algorithm>

#include "showcase_rig.h"

namespace showcase_test {
namespace {

using namespace showcase_reader;
using pc::testing::Rig;
using pc::testing::RigOptions;

// The advertisement's first line as the page shows it.
std::string first_ad_line(const std::string& file) {
    const std::string text = disk_file(file);
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    line.resize(80, ' ');
    return line;
}

struct RefusalCase {
    const char* what;
    bool mono, coprocessor;
    uint8_t dos_major;
    int demo;  // 1..3
    bool allowed;
};

TEST(DemoPanel, RefusesDemosUnderDosOneAndWithoutTheirHardware) {
    const RefusalCase cases[] = {
        {"DOS 1.x, ES/C", false, true, 1, 1, false},
        {"DOS 1.x, PC/FORTH", false, true, 1, 2, false},
        {"DOS 1.x, Spline", false, true, 1, 3, false},
        {"mono, ES/C", true, false, 2, 1, true},
        {"mono, PC/FORTH", true, false, 2, 2, false},
        {"mono, Spline, even with a coprocessor", true, true, 2, 3, false},
        {"colour, no coprocessor, ES/C", false, false, 2, 1, true},
        {"colour, no coprocessor, PC/FORTH", false, false, 2, 2, true},
        {"colour, no coprocessor, Spline", false, false, 2, 3, false},
        {"colour and coprocessor, Spline", false, true, 2, 3, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        RigOptions o;
        o.mono = c.mono;
        o.coprocessor = c.coprocessor;
        o.dos_major = c.dos_major;
        ReaderRun run(o);
        run.go(keys(to_demos(), {F(c.demo), F(1), ESC}));

        // 0..3 front matter, 4 main menu, 5 DEMOS, 6 the advertisement.
        ASSERT_GE(run.seen.size(), 8u);
        const Seen& ad = run.seen[6];
        EXPECT_EQ(ad.row(0), first_ad_line("DEMO" + std::to_string(c.demo) + ".AD"));
        EXPECT_TRUE(shows_prompt(ad.row(23), c.allowed ? PROMPT_RUN_DEMO : PROMPT_DEMO_PANEL))
            << ad.row(23);
        EXPECT_EQ(exec_lines(run.rig).size(), c.allowed ? 1u : 0u);
        if (!c.allowed) {  // F1 did nothing at all
            EXPECT_EQ(run.seen[7].cells, ad.cells);
        }
        // The coprocessor is asked for only for Spline on a colour adapter.
        int equipment_reads = 0;
        for (const std::string& line : run.rig.trace_lines())
            equipment_reads += line.rfind("int11", 0) == 0;
        EXPECT_EQ(equipment_reads, (!c.mono && c.demo == 3 && c.dos_major >= 2) ? 2 : 1);
    }
}

TEST(DemoPanel, EscBringsBackTheDemosPanelInFullWithTheWindowReset) {
    ReaderRun run;
    run.go(keys(to_demos(), {F(1), ESC, ESC}));
    ASSERT_EQ(run.seen.size(), 9u);  // the last wait finds no key
    const Seen& panel = run.seen[7];
    EXPECT_EQ(panel.cells[0], 0xC9);  // frame back in the corner the page covered
    EXPECT_NE(panel.row(4).find("DEMOS"), std::string::npos);
    EXPECT_NE(panel.row(12).find("<F2> : PC/FORTH by Laboratory Microsystems, Inc."),
              std::string::npos);
    EXPECT_TRUE(shows_prompt(panel.row(23), PROMPT_ADVANCE_BACK));
    EXPECT_EQ(panel.cells, run.seen[5].cells);
    EXPECT_EQ(showcase_reader::state().top_line, 1);
    EXPECT_EQ(showcase_reader::state().viewer_active, 0);
    EXPECT_EQ(showcase_reader::state().write_pos, 0);  // the loader was reset
}

TEST(DemoPanel, AdvertisementFoundOnDriveAKeepsTheChosenDemosRequirement) {
    RigOptions o;
    o.mono = true;
    ReaderRun run(o, {"ESC.EXE"});
    run.rig.drive_a.write("DEMO1.AD", disk_file("DEMO1.AD"));
    // F3 answers the drive-A prompt; demo 1 (no requirement) stays chosen.
    run.go(keys(to_demos(), {F(1), F(3), F(1), ESC}));
    ASSERT_GE(run.seen.size(), 9u);
    EXPECT_TRUE(shows_prompt(run.seen[6].row(23), PROMPT_READ_DRIVE_A));
    EXPECT_TRUE(shows_prompt(run.seen[7].row(23), PROMPT_RUN_DEMO));
    EXPECT_EQ(run.seen[7].row(0), first_ad_line("DEMO1.AD"));
    EXPECT_EQ(exec_lines(run.rig).size(), 1u);
}

TEST(DemoPanel, AdvertisementMissingOnBothDrivesLeavesTheDemosPanelAndItsKeys) {
    std::vector<std::string> files = WHOLE_DISK;
    std::erase(files, "DEMO2.AD");
    ReaderRun run({}, files);
    run.go(keys(to_demos(), {F(2), F(9), F(9), F(3), ESC}));
    // 5 DEMOS, 6 read drive A?, 7 not found, 8 DEMOS again, 9 Spline's page.
    ASSERT_GE(run.seen.size(), 10u);
    EXPECT_TRUE(shows_prompt(run.seen[6].row(23), PROMPT_READ_DRIVE_A));
    EXPECT_TRUE(shows_prompt(run.seen[7].row(23), PROMPT_NOT_FOUND));
    EXPECT_EQ(run.seen[6].beeps, 1);
    EXPECT_EQ(run.seen[7].beeps, 2);
    // Only the prompt line was rewritten: the DEMOS panel stands as before.
    EXPECT_EQ(run.seen[8].cells, run.seen[5].cells);
    // F3 works at once.
    EXPECT_EQ(run.seen[9].row(0), first_ad_line("DEMO3.AD"));
    EXPECT_TRUE(shows_prompt(run.seen[9].row(23), PROMPT_DEMO_PANEL));  // no coprocessor
}

TEST(DemoPanel, SixtyFourKiBMachineHasNoRoomForPcForth) {
    RigOptions o;
    o.memory_kib = 64;
    ReaderRun run(o);
    // Any key acknowledges the prompt, though it names Esc.
    run.go(keys(to_demos(), {F(2), F(1), F(5), ESC, ESC}));
    // 6 the page, 7 insufficient memory, 8 the rebuilt page.
    ASSERT_GE(run.seen.size(), 9u);
    EXPECT_TRUE(shows_prompt(run.seen[6].row(23), PROMPT_RUN_DEMO));
    EXPECT_TRUE(shows_prompt(run.seen[7].row(23), PROMPT_NO_MEMORY));
    EXPECT_EQ(run.seen[7].beeps, 1);
    EXPECT_EQ(run.seen[8].cells, run.seen[6].cells);
    const auto exec = exec_lines(run.rig);
    ASSERT_EQ(exec.size(), 1u);
    EXPECT_NE(exec[0].find("-> 8"), std::string::npos);
    const auto lines = run.rig.trace_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "int21 4a size=ffff -> fail max=a00"),
              lines.end());
    // The rest of the program goes on: Esc twice reaches the main menu.
    EXPECT_NE(run.seen.back().row(4).find("Main Menu"), std::string::npos);
}

// The screen before a run and after the rebuild, and what a scribbling demo
// left in the text buffer.
void expect_rebuilt(const Seen& before, const Seen& after, uint8_t border) {
    EXPECT_EQ(after.cells, before.cells);
    EXPECT_TRUE(after.view.lit);
    EXPECT_EQ(after.view.border, border);
    EXPECT_EQ(after.view.cursor_start, 0x20);  // hidden
    EXPECT_EQ(after.view.cursor_row, 24);
    EXPECT_EQ(after.view.cursor_column, 0);
}

void expect_text_buffer_given_away(Rig& rig, const std::string& ad) {
    const uint8_t* text = rig.machine().memory() +
                          pc::linear(pc::memory_map::PSP_SEGMENT + reader::IMAGE_PARAGRAPHS, 0);
    // The advertisement's first 25 lines are kept, the rest was the demo's.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 80), first_ad_line(ad));
    int overwritten = 0;
    for (int i = 2000; i < 4000; ++i) overwritten += text[i] == static_cast<uint8_t>(0xA5 ^ i);
    EXPECT_GT(overwritten, 1900);
}

TEST(DemoRebuild, ColourScreenComesBackAfterAScribblingDemo) {
    ReaderRun run;
    pc::SimulatedProgram demo;
    run.rig.machine().set_program_runner(&demo);
    // New colours first: border 1, blue background.
    run.go({F(1), F(1), F(1), F(1), F(2), F(4), F(2), ESC, F(5), F(1), F(1), ESC});
    ASSERT_GE(run.seen.size(), 12u);
    const Seen& before = run.seen[10];
    const Seen& after = run.seen[11];
    EXPECT_EQ(demo.runs(), 1);
    EXPECT_EQ(before.view.border, 1);
    EXPECT_EQ(before.cells[1], 0x1F);  // the page in the new text colours
    expect_rebuilt(before, after, 1);
    expect_text_buffer_given_away(run.rig, "DEMO1.AD");
    // The mode was set again, and the display lit with the start-up value.
    EXPECT_EQ(run.rig.machine().mode_control(), 0x29);
}

TEST(DemoRebuild, MonoScreenComesBackWithoutAModeChange) {
    RigOptions o;
    o.mono = true;
    ReaderRun run(o);
    pc::SimulatedProgram demo;
    run.rig.machine().set_program_runner(&demo);
    run.go(keys(to_demos(), {F(1), F(1), F(1), ESC}));
    ASSERT_GE(run.seen.size(), 9u);
    EXPECT_EQ(demo.runs(), 2);
    expect_rebuilt(run.seen[6], run.seen[7], 0);
    expect_rebuilt(run.seen[6], run.seen[8], 0);
    expect_text_buffer_given_away(run.rig, "DEMO1.AD");
    for (const std::string& line : run.rig.trace_lines()) {
        EXPECT_EQ(line.rfind("int10 00", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("out", 0), std::string::npos) << line;
    }
}

TEST(DemoRebuild, TheReadersCommandTailAndFcbsReachTheDemo) {
    RigOptions o;
    o.tail = {"A:FILE.TXT", "B:OTHER.DAT", "/X"};
    ReaderRun run(o);
    pc::SimulatedProgram demo;
    run.rig.machine().set_program_runner(&demo);
    run.go(keys(to_demos(), {F(2), F(1), ESC}));
    EXPECT_EQ(demo.runs(), 1);
    EXPECT_EQ(demo.last_tail(), " A:FILE.TXT B:OTHER.DAT /X");
    const auto exec = exec_lines(run.rig);
    ASSERT_EQ(exec.size(), 1u);
    EXPECT_EQ(exec[0],
              "int21 4b path=\"C:PCFORTH.COM\" tail=\" A:FILE.TXT B:OTHER.DAT /X\" env=05e0 "
              "fcb1=0600:005c fcb2=0600:006c drive1=1 name1=\"FILE    TXT\" drive2=2 "
              "name2=\"OTHER   DAT\" -> ok");
}

TEST(DemoRebuild, RunFromDriveBTriesBThenA) {
    RigOptions o;
    o.current_drive = 1;  // B, which holds nothing here
    ReaderRun run(o, {});
    put_disk_files(run.rig.drive_a, WHOLE_DISK);
    // F9 at the advertisement's drive-A prompt, F9 at the demo's.
    run.go(keys(to_demos(), {F(1), F(9), F(1), F(9), ESC}));
    const auto exec = exec_lines(run.rig);
    ASSERT_EQ(exec.size(), 2u);
    EXPECT_NE(exec[0].find("path=\"B:ESC.EXE\""), std::string::npos);
    EXPECT_NE(exec[1].find("path=\"A:ESC.EXE\" "), std::string::npos);
    EXPECT_NE(exec[1].find("-> ok"), std::string::npos);
    ASSERT_GE(run.seen.size(), 10u);
    EXPECT_TRUE(shows_prompt(run.seen[8].row(23), PROMPT_DEMO_READ_DRIVE_A));
    EXPECT_TRUE(shows_prompt(run.seen[9].row(23), PROMPT_RUN_DEMO));
}

}  // namespace
}  // namespace showcase_test
