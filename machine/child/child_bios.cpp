// The child's BIOS: video (INT 10h), the clock (INT 08h, 1Ah) and the screen
// the front end shows while the child runs; the keyboard's part is in
// child_keyboard.cpp.
#include <cstring>

#include "machine/bytes.h"
#include "machine/child/child.h"

namespace pc {

namespace {
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
}

uint8_t* Child::text_cell(uint8_t row, uint8_t column) {
    return memory_ + linear(machine_.video_segment(), 0) + row * TEXT_ROW_BYTES + column * 2;
}

void Child::refresh() {
    if (!screen_dirty_) return;
    screen_dirty_ = false;
    machine_.console().refresh(machine_.screen());
}

void Child::scroll(bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right) {
    bottom = std::min<uint8_t>(bottom, TEXT_ROWS - 1);
    right = std::min<uint8_t>(right, TEXT_COLUMNS - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = static_cast<uint8_t>(height);
    const size_t width = static_cast<size_t>(right - left + 1) * 2;
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + lines : row - lines;
        uint8_t* dst = text_cell(static_cast<uint8_t>(row), left);
        if (up ? from <= bottom : from >= top) {
            std::memmove(dst, text_cell(static_cast<uint8_t>(from), left), width);
        } else {
            for (size_t c = 0; c < width; c += 2) {
                dst[c] = ' ';
                dst[c + 1] = attr;
            }
        }
    }
    screen_dirty_ = true;
}

void Child::teletype(uint8_t ch) {
    const ScreenView view = machine_.screen();
    uint8_t row = view.cursor_row, column = view.cursor_column;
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
            if (machine_.video_mode() <= 0x03 || machine_.video_mode() == 0x07) {
                text_cell(row, column)[0] = ch;
            }
            if (++column >= TEXT_COLUMNS) {
                column = 0;
                ++row;
            }
    }
    if (row >= TEXT_ROWS) {
        const uint8_t attr = text_cell(TEXT_ROWS - 1, 0)[1];
        scroll(true, 1, attr, 0, 0, TEXT_ROWS - 1, TEXT_COLUMNS - 1);
        row = TEXT_ROWS - 1;
    }
    machine_.move_cursor(row, column);
    screen_dirty_ = true;
}

// CGA graphics: two interleaved banks of 100 rows of 80 bytes; four pixels
// a byte in 320x200, eight in 640x200.
void Child::put_pixel(uint16_t x, uint16_t y, uint8_t colour) {
    const uint8_t mode = machine_.video_mode();
    if (mode < 0x04 || mode > 0x06 || y >= 200) return;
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
    if (mode < 0x04 || mode > 0x06 || y >= 200) return 0;
    const bool wide = mode == 0x06;
    if (x >= (wide ? 640 : 320)) return 0;
    const uint8_t byte = memory_[linear(COLOUR_SEGMENT, 0) + (y & 1) * 0x2000 + (y >> 1) * 80 +
                                 (wide ? x / 8 : x / 4)];
    const int shift = wide ? 7 - (x & 7) : (3 - (x & 3)) * 2;
    return static_cast<uint8_t>((byte >> shift) & (wide ? 1 : 3));
}

