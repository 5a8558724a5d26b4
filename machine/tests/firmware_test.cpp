// The simulated firmware, ports and the service log's format.
#include <gtest/gtest.h>

#include "machine/testing/rig.h"

namespace pc {
namespace {

using testing::Rig;
using testing::RigOptions;

// Calls the simulated BIOS, DOS and port services directly and checks their answers, the memory
// and screen state they leave, and the log lines they produce. Options must be complete before the
// Rig is constructed, since it keeps its own copy and builds the machine from that on the first
// machine() call.
TEST(Firmware, EquipmentWordAndMemorySize) {
    // The word is 20h, plus 10h for a monochrome display and 02h for a coprocessor: both give 32h.
    // Memory size does not affect it.
    struct Case {
        bool mono, coprocessor;
        uint16_t kib, word;
    } cases[] = {{false, false, 640, 0x0020},
                 {true, false, 256, 0x0030},
                 {false, true, 64, 0x0022},
                 {true, true, 640, 0x0032}};
    for (const Case& c : cases) {
        RigOptions o;
        o.mono = c.mono;
        o.coprocessor = c.coprocessor;
        o.memory_kib = c.kib;
        Rig rig(o);
        EXPECT_EQ(rig.machine().int11_equipment(), c.word);
        EXPECT_EQ(rig.machine().int12_memory_size(), c.kib);
    }
}

TEST(Firmware, Mode03ClearsTheScreenAndSetsTheModeControlByte) {
    Rig rig;
    Machine& m = rig.machine();
    m.memory()[linear(COLOUR_SEGMENT, 0)] = 'X';
    // Spoils the state that the mode set must restore: 25h lacks bit 3, the video enable, which
    // 29h has.
    m.port_out(PORT_MODE_CONTROL, 0x25);
    m.int10_set_palette(0, 4);
    m.int10_set_mode(0x03);
    EXPECT_EQ(m.memory()[BIOS_MODE_CONTROL_BYTE], 0x29);
    EXPECT_EQ(m.mode_control(), 0x29);
    EXPECT_EQ(m.memory()[linear(COLOUR_SEGMENT, 0)], ' ');
    EXPECT_EQ(m.border(), 0);
    EXPECT_TRUE(m.screen().lit);
}

TEST(Firmware, StatusPortShowsBothRetracesSoEveryWaitEnds) {
    Rig rig;
    Machine& m = rig.machine();
    int vertical = 0, horizontal_starts = 0;
    bool was_inactive = false;
    for (int i = 0; i < 1000; ++i) {
        uint8_t v = m.port_in(PORT_STATUS);
        if (v & STATUS_VERTICAL_RETRACE) ++vertical;
        bool inactive = v & STATUS_DISPLAY_INACTIVE;
        // Counts only changes from active to inactive, since a program waiting for a retrace to
        // begin needs to see both states in turn.
        if (inactive && !was_inactive) ++horizontal_starts;
        was_inactive = inactive;
    }
    EXPECT_GT(vertical, 0);
    EXPECT_GT(horizontal_starts, 100);
}

TEST(Firmware, ServiceLogLines) {
    RigOptions o;
    o.tail = {"ABC.TXT"};
    Rig rig(o);
    Machine& m = rig.machine();
    m.int10_set_mode(0x03);
    m.int10_set_cursor_shape(0x20, 0x00);
    m.int10_set_cursor_position(0, 24, 0);
    m.int10_set_palette(0, 4);
    m.int11_equipment();
    m.int12_memory_size();
    m.port_out(PORT_MODE_CONTROL, 0x25);
    // Consecutive reads of one port share a log line with a count; the read of another port that
    // follows starts a new line.
    for (int i = 0; i < 57; ++i) m.port_in(PORT_STATUS);
    m.port_in(PORT_MODE_CONTROL);
    const uint8_t beep[] = {0x07, '$'};
    m.dos_display_string(beep);
    m.dos_current_drive();
    m.dos_version();
    // Asking for FFFFh paragraphs must fail and report the largest size: 9A00h here, which is the
    // A000h paragraphs of 640 KiB less the 600h below the block.
    m.dos_resize_memory(m.dos_program_segment(), 0xFFFF);
    m.dos_resize_memory(m.dos_program_segment(), 0x0500);
    // The key must be listed before the read, or the scripted console throws InputEnded.
    rig.console.keys = {{0x1B, 0x01}};
    m.int16_read_key();
    m.dos_exit();
    const std::vector<std::string> expected = {
        "int10 00 mode=03",
        "int10 01 start=20 end=00",
        "int10 02 row=24 col=0",
        "int10 0b colour=4",
        "int11 -> 0020",
        "int12 -> 640",
        "out 3d8 25",
        "in 3da x57",
        "in 3d8 x1",
        "int21 09",
        "int21 19 -> 2",
        "int21 30 -> 2",
        "int21 4a size=ffff -> fail max=9a00",
        "int21 4a size=500 -> ok",
        "int16 -> ascii=1b scan=01",
        "exit",
    };
    EXPECT_EQ(rig.trace_lines(), expected);
    EXPECT_EQ(rig.console.beeps, 1);
}

// Programs recognise DOS 1 by a version of 0, not 1.
TEST(Firmware, DosOneAnswersVersionZero) {
    RigOptions o;
    o.dos_major = 1;
    Rig rig(o);
    EXPECT_EQ(rig.machine().dos_version(), 0);
}

TEST(Firmware, ProgramSegmentPrefixHoldsTheCommandTail) {
    RigOptions o;
    o.tail = {"A:FILE.TXT", "/X"};
    Rig rig(o);
    Machine& m = rig.machine();
    const uint8_t* p = m.memory() + linear(m.dos_program_segment(), 0);
    // The length byte at 80h counts the blank before each argument but not the closing carriage
    // return: 14 here, so the 0Dh is at 8Fh.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 0x81), p[0x80]), " A:FILE.TXT /X");
    EXPECT_EQ(p[0x81 + p[0x80]], 0x0D);
    // The first argument is also parsed into the control block at 5Ch: drive 1 for A:, then the
    // blank-padded name.
    EXPECT_EQ(p[0x5C], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 0x5D), 11), "FILE    TXT");
}

}  // namespace
}  // namespace pc
