// CGA graphics as half blocks for the terminal.
#include "host/common/cga_blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

// Stands for 16 KiB of CGA memory with a view onto it. view.cells points into this object's own
// pixels, so the view of a copied Picture would still point at the first one's memory.
struct Picture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(0x4000, 0);
    pc::ScreenView view;
    explicit Picture(uint8_t mode, uint8_t select) {
        view.cells = pixels.data();
        view.mode = mode;
        view.colour_select = select;
    }
    // A 320x200 pixel (x, y) = value.
    void set(int x, int y, unsigned value) {
        // Even rows lie in the first 0x2000 bytes and odd rows in the second, 80 bytes a row, four
        // 2-bit pixels a byte with the leftmost in the top bits. Pixel (5, 6) is in byte 3 * 80 +
        // 1 = 241, shifted by 4. The value is ORed in, so bits already set stay set.
        uint8_t& b = pixels[(y & 1) * 0x2000 + (y >> 1) * 80 + x / 4];
        b = static_cast<uint8_t>(b | value << ((3 - (x & 3)) * 2));
    }
};

TEST(CgaBlocks, ThinLinesKeepTheirColourOnTheBackground) {
    struct Case {
        uint8_t select;  // port 3D9h
        unsigned pixel;  // value of the one pixel set at (5, 6): cell 1, lower half
        uint8_t attr;    // the cell's attribute
    } cases[] = {
        {0x30, 3, 0xF1},  // palette 1 bright: white below, blue background above
        {0x20, 1, 0x30},  // palette 1: cyan below, black above
        {0x00, 2, 0x40},  // palette 0: red
        {0x10, 3, 0xE0},  // palette 0 bright: yellow (bright brown)
    };
    for (const Case& c : cases) {
        // The 0x30 case also gets bit 0, which makes its background blue (1); the others keep
        // black (0).
        Picture p(0x04, static_cast<uint8_t>(c.select | (c.select == 0x30 ? 1 : 0)));
        p.set(5, 6, c.pixel);
        uint8_t out[4000];
        cga_as_blocks(p.view, out);
        // 0xDF is the upper half block: the foreground paints the upper half, the background the
        // lower. In 0xF1 white (15) is therefore below and blue (1) above.
        EXPECT_EQ(out[2], 0xDF);
        EXPECT_EQ(out[3], c.attr) << std::hex << int(c.select) << " " << c.pixel;
        EXPECT_EQ(out[1], static_cast<uint8_t>((p.view.colour_select & 7) << 4 |
                                               (p.view.colour_select & 0x0F)))
            << "a cell of background only";
    }
}

TEST(CgaBlocks, PixelsInTheTextColours) {
    Picture p(0x04, 0x20);  // palette 1
    p.set(0, 0, 1);
    p.set(319, 199, 3);
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    cga_pixels(p.view, width, height, pixels);
    ASSERT_EQ(width, 320);
    ASSERT_EQ(height, 200);
    EXPECT_EQ(pixels[0], 3) << "cyan";
    EXPECT_EQ(pixels[1], 0) << "the background";
    EXPECT_EQ(pixels[199 * 320 + 319], 7) << "light grey, in the odd bank";
    Picture wide(0x06, 0x0F);
    // In mode 6 a byte holds eight 1-bit pixels, so the lowest bit of a row's byte 79 is pixel 79
    // * 8 + 7 = 639.
    wide.pixels[0x2000 + 79] = 0x01;  // row 1, the last pixel
    cga_pixels(wide.view, width, height, pixels);
    ASSERT_EQ(width, 640);
    EXPECT_EQ(pixels[640 + 639], 15);
    EXPECT_EQ(pixels[640 + 638], 0);
}

TEST(CgaBlocks, FortyColumnTextIsDoubledIntoEightyColumns) {
    std::vector<uint8_t> cells(4000, 0);
    for (int i = 0; i < 1000; ++i) {
        cells[static_cast<size_t>(i * 2)] = static_cast<uint8_t>('A' + i % 26);
        // The attribute wraps at 256: the last cell, 999, holds 'L' with 0xE7.
        cells[static_cast<size_t>(i * 2 + 1)] = static_cast<uint8_t>(i);
    }
    pc::ScreenView view;
    view.cells = cells.data();
    view.columns = 40;
    EXPECT_TRUE(text_40_columns(view));
    uint8_t out[4000];
    text_40_as_80(view, out);
    // Cell (row, column) of 40 is cells (row, 2 column) and (row, 2 column + 1) of 80.
    for (const auto& [row, column] : {std::pair{0, 0}, {0, 39}, {1, 0}, {24, 39}}) {
        // For (24, 39), from is 999 and to is 24 * 80 + 78 = 1998, so the last check reads
        // out[3999], the end of the buffer.
        const int from = row * 40 + column, to = row * 80 + column * 2;
        EXPECT_EQ(out[to * 2], cells[static_cast<size_t>(from * 2)]) << row << "," << column;
        EXPECT_EQ(out[to * 2 + 1], cells[static_cast<size_t>(from * 2 + 1)]);
        EXPECT_EQ(out[to * 2 + 2], ' ');
        EXPECT_EQ(out[to * 2 + 3], cells[static_cast<size_t>(from * 2 + 1)]);
    }
    view.columns = 80;
    EXPECT_FALSE(text_40_columns(view));
    view.columns = 40;
    view.mono = true;
    EXPECT_FALSE(text_40_columns(view));
}

TEST(CgaBlocks, OnlyColourGraphicsModesAreConverted) {
    pc::ScreenView v;
    for (int mode : {0x03, 0x07, 0x04, 0x05, 0x06}) {
        v.mode = static_cast<uint8_t>(mode);
        EXPECT_EQ(cga_graphics(v), mode >= 4 && mode <= 6) << mode;
    }
    v.mode = 0x04;
    // mono rules out the conversion even in a graphics mode.
    v.mono = true;
    EXPECT_FALSE(cga_graphics(v));
}

}  // namespace
}  // namespace host
