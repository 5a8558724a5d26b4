/*
 * Checks how the PC's text attributes and characters are mapped to what a terminal can show. An
 * attribute byte becomes a style in one of three ways, for a monochrome display, for colour and
 * for a terminal without colour; the sixteen adapter colours are matched to the terminal's colour
 * depth, and characters to printable ASCII or a line piece.
 */
#include "host/terminal/screen_style.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(MonoStyle, AttributesAsTheMonochromeDisplayShowsThem) {
    struct Case {
        // Bit 3 gives bold and bit 7 blink, but 00h, 08h, 80h and 88h are invisible and set
        // neither. 17h, though it has background bits set, shows as plain text.
        uint8_t attribute;
        bool bold, underline, reverse, blink, invisible;
    } cases[] = {
        {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
        {0x01, false, true, false, false, false},  {0x09, true, true, false, false, false},
        {0x70, false, false, true, false, false},  {0xF0, false, false, true, true, false},
        {0x87, false, false, false, true, false},  {0x17, false, false, false, false, false},
        {0x00, false, false, false, false, true},  {0x08, false, false, false, false, true},
        {0x80, false, false, false, false, true},  {0x88, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.attribute});
        const CellStyle s = mono_style(c.attribute);
        EXPECT_FALSE(s.coloured);
        EXPECT_EQ(s.bold, c.bold);
        EXPECT_EQ(s.underline, c.underline);
        EXPECT_EQ(s.reverse, c.reverse);
        EXPECT_EQ(s.blink, c.blink);
        EXPECT_EQ(s.invisible, c.invisible);
    }
}

TEST(ColourStyle, BitSevenBlinksOrBrightensTheBackground) {
    // CEh is 1100 1110: the low four bits are colour 14. With blinking, bits 4 to 6 give
    // background 4 and bit 7 the blink; without, bits 4 to 7 give background 12.
    const CellStyle blinking = colour_style(0xCE, true);
    EXPECT_EQ(blinking.fg, 0x0E);
    EXPECT_EQ(blinking.bg, 4);
    EXPECT_TRUE(blinking.blink);
    const CellStyle bright = colour_style(0xCE, false);
    EXPECT_EQ(bright.bg, 12);
    EXPECT_FALSE(bright.blink);
}

TEST(ColourStyle, WithoutColourBrightIsBoldAndLightBackgroundsReverse) {
    EXPECT_TRUE(colourless_style(0x0F, true).bold);
    EXPECT_FALSE(colourless_style(0x0F, true).reverse);
    EXPECT_TRUE(colourless_style(0x70, true).reverse);
    EXPECT_TRUE(colourless_style(0x1E, true).bold);  // yellow on blue
    EXPECT_FALSE(colourless_style(0x1E, true).reverse);
    EXPECT_TRUE(colourless_style(0x11, true).invisible);
}

TEST(Palette, AdapterColoursOnEachDepth) {
    EXPECT_EQ(adapter_rgb(6), 0xAA5500u);
    EXPECT_EQ(adapter_rgb(1), 0x0000AAu);
    EXPECT_EQ(adapter_rgb(8), 0x555555u);
    EXPECT_EQ(adapter_rgb(14), 0xFFFF55u);
    // The terminal's colour order puts red first: adapter blue (1) is
    // terminal colour 4, adapter red (4) colour 1, brown (6) the terminal's
    // yellow (3).
    const int ansi16[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (uint8_t c = 0; c < 16; ++c) {
        EXPECT_EQ(terminal_colour(c, ColourDepth::Ansi16), ansi16[c]);
        // Dropping bit 3 loses brightness only: yellow, 14, is 11 with sixteen colours and 3 with
        // eight.
        EXPECT_EQ(terminal_colour(c, ColourDepth::Ansi8), ansi16[c] & 7);
        EXPECT_EQ(terminal_colour(c, ColourDepth::Direct), static_cast<int>(adapter_rgb(c)));
    }
    // The 256-colour palette's nearest entries keep brown brown.
    EXPECT_EQ(terminal_colour(6, ColourDepth::Xterm256), 130);
    // xterm's entries from 16 up are a colour cube and a grey ramp: 16 is the cube's black and 231
    // its white; 248 and 240 are the greys a8a8a8 and 585858, near aaaaaa and 555555.
    EXPECT_EQ(terminal_colour(0, ColourDepth::Xterm256), 16);
    EXPECT_EQ(terminal_colour(15, ColourDepth::Xterm256), 231);
    EXPECT_EQ(terminal_colour(7, ColourDepth::Xterm256), 248);
    EXPECT_EQ(terminal_colour(8, ColourDepth::Xterm256), 240);
}

TEST(AsciiGlyph, EveryByteHasAPrintableStandIn) {
    // An int counts here, as a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const AsciiGlyph g = ascii_glyph(static_cast<uint8_t>(b));
        EXPECT_GE(g.ascii, 0x20) << b;
        EXPECT_LT(g.ascii, 0x7F) << b;
    }
    EXPECT_EQ(ascii_glyph('A').ascii, 'A');
    EXPECT_EQ(ascii_glyph(0xC9).line, LineChar::ULCorner);  // double corner
    EXPECT_EQ(ascii_glyph(0xDA).line, LineChar::ULCorner);  // single corner
    EXPECT_EQ(ascii_glyph(0xCD).line, LineChar::HLine);
    EXPECT_EQ(ascii_glyph(0xBA).line, LineChar::VLine);
    EXPECT_EQ(ascii_glyph(0xDB).line, LineChar::Block);
    EXPECT_EQ(ascii_glyph(0x82).ascii, 'e');  // e acute
    EXPECT_EQ(ascii_glyph(0x00).ascii, ' ');
    EXPECT_EQ(ascii_glyph(0xFF).ascii, ' ');
}

}  // namespace
}  // namespace host
