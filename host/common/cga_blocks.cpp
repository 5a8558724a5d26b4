#include "host/common/cga_blocks.h"

#include "machine/platform/platform.h"

namespace host {

namespace {

// The text colour (IRGB) of CGA pixel value 0..3 in a 320x200 mode.
uint8_t colour_of(const pc::ScreenView& v, unsigned pixel) {
    const uint8_t select = v.colour_select;
    if (v.mode == 0x06) return pixel ? static_cast<uint8_t>(select & 0x0F) : 0;
    if (pixel == 0) return select & 0x0F;
    // Palette 0 green, red, brown; palette 1 (and mode 05h) cyan, magenta
    // or red, light grey; bit 4 of the colour select brightens them.
    static const uint8_t palettes[3][3] = {{2, 4, 6}, {3, 5, 7}, {3, 4, 7}};
    const int palette = v.mode == 0x05 ? 2 : (select & 0x20) ? 1 : 0;
    return static_cast<uint8_t>(palettes[palette][pixel - 1] | ((select & 0x10) ? 8 : 0));
}

unsigned pixel_at(const pc::ScreenView& v, int x, int y) {
    const uint8_t* bank = v.cells + (y & 1) * 0x2000 + (y >> 1) * 80;
    if (v.mode == 0x06) return (bank[x / 8] >> (7 - (x & 7))) & 1;
    return (bank[x / 4] >> ((3 - (x & 3)) * 2)) & 3;
}

// The colour of a block of pixels: its most frequent one other than the
// background, so that thin lines stay visible; the background when it has
// no other.
uint8_t block_colour(const pc::ScreenView& v, int x0, int y0, int width) {
    int count[4] = {};
    for (int y = y0; y < y0 + 4 && y < 200; ++y)
        for (int x = x0; x < x0 + width; ++x) ++count[pixel_at(v, x, y)];
    unsigned best = 0;
    for (unsigned p = 1; p < 4; ++p)
        if (count[p] > 0 && (best == 0 || count[p] > count[best])) best = p;
    return colour_of(v, best);
}

}  // namespace

bool cga_graphics(const pc::ScreenView& view) {
    return pc::shown_bytes(view) == pc::CGA_GRAPHICS_BYTES;
}

bool text_40_columns(const pc::ScreenView& view) {
    return !view.mono && view.columns == 40 && !cga_graphics(view);
}

void text_40_as_80(const pc::ScreenView& view, uint8_t out[4000]) {
    for (int cell = 0; cell < pc::TEXT_CELLS / 2; ++cell) {
        const uint8_t* from = view.cells + cell * 2;
        uint8_t* to = out + cell * 4;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = ' ';
        to[3] = from[1];
    }
}

void cga_pixels(const pc::ScreenView& view, int& width, int& height, std::vector<uint8_t>& pixels) {
    width = view.mode == 0x06 ? 640 : 320;
    height = 200;
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = colour_of(view, pixel_at(view, x, y));
}

void cga_as_blocks(const pc::ScreenView& view, uint8_t out[4000]) {
    const int width = view.mode == 0x06 ? 8 : 4;
    for (int row = 0; row < pc::TEXT_ROWS; ++row) {
        for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
            const int x = column * width, y = row * 8;
            const uint8_t top = block_colour(view, x, y, width);
            const uint8_t bottom = block_colour(view, x, y + 4, width);
            uint8_t* cell = out + row * pc::TEXT_ROW_BYTES + column * 2;
            cell[0] = 0xDF;
            cell[1] = static_cast<uint8_t>((bottom & 7) << 4 | top | (bottom & 8 ? 0x80 : 0));
        }
    }
}

}  // namespace host
