// The child's video BIOS (INT 10h) on the colour adapter as IBM's BIOS
// drives it: text in 40 or 80 columns on pages of video memory, text drawn
// from the ROM's 8x8 character set in the CGA graphics modes, pixels, and
// the screen the front end shows while the child runs. The adapter's
// registers and the BIOS data area's video fields are the machine's
// (firmware.cpp).
#include <algorithm>
#include <cstring>

#include "machine/bytes.h"
#include "machine/child/child.h"
#include "machine/child/rom_font.h"

namespace pc {

namespace {

// Where the ROM keeps glyphs 00h..7Fh, and (in this ROM) 80h..FFh, the
// table INT 1Fh's vector points at until a program sets its own.
constexpr uint16_t FONT_OFFSET = 0xFA6E;
constexpr uint16_t UPPER_FONT_OFFSET = FONT_OFFSET - 128 * 8;

bool graphics(uint8_t mode) {
    return mode >= 0x04 && mode <= 0x06;
}

// Each bit of `bits` twice: a glyph row as 2-bit pixels of colour 3.
uint16_t doubled(uint8_t bits) {
    uint16_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (bits & (1 << i)) out = static_cast<uint16_t>(out | (3u << (i * 2)));
    return out;
}

}  // namespace

void Child::install_video_rom() {
    uint8_t* rom = memory_ + linear(ROM_SEGMENT, 0);
    std::memcpy(rom + FONT_OFFSET, ROM_FONT_8X8, 128 * 8);
    std::memcpy(rom + UPPER_FONT_OFFSET, ROM_FONT_8X8 + 128 * 8, 128 * 8);
    put16(memory_ + 0x1F * 4, UPPER_FONT_OFFSET);
    put16(memory_ + 0x1F * 4 + 2, ROM_SEGMENT);
}

void Child::refresh() {
    if (!screen_dirty_) return;
    screen_dirty_ = false;
    machine_.console().refresh(machine_.screen());
}

// A text cell of a page; past the end of video memory, round to its start
// as the adapter's memory repeats.
uint8_t* Child::text_cell(uint8_t page, uint8_t row, uint8_t column) {
    const uint32_t size = machine_.config().mono ? 0x1000 : 0x4000;
    const uint32_t offset = (static_cast<uint32_t>(page) * machine_.page_bytes() +
                             (static_cast<uint32_t>(row) * machine_.text_columns() + column) * 2) &
                            (size - 1);
    return memory_ + linear(machine_.video_segment(), 0) + offset;
}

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

// Functions 06h and 07h on the active page; in a graphics mode the text
// rows' pixels move, and the rows left are filled with `attr` as a byte.
void Child::scroll(bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right) {
    const uint8_t columns = machine_.text_columns();
    bottom = std::min<uint8_t>(bottom, TEXT_ROWS - 1);
    right = std::min<uint8_t>(right, static_cast<uint8_t>(columns - 1));
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
    const bool pixels = graphics(machine_.video_mode());
    const int cell_bytes = machine_.video_mode() == 0x06 ? 1 : 2;
    const uint8_t page = machine_.active_page();
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + lines : row - lines;
        const bool moved = up ? from <= bottom : from >= top;
        if (pixels) {
            const size_t width = static_cast<size_t>(right - left + 1) * cell_bytes;
            for (int line = 0; line < 8; ++line) {
                uint8_t* dst = graphics_byte(static_cast<uint8_t>(row), left, line);
                if (moved) {
                    std::memmove(dst, graphics_byte(static_cast<uint8_t>(from), left, line), width);
                } else {
                    std::memset(dst, attr, width);
                }
            }
            continue;
        }
        uint8_t* dst = text_cell(page, static_cast<uint8_t>(row), left);
        const size_t width = static_cast<size_t>(right - left + 1) * 2;
        if (moved) {
            std::memmove(dst, text_cell(page, static_cast<uint8_t>(from), left), width);
        } else {
            for (size_t c = 0; c < width; c += 2) {
                dst[c] = ' ';
                dst[c + 1] = attr;
            }
        }
    }
    screen_dirty_ = true;
}

// Function 0Eh: on the active page, in a graphics mode in the colour
// `colour`.
void Child::teletype(uint8_t ch, uint8_t colour) {
    const uint8_t page = machine_.active_page();
    const uint8_t columns = machine_.text_columns();
    uint8_t row, column;
    machine_.cursor_of(page, row, column);
    row = std::min<uint8_t>(row, TEXT_ROWS - 1);
    column = std::min<uint8_t>(column, static_cast<uint8_t>(columns - 1));
    switch (ch) {
        case 0x07:
            beep();
            return;
        case 0x08:
            if (column) --column;
            break;
        case 0x0A:
            ++row;
            break;
        case 0x0D:
            column = 0;
            break;
        default:
            if (graphics(machine_.video_mode())) {
                draw_glyph(row, column, ch, colour);
            } else {
                text_cell(page, row, column)[0] = ch;
            }
            if (++column >= columns) {
                column = 0;
                ++row;
            }
    }
    if (row >= TEXT_ROWS) {
        // A new line at the bottom in the attribute of the cell there.
        const uint8_t attr =
            graphics(machine_.video_mode()) ? 0 : text_cell(page, TEXT_ROWS - 1, 0)[1];
        scroll(true, 1, attr, 0, 0, TEXT_ROWS - 1, static_cast<uint8_t>(columns - 1));
        row = TEXT_ROWS - 1;
    }
    machine_.move_cursor(page, row, column);
    screen_dirty_ = true;
}

// Functions 09h and 0Ah: `count` characters from the page's cursor on, the
// cursor left where it is; in a graphics mode the attribute is the colour.
void Child::write_characters(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count,
                             bool with_attr) {
    const uint8_t columns = machine_.text_columns();
    uint8_t row, column;
    machine_.cursor_of(page, row, column);
    if (graphics(machine_.video_mode())) {
        for (uint16_t i = 0; i < count && row < TEXT_ROWS; ++i) {
            draw_glyph(row, column, ch, attr);
            if (++column >= columns) {
                column = 0;
                ++row;
            }
        }
        return;
    }
    if (row >= TEXT_ROWS || column >= columns) return;
    int cell = row * columns + column;
    for (uint16_t i = 0; i < count && cell < columns * TEXT_ROWS; ++i, ++cell) {
        uint8_t* p = text_cell(page, static_cast<uint8_t>(cell / columns),
                               static_cast<uint8_t>(cell % columns));
        p[0] = ch;
        if (with_attr) p[1] = attr;
    }
    screen_dirty_ = true;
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

void Child::int10() {
    auto& r = regs_;
    const uint8_t* bda = memory_ + 0x400;
    switch (r.ah()) {
        case 0x00:
            machine_.int10_set_mode(r.al());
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
            scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            return;
        case 0x08: {
            uint8_t row, column;
            machine_.cursor_of(r.bh(), row, column);
            if (graphics(machine_.video_mode())) {
                r.al() = read_glyph(row, column);
                r.ah() = 0;
            } else {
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
            write_characters(r.bh(), r.al(), r.bl(), r.cx(), r.ah() == 0x09);
            return;
        case 0x0B:
            if (r.bh() == 0) {
                machine_.int10_set_palette(0, r.bl());
            } else {
                trace_.line("int10 0b palette=%u", r.bl());
                const uint8_t select = machine_.screen().colour_select;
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
    char text[80];
    std::snprintf(text, sizeof text, "INT 10h function %02Xh, which this PC's BIOS lacks", r.ah());
    trace_.line("int10 %02x -> unknown", r.ah());
    stop(request_.path + " called " + text);
}

}  // namespace pc
