// Adapter detection, colours, cursor and the key maps.
#include "console/console.h"

#include <gtest/gtest.h>

#include "articles/testing/test_profiles.h"
#include "machine/testing/rig.h"

namespace reader {
namespace {

using pc::testing::Rig;
using pc::testing::RigOptions;

// A trace line starts with its direction and hex port, so the prefixes "out 3d" and "in 3d" catch
// ports 3d0 to 3df. rfind with position 0 looks at the start of the line alone.
bool touches_colour_ports(const std::vector<std::string>& lines) {
    for (const std::string& l : lines)
        if (l.rfind("out 3d", 0) == 0 || l.rfind("in 3d", 0) == 0) return true;
    return false;
}

// The whole trace must equal one line, so a mode set or a port access, which would each add a
// line, fails the test. mode_control keeps the 0 of its initialiser.
TEST(DetectAdapter, MonochromeSetsNoModeAndTouchesNoPort) {
    RigOptions o;
    o.mono = true;
    Rig rig(o);
    ProgramState s;
    init_program_state(s, rig.machine(), testing::line_profile());
    detect_adapter(s);
    EXPECT_EQ(s.adapter, AdapterKind::Mono);
    EXPECT_EQ(s.video_segment, 0xB000);
    EXPECT_EQ(s.text_attr, 0x07);
    EXPECT_EQ(s.prompt_attr, 0x0F);
    EXPECT_EQ(s.mode_control, 0);
    EXPECT_EQ(rig.trace_lines(), std::vector<std::string>{"int11 -> 0030"});
}

TEST(DetectAdapter, ColourStartsInMode03LitAndWhiteOnBlack) {
    Rig rig;
    ProgramState s;
    init_program_state(s, rig.machine(), testing::line_profile());
    detect_adapter(s);
    EXPECT_EQ(s.adapter, AdapterKind::Colour);
    EXPECT_EQ(s.video_segment, 0xB800);
    EXPECT_EQ(s.text_attr, 0x0F);
    // The expected value comes from the BIOS data byte in the machine's memory, so the record and
    // the BIOS copy must agree.
    EXPECT_EQ(s.mode_control, rig.machine().memory()[pc::BIOS_MODE_CONTROL_BYTE]);
    EXPECT_TRUE(rig.machine().screen().lit);
    auto lines = rig.trace_lines();
    // ASSERT ends the test here on a short trace; EXPECT would go on and index past the end of
    // lines.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "int11 -> 0020");
    EXPECT_EQ(lines[1].rfind("in 3da x", 0), 0u) << "waits for the vertical retrace";
    // 25 hex has the video enable bit (08) clear and 29 hex has it set, so the screen is dark
    // while the mode changes and lit afterwards.
    EXPECT_EQ(lines[2], "out 3d8 25");
    EXPECT_EQ(lines[3], "int10 00 mode=03");
    EXPECT_EQ(lines[4], "out 3d8 29");
}

// For example 7 * 16 + 15 = 127 = 0x7F. The record has no platform here, so this runs only while
// compose_text_attr leaves the machine alone.
TEST(ComposeTextAttr, BackgroundTimesSixteenPlusForeground) {
    struct Case {
        uint8_t bg, fg, attr;
    } cases[] = {{7, 15, 0x7F}, {0, 0, 0x00}, {1, 14, 0x1E}};
    for (const Case& c : cases) {
        ProgramState s;
        s.bg_colour = c.bg;
        s.fg_colour = c.fg;
        compose_text_attr(s);
        EXPECT_EQ(s.text_attr, c.attr);
    }
}

TEST(Cursor, RestoreGivesTheAdaptersUnderline) {
    for (bool mono : {true, false}) {
        RigOptions o;
        o.mono = mono;
        Rig rig(o);
        ProgramState s;
        init_program_state(s, rig.machine(), testing::line_profile());
        detect_adapter(s);
        // Drops the lines of detect_adapter, so that the trace holds just the three cursor calls.
        rig.clear_trace();
        hide_cursor(s);
        park_cursor(s);
        restore_cursor(s);
        const std::vector<std::string> expected = {
            "int10 01 start=20 end=00", "int10 02 row=24 col=0",
            mono ? "int10 01 start=0b end=0c" : "int10 01 start=06 end=07"};
        EXPECT_EQ(rig.trace_lines(), expected);
        EXPECT_FALSE(mono && touches_colour_ports(rig.trace_lines()));
    }
}

// (ASCII, scan) pairs as the keyboard gives them, and the codes they give.
struct KeyCase {
    uint8_t ascii, scan;
    // The code expected with line_profile, then the one expected with page_profile.
    KeyCode article, showcase;
    const char* what;
};
// The cases pin down which byte decides. With ASCII 0 the scan code does; with a character the
// scan code must not, so 38/48 is no Up although 00/48 is. Plus and minus go by character,
// whichever key sent them.
const KeyCase KEY_CASES[] = {
    {0x00, 0x3B, 1, 1, "F1"},
    {0x00, 0x44, 10, 10, "F10"},
    {0x00, 0x49, 11, 11, "PgUp"},
    {0x00, 0x51, 12, 12, "PgDn"},
    {0x00, 0x48, 13, KEY_NONE, "Up"},
    {0x00, 0x50, 14, KEY_NONE, "Down"},
    {0x00, 0x47, 15, 13, "Home"},
    {0x00, 0x4F, 16, 14, "End"},
    {0x2B, 0x0D, 17, KEY_NONE, "+ main keyboard"},
    {0x2B, 0x4E, 17, KEY_NONE, "+ keypad"},
    {0x2D, 0x0C, 18, KEY_NONE, "- main keyboard"},
    {0x2D, 0x4A, 18, KEY_NONE, "- keypad"},
    {0x1B, 0x01, 19, 15, "Esc"},
    {0x1B, 0x00, 19, 15, "Esc by its character alone"},
    {0x00, 0x54, KEY_NONE, KEY_NONE, "Shift-F1"},
    {0x00, 0x5E, KEY_NONE, KEY_NONE, "Ctrl-F1"},
    {0x00, 0x68, KEY_NONE, KEY_NONE, "Alt-F1"},
    {0x00, 0x85, KEY_NONE, KEY_NONE, "F11"},
    {0x38, 0x48, KEY_NONE, KEY_NONE, "keypad 8 with Num Lock"},
    {0x32, 0x50, KEY_NONE, KEY_NONE, "keypad 2 with Num Lock"},
    {0x61, 0x3B, KEY_NONE, KEY_NONE, "a character with F1's scan code"},
    {0x0D, 0x1C, KEY_NONE, KEY_NONE, "Enter"},
    {0x00, 0x4B, KEY_NONE, KEY_NONE, "Left"},
};

TEST(KeyMap, BothReaders) {
    for (const KeyCase& c : KEY_CASES) {
        EXPECT_EQ(translate_key(testing::line_profile().keys, {c.ascii, c.scan}), c.article)
            << c.what;
        EXPECT_EQ(translate_key(testing::page_profile().keys, {c.ascii, c.scan}), c.showcase)
            << c.what;
    }
}

TEST(ReadKey, StoresTheCodeInLastKeyAfterOnePress) {
    Rig rig;
    rig.console.keys = {{0x00, 0x3C}, {0x71, 0x10}};
    ProgramState s;
    init_program_state(s, rig.machine(), testing::line_profile());
    read_key(s);
    // The second key, 71/10, has no code: last_key must then become KEY_NONE and not keep KEY_F2.
    // read_key returns on it without waiting for a known key.
    EXPECT_EQ(s.last_key, KEY_F2);
    read_key(s);
    EXPECT_EQ(s.last_key, KEY_NONE);
    EXPECT_EQ(rig.console.next, 2u);
}

}  // namespace
}  // namespace reader
