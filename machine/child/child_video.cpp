// The child's video BIOS (INT 10h) on the colour adapter as IBM's BIOS
// drives it: modes, the cursor and pages here, text and scrolling in
// child_teletype.cpp, text in the graphics modes and pixels in
// child_pixels.cpp; the screen the front end shows while the child runs.
// The adapter's registers and the BIOS data area's video fields are the
// machine's (firmware.cpp).
#include <algorithm>
#include <cstring>

#include "machine/child/child.h"
#include "machine/child/rom_font.h"
#include "machine/child/video_bios.h"
#include "machine/platform/bytes.h"

namespace pc {

using video_bios::FONT_OFFSET;
using video_bios::graphics;
using video_bios::UPPER_FONT_OFFSET;

// Runs at the end of install_vectors(), after the loop there has pointed all 256 vectors at ROM
// stubs: entry 1Fh is a pointer to data, not to a handler, so it has to be written over its stub
// address.
void Child::install_video_rom() {
    uint8_t* rom = memory_ + linear(ROM_SEGMENT, 0);
    // The font is 256 glyphs of 8 bytes. Characters 00h-7Fh go to one ROM offset and 80h-FFh to
    // another, 1024 bytes each; vector 1Fh points at the second half.
    std::memcpy(rom + FONT_OFFSET, ROM_FONT_8X8, 128 * 8);
    std::memcpy(rom + UPPER_FONT_OFFSET, ROM_FONT_8X8 + 128 * 8, 128 * 8);
    put16(memory_ + 0x1F * 4, UPPER_FONT_OFFSET);
    put16(memory_ + 0x1F * 4 + 2, ROM_SEGMENT);
}

// However many writes set the flag between two looks at the clock, the console is redrawn once.
// loop() calls this a last time after the child ends, so its final output is shown.
void Child::refresh() {
    if (!screen_dirty_) return;
    screen_dirty_ = false;
    machine_.console().refresh(machine_.screen());
}

void Child::int10() {
    auto& r = regs_;
    const uint8_t* bda = memory_ + 0x400;
    switch (r.ah()) {
        case 0x00:
            machine_.int10_set_mode(r.al());
            // loop() sets the flag itself only when the CPU reports a video write, so a change
            // made by a service has to set it here.
            screen_dirty_ = true;
            return;
        case 0x01:
            machine_.int10_set_cursor_shape(r.ch(), r.cl());
            return;
        case 0x02:
            machine_.int10_set_cursor_position(r.bh(), r.dh(), r.dl());
            return;
        case 0x03: {
            uint8_t row, column;
            machine_.cursor_of(r.bh(), row, column);
            trace_.line("int10 03 -> row=%u col=%u", row, column);
            r.dh() = row;
            r.dl() = column;
            // The position is the one kept for page BH, but the shape comes from a single pair of
            // bytes whatever the page.
            r.ch() = bda[bios_data::CURSOR_START];
            r.cl() = bda[bios_data::CURSOR_END];
            return;
        }
        case 0x04:
            // The light pen: never triggered.
            r.ah() = 0;
            trace_.line("int10 04 -> none");
            return;
        case 0x05:
            trace_.line("int10 05 page=%u", r.al());
            machine_.apply_active_page(r.al());
            screen_dirty_ = true;
            return;
        case 0x06:
        case 0x07:
            trace_.line("int10 %02x lines=%u attr=%02x from=%u,%u to=%u,%u", r.ah(), r.al(), r.bh(),
                        r.ch(), r.cl(), r.dh(), r.dl());
            // AL = 0 clears the whole window, as scroll() turns 0 lines into the window's height.
            scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            return;
        case 0x08: {
            uint8_t row, column;
            machine_.cursor_of(r.bh(), row, column);
            if (graphics(machine_.video_mode())) {
                r.al() = read_glyph(row, column);
                r.ah() = 0;
            } else {
                // BH is not checked: text_cell() wraps the offset, so any page stays within video
                // memory.
                const uint8_t* cell = text_cell(r.bh(), row, column);
                r.al() = cell[0];
                r.ah() = cell[1];
            }
            trace_.line("int10 08 -> char=%02x attr=%02x", r.al(), r.ah());
            return;
        }
        case 0x09:
        case 0x0A:
            trace_.line("int10 %02x char=%02x attr=%02x count=%u", r.ah(), r.al(), r.bl(), r.cx());
            // In text modes 0Ah leaves the attribute bytes alone; in graphics modes both functions
            // draw in BL.
            write_characters(r.bh(), r.al(), r.bl(), r.cx(), r.ah() == 0x09);
            return;
        case 0x0B:
            if (r.bh() == 0) {
                machine_.int10_set_palette(0, r.bl());
            } else {
                trace_.line("int10 0b palette=%u", r.bl());
                const uint8_t select = machine_.screen().colour_select;
                // Only bit 5 changes, taken from bit 0 of BL: with 0Fh selected, BL = 1 gives 2Fh
                // and BL = 0 gives 0Fh again.
                machine_.apply_colour_select(
                    static_cast<uint8_t>((select & ~0x20) | ((r.bl() & 1) ? 0x20 : 0)));
                memory_[0x400 + bios_data::PALETTE] = machine_.screen().colour_select;
            }
            screen_dirty_ = true;
            return;
        case 0x0C:
            put_pixel(r.cx(), r.dx(), r.al());  // not logged: a picture is thousands of them
            return;
        case 0x0D:
            r.al() = get_pixel(r.cx(), r.dx());
            return;
        case 0x0E:
            teletype(r.al(), r.bl());
            return;
        case 0x0F:
            r.al() = bda[bios_data::VIDEO_MODE];
            r.ah() = static_cast<uint8_t>(get16(bda + bios_data::COLUMNS));
            r.bh() = bda[bios_data::ACTIVE_PAGE];
            trace_.line("int10 0f -> mode=%02x", r.al());
            return;
    }
    // Reached only by functions without a case, since each case returns.
    bios_lacks(0x10, r.ah());
}

}  // namespace pc
