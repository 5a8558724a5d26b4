// The PC's timer, speaker and keyboard as a child program meets them: the
// tick at a rate the program sets, the speaker's tones in the samples it
// makes, scan codes through an INT 09h hook, DOS's Ctrl-C and INT 23h, and
// the BIOS beep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "machine/child/cpu_runner.h"
#include "machine/testing/rig.h"

namespace pc {
namespace {

using testing::Rig;

std::string assemble(const testing::ScratchDir& dir, const std::string& source) {
    const std::string nasm = NASM;
    if (nasm.empty()) {
        ADD_FAILURE() << "nasm was not found: install Debian's nasm package";
        return "";
    }
    // WAIT06: about 0.6 s of the child's time (330,000 instructions a second).
    const std::string wait =
        "%macro WAIT06 0\nmov bx, 3\n%%a: mov cx, 65535\n%%b: loop %%b\ndec bx\njnz %%a\n"
        "%endmacro\n";
    dir.write("prog.asm", "bits 16\norg 100h\n" + wait + source + "\nmov ah, 4Ch\nint 21h\n");
    const std::string command =
        nasm + " -f bin -o " + dir.file("prog.bin") + " " + dir.file("prog.asm") + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "nasm failed on:\n" << source;
        return "";
    }
    return dir.read("prog.bin").value_or("");
}

struct Recording final : SoundOutput {
    std::vector<int16_t> samples;
    void play(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
};

struct ChildRun {
    uint8_t exit_code = 0;
    std::string stop_reason;
    std::vector<std::string> log;
    std::vector<int16_t> sound;
    std::string screen_row_0;
};

ChildRun run(const std::string& source, std::vector<KeyPress> keys = {}) {
    Rig rig;
    Recording sound;
    CpuSettings settings;
    settings.sound = &sound;
    // Time in these runs follows the instructions, 330,000 a second.
    settings.instructions_per_second = 330000;
    CpuRunner cpu(settings);
    rig.machine().set_program_runner(&cpu);
    testing::ScratchDir scratch;
    rig.drive_c.write("PROG.COM", assemble(scratch, source));
    rig.console.keys = std::move(keys);
    rig.clear_trace();
    testing::exec_as_launcher(rig.machine(), "C:PROG.COM");
    ChildRun out;
    out.exit_code = cpu.exit_code();
    out.stop_reason = cpu.stop_reason();
    out.log = rig.trace_lines();
    out.sound = std::move(sound.samples);
    out.screen_row_0 = rig.row(0);
    return out;
}

// The frequency of the sound between two times (seconds), from its zero
// crossings.
double frequency(const std::vector<int16_t>& s, double from, double to) {
    const size_t a = static_cast<size_t>(from * SOUND_SAMPLE_RATE);
    const size_t b = std::min(s.size(), static_cast<size_t>(to * SOUND_SAMPLE_RATE));
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = a + 1; i < b; ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 3) return 0;
    return static_cast<double>(crossings - 1) / 2.0 * SOUND_SAMPLE_RATE /
           static_cast<double>(last - first);
}

// The last moment (seconds) the sound is louder than a whisper.
double sound_ends(const std::vector<int16_t>& s) {
    for (size_t i = s.size(); i-- > 0;)
        if (std::abs(s[i]) > 1000) return static_cast<double>(i) / SOUND_SAMPLE_RATE;
    return 0;
}

const char* const WAIT_0_6_S = "WAIT06\n";

// The tick count the program's INT 1Ah 00h call got, from the log.
long logged_ticks(const std::vector<std::string>& log) {
    for (const std::string& line : log)
        if (line.rfind("child int1a 00 -> ", 0) == 0)
            return std::strtol(line.c_str() + 18, nullptr, 16);
    return -1;
}

TEST(ChildTimer, ChannelZeroSetsTheTickRateAndTheBiosCountsEachTick) {
    struct Case {
        const char* what;
        std::string set_up;
        int low, high;  // ticks counted in the 0.6 s
    } cases[] = {
        {"the BIOS's 18.2 Hz", "", 10, 12},
        {"100 Hz",
         "mov al, 36h\nout 43h, al\nmov ax, 11932\nout 40h, al\nmov al, ah\nout 40h, al\n", 58, 61},
        {"about 5 kHz, low byte only (a count of 239)",
         "mov al, 14h\nout 43h, al\nmov al, 0\nout 40h, al\nmov al, 16h\nout 43h, al\n"
         "mov al, 239\nout 40h, al\n",
         2980, 3010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun r = run(c.set_up + "sti\n" + WAIT_0_6_S + "mov ah, 0\nint 1Ah\n");
        EXPECT_EQ(r.stop_reason, "");
        const long ticks = logged_ticks(r.log);
        EXPECT_TRUE(ticks >= c.low && ticks <= c.high)
            << ticks << " ticks, not " << c.low << ".." << c.high;
    }
}

TEST(ChildTimer, LatchedCountGoesDownWithTheChildsTime) {
    // Two latched reads of channel 0, 1000 instructions apart (3 ms, some
    // 3,600 counts of the chip in mode 3, which counts down by two).
    const ChildRun r =
        run("mov al, 0\nout 43h, al\nin al, 40h\nmov ah, al\nin al, 40h\nxchg al, ah\nmov si, ax\n"
            "mov cx, 1000\nw: loop w\n"
            "mov al, 0\nout 43h, al\nin al, 40h\nmov ah, al\nin al, 40h\nxchg al, ah\n"
            "sub si, ax\nmov ax, si\nmov cl, 6\nshr ax, cl\n");  // the difference / 64
    const int down = r.exit_code * 64;
    EXPECT_GT(down, 6000);
    EXPECT_LT(down, 8300);
}

TEST(ChildSpeaker, TonesReachTheSamplesAtTheirFrequency) {
    struct Case {
        const char* what;
        std::string program;
        double hz;
    } cases[] = {
        {"channel 2 at 440 Hz", "mov ax, 2712\n", 1193182.0 / 2712},
        {"channel 2 at 1000 Hz", "mov ax, 1193\n", 1193182.0 / 1193},
        {"channel 2 at 3 kHz", "mov ax, 398\n", 1193182.0 / 398},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun r = run(c.program +
                               "mov bx, ax\nmov al, 0B6h\nout 43h, al\nmov al, bl\nout 42h, al\n"
                               "mov al, bh\nout 42h, al\nin al, 61h\nor al, 3\nout 61h, al\n" +
                               WAIT_0_6_S + "in al, 61h\nand al, 0FCh\nout 61h, al\n" + WAIT_0_6_S);
        const double hz = frequency(r.sound, 0.05, 0.55);
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01);
        EXPECT_NEAR(sound_ends(r.sound), 0.6, 0.02) << "the tone stops with the gate";
    }
}

TEST(ChildSpeaker, Port61hToggledByHandIsHeard) {
    // Each half period: XOR, OUT, MOV, 160 LOOPs, DEC, JNZ = 165
    // instructions, so 330,000 / 330 = 1000 Hz.
    const ChildRun r =
        run("in al, 61h\nand al, 0FCh\nmov bx, 600\ntop: xor al, 2\nout 61h, al\nmov cx, 160\n"
            "d: loop d\ndec bx\njnz top\n");
    EXPECT_NEAR(frequency(r.sound, 0.02, 0.28), 1000, 10);
}

TEST(ChildSpeaker, Port61hReadsBackItsBitsAndChannelTwosOutput) {
    // Gate on with a slow square wave: bit 5 (channel 2's output) is seen
    // both high and low within one period; gate off: high, and bits 0..1
    // read as written.
    const ChildRun r = run(
        "mov al, 0B6h\nout 43h, al\nmov al, 0\nout 42h, al\nout 42h, al\nmov al, 1\nout 61h, al\n"
        "xor dx, dx\nmov cx, 40000\nl: in al, 61h\nand al, 20h\njz lo\nor dl, 1\njmp n\n"
        "lo: or dl, 2\nn: loop l\nmov al, 2\nout 61h, al\nin al, 61h\nand al, 23h\nor al, dl\n");
    EXPECT_EQ(r.exit_code, 0x23);
}

TEST(ChildSpeaker, BiosBeepIs896HzForHalfASecond) {
    const std::string after = std::string(WAIT_0_6_S) + WAIT_0_6_S;
    for (const std::string write :
         {"mov ah, 2\nmov dl, 7\nint 21h\n", "mov ax, 0E07h\nint 10h\n"}) {
        SCOPED_TRACE(write);
        const ChildRun r = run(write + after);
        EXPECT_NEAR(frequency(r.sound, 0.02, 0.45), 1193182.0 / 1331, 9);
        EXPECT_NEAR(sound_ends(r.sound), 0.5, 0.03);
    }
}

// The INT 09h handler of these programs keeps the codes it sees at
// [codes], [count] of them.
const char* const HOOK_09 =
    "mov ax, 3509h\nint 21h\nmov [old], bx\nmov [old+2], es\n"
    "mov ax, 2509h\nmov dx, hook\nint 21h\njmp main\n"
    "hook: push ax\npush bx\nin al, 60h\nmov bx, [cs:count]\nmov [cs:codes+bx], al\n"
    "inc word [cs:count]\npop bx\npop ax\n";
const char* const HOOK_DATA = "old dd 0\ncount dw 0\ncodes times 16 db 0\n";

TEST(ChildKeyboard, Int09hHookSeesMakeAndBreakCodes) {
    // Not chained: the BIOS never has the key. Make code then break code.
    const ChildRun own =
        run(std::string(HOOK_09) + "push ax\nmov al, 20h\nout 20h, al\npop ax\niret\n" + HOOK_DATA +
                "main: mov ah, 1\nint 16h\njnz bad\ncmp word [count], 2\njb main\n"
                "mov al, [codes]\nmov ah, [codes+1]\nxor ah, 80h\ncmp al, ah\nje done\n"
                "bad: mov al, 0\ndone:\n",
            // The keys after the first come while its break is on its way.
            {{'x', 0x2D},
             {'y', 0x15},
             {'y', 0x15},
             {'y', 0x15},
             {'y', 0x15},
             {'y', 0x15},
             {'y', 0x15},
             {'y', 0x15},
             {'y', 0x15},
             {'y', 0x15}});
    EXPECT_EQ(own.exit_code, 0x2D) << own.stop_reason;

    // Chained to the BIOS: INT 16h 00h has the key; Shift-X brings the
    // shift's codes around the letter's.
    const ChildRun chained =
        run(std::string(HOOK_09) + "jmp far [cs:old]\n" + HOOK_DATA +
                "main: mov ah, 0\nint 16h\ncmp ax, 2D58h\njne bad\ncmp word [count], 2\njb bad\n"
                "mov al, [codes]\ncmp al, 2Ah\njne bad\nmov al, [codes+1]\njmp done\n"
                "bad: mov al, 0\ndone:\n",
            {{'X', 0x2D}});
    EXPECT_EQ(chained.exit_code, 0x2D) << chained.stop_reason;
}

TEST(ChildKeyboard, BiosBufferLivesInTheDataArea) {
    // A key typed goes to 40:1E and moves the tail at 40:1C; INT 16h 00h
    // moves the head.
    const ChildRun r =
        run("mov ah, 1\nint 16h\njz bad\npush ds\nmov ax, 40h\nmov ds, ax\nmov bx, [1Ch]\n"
            "cmp bx, 20h\njne bad2\ncmp word [1Ah], 1Eh\njne bad2\nmov al, [1Eh]\npop ds\n"
            "push ax\nmov ah, 0\nint 16h\npush ds\nmov ax, 40h\nmov ds, ax\ncmp word [1Ah], 20h\n"
            "pop ds\npop ax\nje done\nbad2: pop ds\nbad: mov al, 0\ndone:\n",
            {{'q', 0x10}});
    EXPECT_EQ(r.exit_code, 'q') << r.stop_reason;
}

TEST(ChildBreak, CtrlCCallsInt23h) {
    struct Case {
        const char* what;
        std::string program;
        std::vector<KeyPress> keys;
        uint8_t exit_code;
    } cases[] = {
        {"a hooked INT 23h, then 01h again",
         "mov ax, 2523h\nmov dx, brk\nint 21h\nmov ah, 1\nint 21h\ncmp byte [seen], 1\nje done\n"
         "mov al, 0\njmp done\nbrk: mov byte [cs:seen], 1\niret\nseen db 0\ndone:\n",
         {{0x03, 0x2E}, {'x', 0x2D}},
         'x'},
        {"the default INT 23h ends the program",
         "mov ah, 8\nint 21h\nmov al, 55h\n",
         {{0x03, 0x2E}, {'x', 0x2D}},
         0},
        {"07h passes Ctrl-C on as a character", "mov ah, 7\nint 21h\n", {{0x03, 0x2E}}, 3},
        {"BREAK ON: any call checks",
         "mov ax, 3301h\nmov dl, 1\nint 21h\nmov ah, 1\nint 16h\nmov ah, 30h\nint 21h\n",
         {{0x03, 0x2E}},
         0},
        {"BREAK OFF: other calls do not",
         "mov ah, 1\nint 16h\nmov ah, 30h\nint 21h\n",
         {{0x03, 0x2E}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun r = run(c.program, c.keys);
        EXPECT_EQ(r.stop_reason, "");
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

}  // namespace
}  // namespace pc
