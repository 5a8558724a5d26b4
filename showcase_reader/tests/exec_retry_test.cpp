// The launcher's retries when DOS cannot find a demo or has too little
// memory for it: the transition table of handle_exec_error, and whole runs
// of run_demo against the simulated DOS.
#include <gtest/gtest.h>

#include "console/console.h"
#include "showcase_rig.h"

namespace showcase_test {
namespace {

using namespace showcase_reader;
using pc::testing::Rig;
using pc::testing::RigOptions;

// Checks the launcher's retries at two levels. A table feeds handle_exec_error one state and one
// DOS error at a time; then run_demo goes through whole attempts, judged by the service log, the
// screens at key waits and a scripted program runner. A Launcher holds the machine and the state
// record, and the demo, files, keys and runner have to be in place before the call, since a prompt
// that finds no key queued ends in pc::InputEnded.
constexpr uint16_t NO_PROMPT = 0xFFFF;

// A state record on the rig's machine, as start-up leaves it, with one demo
// selected and its drive letter set.
struct Launcher {
    explicit Launcher(RigOptions options = {}) : rig(options) {
        init_program_state(s, rig.machine(), PROFILE);
        s.environment_segment = pc::memory_map::ENVIRONMENT_SEGMENT;
        s.memory_kib = rig.machine().int12_memory_size();
        s.adapter = reader::AdapterKind::Colour;
        s.video_segment = pc::COLOUR_SEGMENT;
        // Drops whatever set-up logged, so that the tests can compare exact counts of log lines.
        rig.clear_trace();
    }
    // Points into the state's own demo table, so a retry's change of letter lands in s.demos too.
    // Only the first character is replaced; the rest of the path stays.
    void select(int demo, char letter) {
        s.selected_demo = &s.demos[demo];
        s.selected_demo->program_path[0] = letter;
    }
    Rig rig;
    ShowcaseState s;
};

struct RetryCase {
    const char* what;
    ExecRetryState state;
    uint16_t error;
    uint16_t memory_kib;
    int demo;  // 0 ES/C (43 KiB), 1 PC/FORTH (96 KiB), 2 Spline (75 KiB)
    uint8_t current_drive;
    char letter_before;
    uint16_t prompt;  // NO_PROMPT: nothing told, no beep, no key
    char letter_after;
    ExecRetryState next;
};

// Error 2 is DOS's file not found, 8 its insufficient memory. Error 8 splits on a strict
// comparison with the demo's need: for demo 1, 95 KiB is below 96 and gives up, while 96 asks for
// the command disk. Error 2 after that disk restores the current drive's letter, counted from 0
// for A, so 1 gives B and 2 gives C.
const RetryCase RETRY_TABLE[] = {
    {"not found on the current drive", EXEC_CURRENT_DRIVE, 2, 640, 0, 2, 'C',
     PROMPT_DEMO_READ_DRIVE_A, 'A', EXEC_DRIVE_A},
    {"not found on drive B, the current one", EXEC_CURRENT_DRIVE, 2, 640, 0, 1, 'B',
     PROMPT_DEMO_READ_DRIVE_A, 'A', EXEC_DRIVE_A},
    {"not found on drive A either", EXEC_DRIVE_A, 2, 640, 0, 2, 'A', PROMPT_DEMO_NOT_FOUND, 'A',
     EXEC_GIVE_UP},
    {"no command disk: back to the magazine disk", EXEC_COMMAND_DISK, 2, 640, 1, 2, 'A',
     PROMPT_MAGAZINE_DISK, 'C', EXEC_CURRENT_DRIVE},
    {"back to the magazine disk in drive B", EXEC_COMMAND_DISK, 2, 640, 1, 1, 'A',
     PROMPT_MAGAZINE_DISK, 'B', EXEC_CURRENT_DRIVE},
    {"too little memory on a 64 KiB machine", EXEC_CURRENT_DRIVE, 8, 64, 1, 2, 'C',
     PROMPT_NO_MEMORY, 'C', EXEC_GIVE_UP},
    {"one KiB below the need, from drive A", EXEC_DRIVE_A, 8, 95, 1, 2, 'A', PROMPT_NO_MEMORY, 'A',
     EXEC_GIVE_UP},
    {"below the need after the command disk", EXEC_COMMAND_DISK, 8, 74, 2, 2, 'A', PROMPT_NO_MEMORY,
     'A', EXEC_GIVE_UP},
    {"memory equal to the need is enough", EXEC_CURRENT_DRIVE, 8, 96, 1, 2, 'C',
     PROMPT_COMMAND_DISK, 'A', EXEC_COMMAND_DISK},
    {"enough memory, from drive A", EXEC_DRIVE_A, 8, 640, 2, 2, 'A', PROMPT_COMMAND_DISK, 'A',
     EXEC_COMMAND_DISK},
    {"enough memory, again after the command disk", EXEC_COMMAND_DISK, 8, 43, 0, 2, 'A',
     PROMPT_COMMAND_DISK, 'A', EXEC_COMMAND_DISK},
    {"access denied ends the run", EXEC_CURRENT_DRIVE, 5, 640, 0, 2, 'C', NO_PROMPT, 'C',
     EXEC_GIVE_UP},
    {"a damaged program file ends the run", EXEC_DRIVE_A, 11, 640, 2, 2, 'A', NO_PROMPT, 'A',
     EXEC_GIVE_UP},
};

TEST(ExecRetry, HandleExecErrorFollowsTheRetryTable) {
    for (const RetryCase& c : RETRY_TABLE) {
        SCOPED_TRACE(c.what);
        RigOptions o;
        o.memory_kib = c.memory_kib;
        o.current_drive = c.current_drive;
        // A new machine for each row keeps beeps, used keys and the changed letter out of the next
        // row.
        Launcher l(o);
        l.select(c.demo, c.letter_before);
        l.s.memory_kib = c.memory_kib;
        l.s.exec_state = c.state;
        // No row expects this prompt, so finding it unchanged shows that a silent row set none.
        l.s.prompt_index = PROMPT_RETRIEVING_DEMO;
        l.rig.console.keys = {F(3)};  // any key continues

        handle_exec_error(l.s, c.error);

        EXPECT_EQ(l.s.exec_state, c.next);
        EXPECT_EQ(l.s.selected_demo->program_path[0], c.letter_after);
        if (c.prompt == NO_PROMPT) {
            EXPECT_EQ(l.s.prompt_index, PROMPT_RETRIEVING_DEMO);
            EXPECT_EQ(l.rig.console.beeps, 0);
            EXPECT_EQ(l.rig.console.next, 0u);
        } else {
            EXPECT_EQ(l.s.prompt_index, c.prompt);
            EXPECT_TRUE(shows_prompt(l.rig.row(23), c.prompt)) << l.rig.row(23);
            EXPECT_EQ(l.rig.console.beeps, 1);
            EXPECT_EQ(l.rig.console.next, 1u);
        }
        // The rest of the path is never touched.
        EXPECT_STREQ(l.s.selected_demo->program_path + 1, DEMO_TABLE[c.demo].program_path + 1);
    }
}

TEST(ExecRetry, DemoOnDriveAOnlyRunsFromThereAfterOnePrompt) {
    Launcher l;
    l.rig.drive_a.write("ESC.EXE", disk_file("ESC.EXE"));
    ScriptedRunner runner;
    l.rig.machine().set_program_runner(&runner);
    l.select(0, 'C');
    l.rig.console.keys = {F(7)};
    run_demo(l.s);

    // The attempt on C fails in DOS before a program starts, so the runner sees only the second
    // attempt, while the log holds both.
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(runner.requests[0].path, "A:ESC.EXE");
    // The prompt stays on row 23 while DOS loads the demo.
    EXPECT_TRUE(shows_prompt(runner.prompt_rows[0], PROMPT_DEMO_READ_DRIVE_A));
    EXPECT_EQ(l.rig.console.beeps, 1);
    EXPECT_EQ(l.s.prompt_index, PROMPT_RUN_DEMO);
    const auto lines = exec_lines(l.rig);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("path=\"C:ESC.EXE\""), std::string::npos);
    EXPECT_NE(lines[0].find("-> 2"), std::string::npos);
    EXPECT_NE(lines[1].find("path=\"A:ESC.EXE\""), std::string::npos);
    EXPECT_NE(lines[1].find("-> ok"), std::string::npos);
}

TEST(ExecRetry, DemoOnNeitherDriveGivesUpAfterTwoPrompts) {
    Launcher l;
    l.select(0, 'C');
    std::vector<Seen> seen;
    record_waits(l.rig, seen);
    // One key for each failure: C answers 2, then A answers 2, and the second is final.
    l.rig.console.keys = {F(1), F(1)};
    run_demo(l.s);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(shows_prompt(seen[0].row(23), PROMPT_DEMO_READ_DRIVE_A));
    EXPECT_TRUE(shows_prompt(seen[1].row(23), PROMPT_DEMO_NOT_FOUND));
    EXPECT_EQ(l.rig.console.beeps, 2);
    EXPECT_EQ(l.s.exec_state, EXEC_GIVE_UP);
    EXPECT_EQ(l.s.prompt_index, PROMPT_RUN_DEMO);
    EXPECT_EQ(exec_lines(l.rig).size(), 2u);
    // The block is the reader's whole memory again.
    EXPECT_EQ(l.rig.machine().block_paragraphs(), 0x9A00);
}

TEST(ExecRetry, TooLittleMemoryWithEnoughKiBAsksForTheCommandDiskAndGoesRound) {
    // 96 KiB is PC/FORTH's need, but after DOS and the reader's kept block
    // a .COM program's 64 KiB segment does not fit.
    RigOptions o;
    // 96 KiB is 0x1800 paragraphs. The reader's block starts at 0x600 and keeps 0x47D, which
    // leaves 0xD83, about 54 KiB, short of the 0x1000 that a 64 KiB segment takes.
    o.memory_kib = 96;
    Launcher l(o);
    l.rig.drive_c.write("PCFORTH.COM", disk_file("PCFORTH.COM"));
    l.select(1, 'C');
    std::vector<Seen> seen;
    record_waits(l.rig, seen);
    // Three keys answer three prompts; the fourth wait is still recorded, then finds no key and
    // throws, which ends a cycle that never reaches EXEC_GIVE_UP.
    l.rig.console.keys = {F(1), F(1), F(1)};
    EXPECT_THROW(run_demo(l.s), pc::InputEnded);  // it goes round until the user gives up

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(shows_prompt(seen[0].row(23), PROMPT_COMMAND_DISK));
    EXPECT_TRUE(shows_prompt(seen[1].row(23), PROMPT_MAGAZINE_DISK));
    EXPECT_TRUE(shows_prompt(seen[2].row(23), PROMPT_COMMAND_DISK));
    const auto lines = exec_lines(l.rig);
    ASSERT_EQ(lines.size(), 4u);
    const char* expected[] = {"path=\"C:PCFORTH.COM\"", "path=\"A:PCFORTH.COM\"",
                              "path=\"C:PCFORTH.COM\"", "path=\"A:PCFORTH.COM\""};
    // On C, DOS answers 8, and as 96 is not below 96 the command disk is asked for; A lacks the
    // file, so 2 sends the path back to C.
    const char* outcome[] = {"-> 8", "-> 2", "-> 8", "-> 2"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(outcome[i]), std::string::npos) << lines[i];
    }
}

