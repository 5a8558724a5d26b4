/*
 * Turns the two bytes of a text cell into what a terminal can draw. An attribute byte goes through
 * one of three style functions to a CellStyle, whose adapter colours terminal_colour then converts
 * to the terminal's own numbers. The character byte goes through ascii_glyph, which pairs a plain
 * character with a line-drawing one. adapter_rgb is the common base: both the reverse-video choice
 * and the palette search measure its values. Nothing here keeps state, so calls may come in any
 * order.
 */
#include "host/terminal/screen_style.h"

#include <cstdlib>

namespace host {

CellStyle colour_style(uint8_t attribute, bool blink) {
    CellStyle s;
    s.fg = attribute & 0x0F;
    // Bit 7 is either blink or background brightness: 9Eh gives background 1 blinking with `blink`
    // set, and a steady background 9 without it.
    s.bg = blink ? (attribute >> 4) & 0x07 : (attribute >> 4) & 0x0F;
    s.blink = blink && (attribute & 0x80);
    return s;
}

// Colour bits count only as patterns here: background 7 with foreground 0 reverses, any other
// foreground 0 hides the cell, and foreground 1 underlines. So 09h is bold and underlined, 71h is
// underlined but not reversed, and 78h is reversed without bold.
CellStyle mono_style(uint8_t attribute) {
    CellStyle s;
    s.coloured = false;
    const uint8_t fg = attribute & 0x07, bg = (attribute >> 4) & 0x07;
    s.blink = (attribute & 0x80) != 0;
    if (bg == 7 && fg == 0) {
        s.reverse = true;  // 70h: dark on bright
    } else if (fg == 0) {
        s.invisible = true;  // 00h, 08h, 80h, 88h: nothing shows
        s.blink = false;
    } else {
        s.bold = (attribute & 0x08) != 0;
        s.underline = fg == 1;
    }
    return s;
}

namespace {

// Perceived lightness of an adapter colour, for choosing reverse video.
int lightness(uint8_t colour) {
    const uint32_t rgb = adapter_rgb(colour);
    // The weights add up to 100, so results run from 0 to 25500 and mean something only when
    // compared with each other.
    return 30 * static_cast<int>((rgb >> 16) & 0xFF) + 59 * static_cast<int>((rgb >> 8) & 0xFF) +
           11 * static_cast<int>(rgb & 0xFF);
}

}  // namespace

CellStyle colourless_style(uint8_t attribute, bool blink) {
    const CellStyle c = colour_style(attribute, blink);
    CellStyle s;
    s.coloured = false;
    s.blink = c.blink;
    // Compared after the blink bit is taken out: FFh is invisible when bit 7 is brightness (15 on
    // 15), but visible when it is blink (15 on 7).
    if (c.fg == c.bg) {
        s.invisible = true;
        s.blink = false;
        return s;
    }
    s.reverse = lightness(c.bg) > lightness(c.fg);
    // Bold follows the lighter of the two colours, which is the background once reversed. 1Fh
    // becomes bold, 70h plain reverse.
    s.bold = (s.reverse ? c.bg : c.fg) >= 8;
    return s;
}

uint32_t adapter_rgb(uint8_t colour) {
    colour &= 0x0F;
    // The rule below would give AAAA00; bright colour 14 does follow it, as FFFF55.
    if (colour == 6) return 0xAA5500;
    const uint32_t on = 0xAA, bright = (colour & 8) ? 0x55 : 0;
    const uint32_t r = ((colour & 4) ? on : 0) + bright;
    const uint32_t g = ((colour & 2) ? on : 0) + bright;
    const uint32_t b = ((colour & 1) ? on : 0) + bright;
    return (r << 16) | (g << 8) | b;
}

namespace {

// The nearest entry of the 256-colour palette: its 6x6x6 cube (levels 0,
// 95, 135, ... 255) or its grey ramp (8, 18, ... 238).
int nearest_256(uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    // The limits lie midway between neighbouring cube levels. 55h (85) gives level 1, value 95;
    // AAh (170) gives (170 - 35) / 40 = 3, value 175.
    auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    auto value = [](int l) { return l == 0 ? 0 : 55 + 40 * l; };
    auto distance = [&](int cr, int cg, int cb) {
        return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
    };
    const int lr = level(r), lg = level(g), lb = level(b);
    // The search starts from the cube at 16, since entries 0..15 are commonly redefined by the
    // user's colour scheme.
    int best = 16 + 36 * lr + 6 * lg + lb;
    int best_distance = distance(value(lr), value(lg), value(lb));
    for (int i = 0; i < 24; ++i) {
        const int v = 8 + 10 * i;
        // Strictly less, so the cube wins a tie. For 555555h the cube's 95 is 300 away and the
        // ramp's 88 only 27, so the result is 232 + 8 = 240.
        if (distance(v, v, v) < best_distance) {
            best_distance = distance(v, v, v);
            best = 232 + i;
        }
    }
    return best;
}

}  // namespace

// Colour 12 (bright red) becomes 1 at Ansi8, where its brightness is lost, 9 at Ansi16, and the
// packed value FF5555h rather than a palette index at Direct. With no colour the result is -1.
int terminal_colour(uint8_t colour, ColourDepth depth) {
    colour &= 0x0F;
    // The terminal's colours 0..7 are black, red, green, yellow, blue,
    // magenta, cyan, white: red and blue swap places against the adapter.
    const int ansi = ((colour & 1) ? 4 : 0) | (colour & 2) | ((colour & 4) ? 1 : 0);
    switch (depth) {
        case ColourDepth::None:
            return -1;
        case ColourDepth::Ansi8:
            return ansi;
        case ColourDepth::Ansi16:
            return ansi | (colour & 8);
        case ColourDepth::Xterm256:
            return nearest_256(adapter_rgb(colour));
        case ColourDepth::Direct:
            return static_cast<int>(adapter_rgb(colour));
    }
    return -1;
}

AsciiGlyph ascii_glyph(uint8_t byte) {
    using L = LineChar;
    if (byte >= 0x20 && byte < 0x7F) return {static_cast<char>(byte), L::None};
    // Box drawing B3h..DAh, single and double lines alike.
    struct Box {
        uint8_t byte;
        L line;
        char ascii;
    };
    // Indexed by byte - B3h, so it needs one entry for each code, in order and without gaps.
    static constexpr Box BOX[] = {
        {0xB3, L::VLine, '|'},    {0xB4, L::RTee, '+'},     {0xB5, L::RTee, '+'},
        {0xB6, L::RTee, '+'},     {0xB7, L::URCorner, '+'}, {0xB8, L::URCorner, '+'},
        {0xB9, L::RTee, '+'},     {0xBA, L::VLine, '|'},    {0xBB, L::URCorner, '+'},
        {0xBC, L::LRCorner, '+'}, {0xBD, L::LRCorner, '+'}, {0xBE, L::LRCorner, '+'},
        {0xBF, L::URCorner, '+'}, {0xC0, L::LLCorner, '+'}, {0xC1, L::BTee, '+'},
        {0xC2, L::TTee, '+'},     {0xC3, L::LTee, '+'},     {0xC4, L::HLine, '-'},
        {0xC5, L::Plus, '+'},     {0xC6, L::LTee, '+'},     {0xC7, L::LTee, '+'},
        {0xC8, L::LLCorner, '+'}, {0xC9, L::ULCorner, '+'}, {0xCA, L::BTee, '+'},
        {0xCB, L::TTee, '+'},     {0xCC, L::LTee, '+'},     {0xCD, L::HLine, '='},
        {0xCE, L::Plus, '+'},     {0xCF, L::BTee, '+'},     {0xD0, L::BTee, '+'},
        {0xD1, L::TTee, '+'},     {0xD2, L::TTee, '+'},     {0xD3, L::LLCorner, '+'},
        {0xD4, L::LLCorner, '+'}, {0xD5, L::ULCorner, '+'}, {0xD6, L::ULCorner, '+'},
        {0xD7, L::Plus, '+'},     {0xD8, L::Plus, '+'},     {0xD9, L::LRCorner, '+'},
        {0xDA, L::ULCorner, '+'},
    };
    if (byte >= 0xB3 && byte <= 0xDA) {
        const Box& b = BOX[byte - 0xB3];
        return {b.ascii, b.line};
    }
    // These bytes have a line character and must be matched before the tables below, which return
    // LineChar::None.
    switch (byte) {
        case 0xB0:
        case 0xB1:
        case 0xB2:
            return {'#', L::Board};
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
        case 0xFE:
        case 0x16:
            return {'#', L::Block};
        case 0x07:
        case 0xF9:
        case 0xFA:
            return {'.', L::Bullet};
        case 0xF8:
            return {'o', L::Degree};
        case 0xF1:
            return {'#', L::PlusMinus};
        case 0x04:
            return {'*', L::Diamond};
        case 0xF3:
            return {'<', L::LessEqual};
        case 0xF2:
            return {'>', L::GreaterEqual};
        case 0xE3:
            return {'p', L::Pi};
        case 0x9C:
            return {'L', L::Sterling};
        case 0x18:
        case 0x1E:
            return {'^', L::UArrow};
        case 0x19:
        case 0x1F:
            return {'v', L::DArrow};
        case 0x1B:
        case 0x11:
            return {'<', L::LArrow};
        case 0x1A:
        case 0x10:
            return {'>', L::RArrow};
        default:
            break;
    }
    // Letters with accents, Greek and the rest: the nearest ASCII.
    static constexpr char LOW[33] = " @@****.o0oofdd*><|!PS_|^v><L-^v";
    // Indexed by byte - 80h. The places for B0h..DFh are never read, as those bytes have returned
    // already, but they keep E0h onwards at the right index: E1h is entry 97, 'B'.
    static constexpr char HIGH[129] =
        "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>"
        "###|++++++|+++++"
        "+++++-++++++++=+"
        "+++++++++++#####"
        "aBGpSsutPTOd8fen"
        "=#><()/=o..Vn2# ";
    if (byte < 0x20) return {LOW[byte], L::None};
    if (byte == 0x7F) return {'^', L::None};
    return {HIGH[byte - 0x80], L::None};
}

}  // namespace host