void Child::int10() {
    auto& r = regs_;
    const ScreenView view = machine_.screen();
    uint8_t* bda = memory_ + 0x400;
    switch (r.ah()) {
        case 0x00:
            machine_.int10_set_mode(r.al());
            bda[0x49] = machine_.video_mode();
            bda[0x65] = machine_.mode_control();
            put16(bda + 0x4A,
                  (r.al() & 0x7F) <= 1 || (r.al() & 0x7F) == 4 || (r.al() & 0x7F) == 5 ? 40 : 80);
            screen_dirty_ = true;
            return;
        case 0x01:
            machine_.int10_set_cursor_shape(r.ch(), r.cl());
            bda[0x60] = r.cl();
            bda[0x61] = r.ch();
            return;
        case 0x02:
            machine_.int10_set_cursor_position(r.bh(), std::min<uint8_t>(r.dh(), TEXT_ROWS - 1),
                                               std::min<uint8_t>(r.dl(), TEXT_COLUMNS - 1));
            bda[0x50] = r.dl();
            bda[0x51] = r.dh();
            return;
        case 0x03:
            trace_.line("int10 03 -> row=%u col=%u", view.cursor_row, view.cursor_column);
            r.dh() = view.cursor_row;
            r.dl() = view.cursor_column;
            r.ch() = view.cursor_start;
            r.cl() = view.cursor_end;
            return;
        case 0x05:
            trace_.line("int10 05 page=%u", r.al());
            return;
        case 0x06:
        case 0x07:
            trace_.line("int10 %02x lines=%u attr=%02x from=%u,%u to=%u,%u", r.ah(), r.al(), r.bh(),
                        r.ch(), r.cl(), r.dh(), r.dl());
            scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
            return;
        case 0x08: {
            const uint8_t* cell = text_cell(view.cursor_row, view.cursor_column);
            r.al() = cell[0];
            r.ah() = cell[1];
            trace_.line("int10 08 -> char=%02x attr=%02x", r.al(), r.ah());
            return;
        }
        case 0x09:
        case 0x0A: {
            trace_.line("int10 %02x char=%02x attr=%02x count=%u", r.ah(), r.al(), r.bl(), r.cx());
            if (machine_.video_mode() >= 0x04 && machine_.video_mode() <= 0x06) return;
            int cell = view.cursor_row * TEXT_COLUMNS + view.cursor_column;
            for (uint16_t i = 0; i < r.cx() && cell < TEXT_CELLS; ++i, ++cell) {
                uint8_t* p = memory_ + linear(machine_.video_segment(), 0) + cell * 2;
                p[0] = r.al();
                if (r.ah() == 0x09) p[1] = r.bl();
            }
            screen_dirty_ = true;
            return;
        }
        case 0x0B:
            if (r.bh() == 0) {
                machine_.int10_set_palette(0, r.bl());
                if (machine_.video_mode() >= 0x04 && machine_.video_mode() <= 0x05)
                    machine_.apply_colour_select(
                        static_cast<uint8_t>((view.colour_select & 0xF0) | (r.bl() & 0x0F)));
            } else {
                trace_.line("int10 0b palette=%u", r.bl());
                machine_.apply_colour_select(
                    static_cast<uint8_t>((view.colour_select & ~0x20) | ((r.bl() & 1) ? 0x20 : 0)));
            }
            bda[0x66] = machine_.screen().colour_select;
            return;
        case 0x0C:
            put_pixel(r.cx(), r.dx(), r.al());  // not logged: a picture is thousands of them
            return;
        case 0x0D:
            r.al() = get_pixel(r.cx(), r.dx());
            return;
        case 0x0E:
            teletype(r.al());
            return;
        case 0x0F:
            r.al() = machine_.video_mode();
            r.ah() = static_cast<uint8_t>(get16(bda + 0x4A));
            r.bh() = 0;
            trace_.line("int10 0f -> mode=%02x", r.al());
            return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT 10h function %02Xh, which this PC's BIOS lacks", r.ah());
    trace_.line("int10 %02x -> unknown", r.ah());
    stop(request_.path + " called " + text);
}

bool Child::take_end_key(const KeyPress& key) {
    if (key.ascii != END_CHILD_KEY_ASCII) return false;
    stop(request_.path + " was ended with Ctrl-]");
    return true;
}

void Child::timer_tick() {
    uint8_t* bda = memory_ + 0x400;
    uint32_t ticks = get32(bda + 0x6C) + 1;
    if (ticks >= TICKS_PER_DAY) {
        ticks = 0;
        bda[0x70] = 1;
    }
    put32(bda + 0x6C, ticks);
    const uint32_t vector = get32(memory_ + 0x1C * 4);
    if (vector != ((static_cast<uint32_t>(ROM_SEGMENT) << 16) | (0x1C * 8))) dispatch(0x1C);
}

void Child::int1a() {
    auto& r = regs_;
    uint8_t* bda = memory_ + 0x400;
    switch (r.ah()) {
        case 0x00: {
            const uint32_t ticks = get32(bda + 0x6C);
            r.cx() = static_cast<uint16_t>(ticks >> 16);
            r.dx() = static_cast<uint16_t>(ticks);
            r.al() = bda[0x70];
            bda[0x70] = 0;
            trace_.line("int1a 00 -> %08x", ticks);
            return;
        }
        case 0x01:
            put32(bda + 0x6C, (static_cast<uint32_t>(r.cx()) << 16) | r.dx());
            trace_.line("int1a 01 ticks=%04x%04x", r.cx(), r.dx());
            return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT 1Ah function %02Xh, which this PC's BIOS lacks", r.ah());
    trace_.line("int1a %02x -> unknown", r.ah());
    stop(request_.path + " called " + text);
}

}  // namespace pc