TEST(ExecRetry, OtherErrorEndsTheRunWithoutAPromptAndTheBlockComesBack) {
    Launcher l;
    l.rig.drive_c.write("SPLINE.EXE", disk_file("SPLINE.EXE"));
    ScriptedRunner runner;
    // The error comes from the runner, so the file must be on C, or DOS would answer 2 first.
    runner.answers = {5};
    l.rig.machine().set_program_runner(&runner);
    l.select(2, 'C');
    run_demo(l.s);

    EXPECT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(l.rig.console.beeps, 0);
    EXPECT_EQ(l.s.exec_state, EXEC_GIVE_UP);
    EXPECT_EQ(l.s.prompt_index, PROMPT_RUN_DEMO);
    // 0x9A00 paragraphs reach from the reader's segment 0x600 to 0xA000, the top of 640 KiB.
    EXPECT_EQ(l.s.saved_block_size, 0x9A00);
    EXPECT_EQ(l.rig.machine().block_paragraphs(), 0x9A00);
}

TEST(ExecRetry, RunPassesTheReadersOwnParameterBlockAndCutsItsBlock) {
    RigOptions o;
    o.tail = {"B:DATA.DAT", "/Q"};
    Launcher l(o);
    l.rig.drive_c.write("ESC.EXE", disk_file("ESC.EXE"));
    ScriptedRunner runner;
    l.rig.machine().set_program_runner(&runner);
    l.select(0, 'C');
    run_demo(l.s);

    ASSERT_EQ(runner.requests.size(), 1u);
    const pc::ExecRequest& r = runner.requests[0];
    EXPECT_EQ(r.environment_segment, pc::memory_map::ENVIRONMENT_SEGMENT);
    EXPECT_EQ(std::string(r.command_tail.begin(), r.command_tail.end()), " B:DATA.DAT /Q");
    // A file control block counts drives from 1, so 2 is B. The name after it is padded to 8 + 3
    // characters without a dot.
    EXPECT_EQ(r.first_fcb[0], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.first_fcb + 1), 11), "DATA    DAT");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.second_fcb + 1), 11), "           ");
    // The demo gets everything from 2,000 bytes into the text buffer on.
    EXPECT_EQ(r.free_segment, pc::memory_map::PSP_SEGMENT + reader::IMAGE_PARAGRAPHS + 0x7D);
    EXPECT_EQ(r.free_paragraphs, 0xA000 - r.free_segment);

    const auto lines = l.rig.trace_lines();
    std::vector<std::string> memory_calls;
    for (const std::string& line : lines)
        if (line.rfind("int21 4a", 0) == 0) memory_calls.push_back(line);
    // The order matters: the request for ffff has to fail, because its answer carries the present
    // size, 9a00. The block is then cut to make room for the demo, and finally grown back to that
    // size.
    const std::vector<std::string> expected = {
        "int21 4a size=ffff -> fail max=9a00",
        "int21 4a size=47d -> ok",
        "int21 4a size=9a00 -> ok",
    };
    EXPECT_EQ(memory_calls, expected);
    const auto exec = exec_lines(l.rig);
    ASSERT_EQ(exec.size(), 1u);
    // Both fcb addresses lie in the reader's own program prefix, at offsets 5C and 6C, so the demo
    // receives the arguments the reader was started with.
    EXPECT_EQ(exec[0],
              "int21 4b path=\"C:ESC.EXE\" tail=\" B:DATA.DAT /Q\" env=05e0 fcb1=0600:005c "
              "fcb2=0600:006c drive1=2 name1=\"DATA    DAT\" drive2=0 name2=\"           \" -> ok");
}

}  // namespace
}  // namespace showcase_test
