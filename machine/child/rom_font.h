// The 8x8 character set of the child's ROM, as the colour adapter's BIOS
// draws text in the graphics modes: 256 glyphs in code page 437 order, eight
// rows each, bit 7 the leftmost pixel. The ROM holds glyphs 00h..7Fh at
// F000:FA6Eh; 80h..FFh are found through the vector of INT 1Fh.
#pragma once

#include <cstdint>

namespace pc {

extern const uint8_t ROM_FONT_8X8[256 * 8];

}  // namespace pc
