// How a text-mode cell looks on a terminal: the adapter's attribute byte as
// colours or as the monochrome display's renditions, and the nearest
// ASCII or line-drawing character where the terminal cannot show the glyph.
#pragma once

#include <cstdint>

namespace host {

// How the terminal shows colour.
enum class ColourDepth {
    None,      // no colour (NO_COLOR, or a terminal without colours)
    Ansi8,     // 8 colours; bright foregrounds as bold
    Ansi16,    // 16 colours
    Xterm256,  // the 256-colour palette: its nearest entries to the adapter's
    Direct,    // 24-bit colour: the adapter's own palette
};

struct CellStyle {
    uint8_t fg = 7, bg = 0;  // adapter colours 0..15 (bit 0 blue, 1 green, 2 red, 3 bright)
    bool bold = false, underline = false, reverse = false, blink = false;
    bool invisible = false;  // drawn as a blank
    bool coloured = true;    // false: the terminal's own colours, with renditions only
    bool operator==(const CellStyle&) const = default;
};

// The attribute byte as the colour adapter shows it; `blink` is the mode
// register's blink enable (else bit 7 brightens the background).
CellStyle colour_style(uint8_t attribute, bool blink);
// The attribute byte as the monochrome display shows it: normal, bright,
// underline, reverse, invisible, each maybe blinking.
CellStyle mono_style(uint8_t attribute);
// A colour attribute on a terminal without colour: bright as bold, a
// background lighter than the foreground as reverse.
CellStyle colourless_style(uint8_t attribute, bool blink);

// The adapter's palette as 0xRRGGBB (colour 6 is brown, 55h green).
uint32_t adapter_rgb(uint8_t colour);
// The terminal colour number of an adapter colour at a depth.
int terminal_colour(uint8_t colour, ColourDepth depth);

// Line-drawing characters a terminal without Unicode still has.
enum class LineChar : uint8_t {
    None,
    HLine,
    VLine,
    ULCorner,
    URCorner,
    LLCorner,
    LRCorner,
    LTee,
    RTee,
    TTee,
    BTee,
    Plus,
    Block,
    Board,
    Bullet,
    Degree,
    PlusMinus,
    Diamond,
    LessEqual,
    GreaterEqual,
    Pi,
    Sterling,
    UArrow,
    DArrow,
    LArrow,
    RArrow,
};
struct AsciiGlyph {
    char ascii;  // used when `line` is None, or the terminal has no such line character
    LineChar line;
};
// The nearest ASCII or line-drawing character of a code page 437 byte.
AsciiGlyph ascii_glyph(uint8_t byte);

}  // namespace host
