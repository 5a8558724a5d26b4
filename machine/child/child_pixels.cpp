// The child's video BIOS in the CGA graphics modes: text drawn from and
// read back against the ROM's 8x8 character set (and INT 1Fh's table), and
// pixels.
#include <algorithm>
#include <cstring>

#include "machine/child/child.h"
#include "machine/child/video_bios.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {

// Each bit of `bits` twice: a glyph row as 2-bit pixels of colour 3.
uint16_t doubled(uint8_t bits) {
    uint16_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (bits & (1 << i)) out = static_cast<uint16_t>(out | (3u << (i * 2)));
    return out;
}

}  // namespace

using video_bios::FONT_OFFSET;
using video_bios::graphics;

// The eight bytes of a glyph: 00h..7Fh from the ROM, 80h..FFh from the
// table at INT 1Fh's vector (blank where that points past the memory).
const uint8_t* Child::glyph(uint8_t ch) {
    static const uint8_t blank[8] = {};
    if (ch < 128) return memory_ + linear(ROM_SEGMENT, FONT_OFFSET) + ch * 8;
    const uint8_t* p = at(get16(memory_ + 0x1F * 4 + 2),
                          static_cast<uint16_t>(get16(memory_ + 0x1F * 4) + (ch - 128) * 8), 8);
    return p ? p : blank;
}

// The byte of CGA video memory holding scan line `line` (0..7) of text
// cell (row, column) in a graphics mode: two bytes a cell in 320x200, one in
// 640x200.
uint8_t* Child::graphics_byte(uint8_t row, uint8_t column, int line) {
    const int width = machine_.video_mode() == 0x06 ? 1 : 2;
    return memory_ + linear(COLOUR_SEGMENT, 0) + (line & 1) * 0x2000 + (row * 4 + line / 2) * 80 +
           column * width;
}

void Child::draw_glyph(uint8_t row, uint8_t column, uint8_t ch, uint8_t colour) {
    if (row >= TEXT_ROWS || column >= machine_.text_columns()) return;
    const uint8_t* rows = glyph(ch);
    const bool wide = machine_.video_mode() == 0x06;
    const bool xor_bits = (colour & 0x80) != 0;
    // The colour in every 2-bit pixel of a 320x200 row.
    const uint16_t fill = static_cast<uint16_t>((colour & 3) * 0x5555);
    for (int line = 0; line < 8; ++line) {
        uint8_t* p = graphics_byte(row, column, line);
        if (wide) {
            const uint8_t bits = (colour & 1) ? rows[line] : 0;
            p[0] = xor_bits ? static_cast<uint8_t>(p[0] ^ bits) : bits;
        } else {
            const uint16_t bits = static_cast<uint16_t>(doubled(rows[line]) & fill);
            const uint16_t was = static_cast<uint16_t>(p[0] << 8 | p[1]);
            const uint16_t now = xor_bits ? static_cast<uint16_t>(was ^ bits) : bits;
            p[0] = static_cast<uint8_t>(now >> 8);
            p[1] = static_cast<uint8_t>(now);
        }
    }
    screen_dirty_ = true;
}

// Function 08h in a graphics mode: the character whose glyph matches the
// cell's set pixels (any colour but the background), 0 when none does.
uint8_t Child::read_glyph(uint8_t row, uint8_t column) {
    if (row >= TEXT_ROWS || column >= machine_.text_columns()) return 0;
    const bool wide = machine_.video_mode() == 0x06;
    uint8_t cell[8];
    for (int line = 0; line < 8; ++line) {
        const uint8_t* p = graphics_byte(row, column, line);
        if (wide) {
            cell[line] = p[0];
        } else {
            const uint16_t pixels = static_cast<uint16_t>(p[0] << 8 | p[1]);
            uint8_t bits = 0;
            for (int i = 0; i < 8; ++i)
                if ((pixels >> (i * 2)) & 3) bits = static_cast<uint8_t>(bits | (1 << i));
            cell[line] = bits;
        }
    }
    for (int ch = 0; ch < 256; ++ch)
        if (std::memcmp(glyph(static_cast<uint8_t>(ch)), cell, 8) == 0)
            return static_cast<uint8_t>(ch);
    return 0;
}

// CGA graphics: two interleaved banks of 100 rows of 80 bytes; four pixels
// a byte in 320x200, eight in 640x200.
void Child::put_pixel(uint16_t x, uint16_t y, uint8_t colour) {
    const uint8_t mode = machine_.video_mode();
    if (!graphics(mode) || y >= 200) return;
    const bool wide = mode == 0x06;
    if (x >= (wide ? 640 : 320)) return;
    uint8_t* byte = memory_ + linear(COLOUR_SEGMENT, 0) + (y & 1) * 0x2000 + (y >> 1) * 80 +
                    (wide ? x / 8 : x / 4);
    const int shift = wide ? 7 - (x & 7) : (3 - (x & 3)) * 2;
    const uint8_t mask = static_cast<uint8_t>((wide ? 1 : 3) << shift);
    const uint8_t bits = static_cast<uint8_t>(((colour & (wide ? 1 : 3)) << shift) & mask);
    *byte = (colour & 0x80) ? static_cast<uint8_t>(*byte ^ bits)
                            : static_cast<uint8_t>((*byte & ~mask) | bits);
    screen_dirty_ = true;
}

uint8_t Child::get_pixel(uint16_t x, uint16_t y) {
    const uint8_t mode = machine_.video_mode();
    if (!graphics(mode) || y >= 200) return 0;
    const bool wide = mode == 0x06;
    if (x >= (wide ? 640 : 320)) return 0;
    const uint8_t byte = memory_[linear(COLOUR_SEGMENT, 0) + (y & 1) * 0x2000 + (y >> 1) * 80 +
                                 (wide ? x / 8 : x / 4)];
    const int shift = wide ? 7 - (x & 7) : (3 - (x & 3)) * 2;
    return static_cast<uint8_t>((byte >> shift) & (wide ? 1 : 3));
}

}  // namespace pc
