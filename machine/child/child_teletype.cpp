// The child's video BIOS: text on the pages of video memory, the teletype
// and scrolling, in the text modes and (through child_pixels.cpp's glyphs)
// the graphics modes.
#include <algorithm>
#include <cstring>

#include "machine/child/child.h"
#include "machine/child/video_bios.h"
#include "machine/platform/bytes.h"

namespace pc {

using video_bios::graphics;

// A text cell of a page; past the end of video memory, round to its start
// as the adapter's memory repeats.
uint8_t* Child::text_cell(uint8_t page, uint8_t row, uint8_t column) {
    const uint32_t size = machine_.config().mono ? 0x1000 : 0x4000;
    const uint32_t offset = (static_cast<uint32_t>(page) * machine_.page_bytes() +
                             (static_cast<uint32_t>(row) * machine_.text_columns() + column) * 2) &
                            (size - 1);
    return memory_ + linear(machine_.video_segment(), 0) + offset;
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

}  // namespace pc
