// What the video BIOS's parts share: where the ROM keeps its 8x8
// character set, and which modes are the CGA's graphics modes.
#pragma once

#include <cstdint>

namespace pc::video_bios {

// Where the ROM keeps glyphs 00h..7Fh, and (in this ROM) 80h..FFh, the
// table INT 1Fh's vector points at until a program sets its own.
constexpr uint16_t FONT_OFFSET = 0xFA6E;
constexpr uint16_t UPPER_FONT_OFFSET = FONT_OFFSET - 128 * 8;

inline bool graphics(uint8_t mode) {
    return mode >= 0x04 && mode <= 0x06;
}

}  // namespace pc::video_bios
