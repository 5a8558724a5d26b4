#include "host/pixels/pixel_renderer.h"

#include <algorithm>
#include <cstring>

#include "host/common/cga_blocks.h"

namespace host::pixels {

const std::array<Rgb, 16> PALETTE = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

namespace {

constexpr uint8_t BLACK = 0, GREY = 7, WHITE = 15;

// How one attribute is drawn: the colours of set and clear glyph pixels,
// whether the glyph shows at all, and an underline row.
struct Look {
    uint8_t fg, bg;
    bool glyph;
    bool underline;
};

int text_columns(const pc::ScreenView& screen) {
    return !screen.mono && screen.columns == 40 ? 40 : COLUMNS;
}

Look colour_look(uint8_t attr, bool blink_enabled, bool blink_visible) {
    Look look{static_cast<uint8_t>(attr & 0x0F),
              static_cast<uint8_t>(blink_enabled ? (attr >> 4) & 0x07 : attr >> 4), true, false};
    if (blink_enabled && (attr & 0x80) && !blink_visible) look.glyph = false;
    return look;
}

// The monochrome display: black, normal (grey) and intense (white) only.
// Foreground 0 on background 7 is reverse video; foreground 1 (normal or
// intense) is underlined; 00h, 08h, 80h and 88h show nothing.
Look mono_look(uint8_t attr, bool blink_visible) {
    const uint8_t fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    const bool intense = (attr & 0x08) != 0;
    Look look{intense ? WHITE : GREY, BLACK, true, fg == 1};
    if (fg == 0 && bg == 7) {
        look = {BLACK, GREY, true, false};
    } else if (fg == 0) {
        look.glyph = false;
    }
    if ((attr & 0x80) && !blink_visible) {
        look.glyph = false;
        look.underline = false;
    }
    return look;
}

}  // namespace

void render_text_screen(const pc::ScreenView& screen, const Font& font, bool blink_visible,
                        Image& out) {
    const int h = font.height;
    out.width = COLUMNS * 8;
    out.height = ROWS * h;
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), BLACK);
    if (!screen.cells || (!screen.mono && !screen.lit) || h <= 0 ||
        font.rows.size() < static_cast<size_t>(256 * h))
        return;
    if (cga_graphics(screen)) {
        // A CGA graphics mode: its 320x200 or 640x200 pixels, each repeated
        // to fill the text area (2x2 or 1x2 at 640x400).
        int width = 0, height = 0;
        std::vector<uint8_t> picture;
        cga_pixels(screen, width, height, picture);
        for (int y = 0; y < out.height; ++y) {
            const uint8_t* from = picture.data() + static_cast<size_t>(y * height / out.height) *
                                                       static_cast<size_t>(width);
            uint8_t* to =
                out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width);
            for (int x = 0; x < out.width; ++x) to[x] = from[x * width / out.width];
        }
        return;
    }

    // The rendition of each of the 256 attributes, worked out once.
    Look looks[256];
    for (int a = 0; a < 256; ++a) {
        const uint8_t attr = static_cast<uint8_t>(a);
        looks[a] = screen.mono ? mono_look(attr, blink_visible)
                               : colour_look(attr, screen.blink, blink_visible);
    }
    // Each glyph row's 8 pixels go out as one 64-bit word: the row's bits
    // spread to a byte mask, then foreground and background through it.
    static const auto SPREAD = [] {
        std::array<uint64_t, 256> spread{};
        for (int bits = 0; bits < 256; ++bits)
            for (int x = 0; x < 8; ++x)
                if (bits & (0x80 >> x)) {
                    uint8_t bytes[8];
                    std::memcpy(bytes, &spread[static_cast<size_t>(bits)], 8);
                    bytes[x] = 0xFF;
                    std::memcpy(&spread[static_cast<size_t>(bits)], bytes, 8);
                }
        return spread;
    }();
    // In 40 columns each glyph pixel is two wide: a row's left and right
    // halves, each of its bits doubled.
    static const auto HALVES = [] {
        std::array<std::array<uint8_t, 2>, 256> halves{};
        for (int bits = 0; bits < 256; ++bits)
            for (int x = 0; x < 8; ++x)
                if (bits & (0x80 >> x))
                    halves[static_cast<size_t>(bits)][x / 4] |=
                        static_cast<uint8_t>(0xC0 >> ((x % 4) * 2));
        return halves;
    }();
    constexpr uint64_t ONES = 0x0101010101010101ull;
    const int underline_row = (13 * h) / 14;
    const size_t stride = static_cast<size_t>(out.width);
    const int columns = text_columns(screen);
    const int cell_width = out.width / columns;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < columns; ++column) {
            const uint8_t ch = screen.cells[2 * (row * columns + column)];
            const Look& look = looks[screen.cells[2 * (row * columns + column) + 1]];
            const uint8_t* glyph = font.rows.data() + static_cast<size_t>(ch) * h;
            const uint64_t fg = look.fg * ONES, bg = look.bg * ONES;
            uint8_t* cell = out.pixels.data() + static_cast<size_t>(row * h) * stride +
                            static_cast<size_t>(column * cell_width);
            for (int y = 0; y < h; ++y, cell += stride) {
                uint8_t bits = look.glyph ? glyph[y] : 0;
                if (look.underline && y == underline_row) bits = 0xFF;
                if (cell_width == 8) {
                    const uint64_t mask = SPREAD[bits];
                    const uint64_t eight = (fg & mask) | (bg & ~mask);
                    std::memcpy(cell, &eight, 8);
                    continue;
                }
                for (int half = 0; half < 2; ++half) {
                    const uint64_t mask = SPREAD[HALVES[bits][static_cast<size_t>(half)]];
                    const uint64_t eight = (fg & mask) | (bg & ~mask);
                    std::memcpy(cell + half * 8, &eight, 8);
                }
            }
        }
    }

    // The cursor: scan lines start..end of the cell (of the adapter's 8 or
    // 14 lines, scaled to the font's height), in the cell's foreground
    // colour; start line bit 5 hides it; start after end wraps round.
    if ((screen.cursor_start & 0x20) || screen.cursor_row >= ROWS ||
        screen.cursor_column >= columns)
        return;
    const int lines = screen.mono ? 14 : 8;
    const int start = std::min(screen.cursor_start & 0x1F, lines - 1);
    const int end = std::min(screen.cursor_end & 0x1F, lines - 1);
    const uint8_t attr = screen.cells[2 * (screen.cursor_row * columns + screen.cursor_column) + 1];
    const uint8_t colour = screen.mono ? (attr & 0x08 ? WHITE : GREY) : attr & 0x0F;
    uint8_t* cell = out.pixels.data() + static_cast<size_t>(screen.cursor_row * h) * stride +
                    static_cast<size_t>(screen.cursor_column * cell_width);
    auto fill = [&](int from_line, int to_line) {
        const int top = from_line * h / lines, bottom = (to_line + 1) * h / lines;
        for (int y = top; y < bottom; ++y)
            std::memset(cell + y * stride, colour, static_cast<size_t>(cell_width));
    };
    if (start <= end) {
        fill(start, end);
    } else {
        fill(0, end);
        fill(start, lines - 1);
    }
}

bool has_blinking_cell(const pc::ScreenView& screen) {
    if (!screen.cells || !screen.blink || (!screen.mono && !screen.lit)) return false;
    for (int i = 1; i < 2 * text_columns(screen) * ROWS; i += 2)
        if (screen.cells[i] & 0x80) return true;
    return false;
}

}  // namespace host::pixels
