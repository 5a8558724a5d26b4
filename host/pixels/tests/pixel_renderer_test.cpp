/*
 * Checks the text and graphics renderer, the PSF font loader and the PNG coder in-process. The
 * rendering tests draw screen memory with a synthetic font into an image of palette indices, then
 * read single pixels or whole glyph rows back. The font tests write the same kind of synthetic
 * font as PSF1 or PSF2 bytes, sound or damaged in one way, and load it from a scratch folder. The
 * PNG test sends a rendered image through the encoder and the decoder and compares the colours.
 * Only the system font test depends on an installed font.
 */
#include "host/pixels/pixel_renderer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "host/pixels/png.h"
#include "host/pixels/screenshots.h"
#include "host/pixels/tests/needs.h"
#include "machine/testing/scratch_dir.h"

namespace host::pixels {
namespace {

// A font whose glyph rows can be told apart: row y of glyph c is
// (c * 7 + y * 13) & 0xFF, except glyph 0 (blank) and glyph DBh (solid).
Font test_font(int height) {
    Font font;
    font.height = height;
    font.rows.resize(static_cast<size_t>(256 * height));
    // Glyphs lie one after the other, `height` bytes each. Row 1 of 'A' (65) is 65 * 7 + 13 = 468,
    // which is D4h in a byte. Since 7 is odd, c * 7 differs modulo 256 for each c, so any one row
    // tells two patterned glyphs apart.
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < height; ++y)
            font.rows[static_cast<size_t>(c * height + y)] =
                c == 0      ? 0
                : c == 0xDB ? 0xFF
                            : static_cast<uint8_t>(c * 7 + y * 13);
    return font;
}

// An 80x25 screen that owns its cells. The view points into the object itself, so a copied Screen
// would still show the cells of the original; the tests use each one in place.
struct Screen {
    uint8_t cells[4000];
    pc::ScreenView view;
    explicit Screen(uint8_t attr = 0x07, bool mono = false) {
        for (int i = 0; i < 2000; ++i) {
            cells[2 * i] = 0;  // the blank glyph
            cells[2 * i + 1] = attr;
        }
        view.cells = cells;
        view.mono = mono;
    }
    // Counts 80 cells a row whatever view.columns says. Cell (24, 79) is number 1999, so it takes
    // the last two bytes, 3998 and 3999.
    void put(int row, int column, uint8_t ch, uint8_t attr) {
        cells[2 * (row * 80 + column)] = ch;
        cells[2 * (row * 80 + column) + 1] = attr;
    }
};

// Gives the palette index of a pixel, not its RGB value. There is no range check, so x and y must
// lie inside the image.
uint8_t at(const Image& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y * image.width + x)];
}

// The 8 pixels of one glyph row as a byte (bit 7 leftmost): set where the
// pixel has colour `fg`.
uint8_t row_bits(const Image& image, int row, int column, int y, int height, uint8_t fg) {
    // `fg` must differ from the cell's background, or blank pixels would count as set too.
    uint8_t bits = 0;
    for (int x = 0; x < 8; ++x)
        if (at(image, column * 8 + x, row * height + y) == fg)
            bits |= static_cast<uint8_t>(0x80 >> x);
    return bits;
}

TEST(PixelRenderer, PaletteIsTheColourAdaptersSixteenColours) {
    // Written as 0xRRGGBB. Entry 6 is brown, AA5500, and so breaks the regular pattern that would
    // give AAAA00.
    const uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        const Rgb c = PALETTE[static_cast<size_t>(i)];
        EXPECT_EQ(static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b), expected[i]) << "colour " << i;
    }
}

TEST(PixelRenderer, GlyphBitsAtChosenCellsInTheirColours) {
    const Font font = test_font(16);
    Screen s;
    // Three corners of the screen and some cells inside it. Bit 7 is clear in all these
    // attributes, so blinking has no part in the result.
    struct Case {
        int row, column;
        uint8_t ch, attr;
    } cases[] = {{0, 0, 'A', 0x1E},    {0, 79, 0xC9, 0x4F},  {24, 0, 'z', 0x70},
                 {24, 79, 0x03, 0x0C}, {12, 40, 0xB1, 0x2A}, {5, 17, 0xFE, 0x61}};
    for (const Case& c : cases) s.put(c.row, c.column, c.ch, c.attr);
    Image image;
    render_text_screen(s.view, font, true, image);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    for (const Case& c : cases) {
        // The low four bits are the foreground and the next three the background: 4Fh is colour 15
        // on colour 4.
        const uint8_t fg = c.attr & 0x0F, bg = (c.attr >> 4) & 0x07;
        for (int y = 0; y < 16; ++y) {
            const uint8_t want = font.rows[static_cast<size_t>(c.ch * 16 + y)];
            EXPECT_EQ(row_bits(image, c.row, c.column, y, 16, fg), want)
                << "cell " << c.row << "," << c.column << " line " << y;
            for (int x = 0; x < 8; ++x) {
                const uint8_t pixel = at(image, c.column * 8 + x, c.row * 16 + y);
                // row_bits() only finds the foreground pixels; this makes sure that the rest have
                // the background colour and not some third one.
                EXPECT_TRUE(pixel == fg || pixel == bg);
            }
        }
    }
    // Neighbours stay blank: black.
    EXPECT_EQ(at(image, 8, 0), 0);
    EXPECT_EQ(row_bits(image, 0, 1, 0, 16, 7), 0);
}

TEST(PixelRenderer, FortyColumnCellsAreTwiceAsWide) {
    const Font font = test_font(16);
    Screen s;
    s.view.columns = 40;
    // Cells row by row 40 a row: (0, 1) and (24, 39).
    s.cells[2] = 'A';
    // The cells are filled by hand because put() assumes 80 columns. With 40, cell (24, 39) is
    // number 24 * 40 + 39 = 999, at bytes 1998 and 1999.
    s.cells[3] = 0x1E;
    s.cells[2 * (24 * 40 + 39)] = 0xC9;
    s.cells[2 * (24 * 40 + 39) + 1] = 0x4F;
    s.view.cursor_row = 24;
    s.view.cursor_column = 39;
    s.view.cursor_start = 15;
    s.view.cursor_end = 15;
    Image image;
    render_text_screen(s.view, font, true, image);
    ASSERT_EQ(image.width, 640);
    struct Cell {
        int row, column;
        uint8_t ch, fg, bg;
    } cells[] = {{0, 1, 'A', 0x0E, 0x01}, {24, 39, 0xC9, 0x0F, 0x04}};
    for (const Cell& c : cells) {
        for (int y = 0; y < 14; ++y) {  // the cursor's line 7 is pixel rows 14 and 15
            const uint8_t bits = font.rows[static_cast<size_t>(c.ch * 16 + y)];
            for (int x = 0; x < 16; ++x) {
                // Each font bit covers two pixels: x = 0 and 1 test 80h, x = 14 and 15 test 01h.
                const bool set = (bits & (0x80 >> (x / 2))) != 0;
                EXPECT_EQ(at(image, c.column * 16 + x, c.row * 16 + y), set ? c.fg : c.bg)
                    << "cell " << c.row << "," << c.column << " x " << x << " y " << y;
            }
        }
    }
    EXPECT_EQ(at(image, 15, 0), 0) << "cell (0, 0) is blank";
    // The cursor's line 7 (of 8) covers the whole wide cell.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(at(image, 39 * 16 + x, 24 * 16 + 15), 0x0F);
    // Pixel 38 * 16 + 15 is the last one of column 38, right beside the cursor, so a cursor that
    // is too wide on the left would show here.
    EXPECT_EQ(at(image, 38 * 16 + 15, 24 * 16 + 15), 0) << "the cell before has none";
}

TEST(PixelRenderer, ColoursAndBlinkPhasesByAttribute) {
    const Font font = test_font(16);
    struct Case {
        uint8_t attr;
        bool blink_enabled, visible;
        // With blinking on, bit 7 hides the foreground in the invisible phase, so `fg` equals
        // `bg`: F0h gives 7 on 7. With it off, bit 7 is part of the background: F0h gives
        // background 15, and 9Ch gives 12 on 9 in either phase.
        uint8_t fg, bg;  // colours of the solid glyph's and the blank's pixels
    } cases[] = {
        {0x1E, true, true, 14, 1}, {0x4F, true, false, 15, 4},  {0x06, true, true, 6, 0},
        {0x87, true, true, 7, 0},  {0x87, true, false, 0, 0},   {0xF0, true, true, 0, 7},
        {0xF0, true, false, 7, 7}, {0xF0, false, false, 0, 15}, {0x9C, false, true, 12, 9},
        {0x00, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        Screen s;
        s.view.blink = c.blink_enabled;
        s.put(3, 3, 0xDB, c.attr);
        s.put(3, 4, 0x00, c.attr);
        Image image;
        render_text_screen(s.view, font, c.visible, image);
        SCOPED_TRACE(::testing::Message() << "attr " << std::hex << int(c.attr) << " blink "
                                          << c.blink_enabled << " visible " << c.visible);
        // Cell (3, 3) starts at x = 3 * 8 = 24 and y = 3 * 16 = 48. The solid glyph there shows
        // the foreground, and the blank one in the next cell shows the background.
        EXPECT_EQ(at(image, 24 + 3, 48 + 7), c.fg);
        EXPECT_EQ(at(image, 32 + 3, 48 + 7), c.bg);
    }
}

TEST(PixelRenderer, MonochromeRenditions) {
    const Font font = test_font(14);
    // The colour bits are not colours here. 70h and F0h are reverse, 01h, 09h and 81h are the
    // underlined ones, and 00h, 08h, 80h and 88h show nothing. Others are plain or, with bit 3,
    // bright on black, as 1Fh and 47h show. The hidden phase of 81h takes the underline away as
    // well.
    struct Case {
        uint8_t attr;
        bool visible;
        uint8_t fg, bg;
        bool underline;
    } cases[] = {
        {0x07, true, 7, 0, false},  {0x0F, true, 15, 0, false}, {0x70, true, 0, 7, false},
        {0x01, true, 7, 0, true},   {0x09, true, 15, 0, true},  {0x00, true, 0, 0, false},
        {0x08, true, 0, 0, false},  {0x80, true, 0, 0, false},  {0x88, true, 0, 0, false},
        {0x1F, true, 15, 0, false}, {0x87, true, 7, 0, false},  {0x87, false, 0, 0, false},
        {0x81, false, 0, 0, false}, {0xF0, false, 7, 7, false}, {0x47, true, 7, 0, false},
    };
    for (const Case& c : cases) {
        Screen s(0x07, true);
        s.put(1, 0, 0xDB, c.attr);
        s.put(1, 1, 0x00, c.attr);
        Image image;
        render_text_screen(s.view, font, c.visible, image);
        SCOPED_TRACE(::testing::Message()
                     << "attr " << std::hex << int(c.attr) << " visible " << c.visible);
        EXPECT_EQ(at(image, 3, 14 + 2), c.fg);
        EXPECT_EQ(at(image, 11, 14 + 2), c.bg);
        // Line 13 of 14 is the underline.
        EXPECT_EQ(at(image, 11, 14 + 13), c.underline ? c.fg : c.bg);
        for (int x = 0; x < 16; ++x) {
            const uint8_t pixel = at(image, x, 14 + 5);
            EXPECT_TRUE(pixel == 0 || pixel == 7 || pixel == 15) << "only greys";
        }
    }
}

TEST(PixelRenderer, FontHeightSetsTheImageAndCellPlaces) {
    // 19 is not a usual PC text height; the renderer has to take the height from the font. The
    // glyph sits in the last cell, where a wrong row height would shift it the most.
    for (int height : {8, 14, 16, 19}) {
        const Font font = test_font(height);
        Screen s;
        s.put(24, 79, 'Q', 0x0A);
        Image image;
        render_text_screen(s.view, font, true, image);
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 25 * height);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(row_bits(image, 24, 79, y, height, 10),
                      font.rows[static_cast<size_t>('Q' * height + y)])
                << "height " << height << " line " << y;
    }
}

TEST(PixelRenderer, CursorScanLinesHiddenAndWrapped) {
    const Font font = test_font(16);
    struct Case {
        bool mono;
        uint8_t start, end;
        // Cursor lines are scaled to the glyph's height. Of 8 colour lines in 16 rows, line n
        // covers rows 2n and 2n + 1, so 6-7 becomes 12-15. Of 14 monochrome lines, 11-12 runs from
        // 11 * 16 / 14 = 12 up to but not including 13 * 16 / 14 = 14, both rounded down.
        int first, last;  // pixel rows of the 16 that show the cursor; -1: none
        bool wraps;
    } cases[] = {
        {false, 0x06, 0x07, 12, 15, false},  // colour underline: 6-7 of 8
        {false, 0x00, 0x07, 0, 15, false},   // block
        {false, 0x20, 0x07, -1, -1, false},  // hidden
        {true, 0x0B, 0x0C, 12, 13, false},   // mono underline: 11-12 of 14
        {false, 0x06, 0x01, 0, 3, true},     // wraps: 0-1 and 6-7
    };
    for (const Case& c : cases) {
        Screen s(0x07, c.mono);
        s.view.cursor_start = c.start;
        s.view.cursor_end = c.end;
        s.view.cursor_row = 10;
        s.view.cursor_column = 20;
        // The cell is blank, so all its foreground pixels belong to the cursor, which takes the
        // colour of the cell's attribute.
        s.put(10, 20, 0x00, 0x0E);
        Image image;
        render_text_screen(s.view, font, true, image);
        const uint8_t colour = c.mono ? 15 : 14;  // 0Eh: intense on mono
        SCOPED_TRACE(::testing::Message() << "start " << int(c.start) << " end " << int(c.end));
        for (int y = 0; y < 16; ++y) {
            bool lit = c.first >= 0 && y >= c.first && y <= c.last;
            // The wrapped cursor has two parts: rows 0-3 come from `first` and `last`, and rows
            // 12-15 are added here.
            if (c.wraps) lit = lit || y >= 12;
            EXPECT_EQ(row_bits(image, 10, 20, y, 16, colour), lit ? 0xFF : 0x00) << "line " << y;
        }
    }
}

TEST(PixelRenderer, ScreenNotLitIsBlackAndBlinkingCellsAreFound) {
    const Font font = test_font(16);
    // Bright text on grey everywhere and a solid glyph in the corner: if the unlit state were
    // ignored, many pixels would not be 0.
    Screen s(0x7F);
    s.put(0, 0, 0xDB, 0x1F);
    s.view.lit = false;
    Image image;
    render_text_screen(s.view, font, true, image);
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0),
              static_cast<long>(image.pixels.size()));
    // Neither 7Fh nor 1Fh has bit 7 set, so there is nothing that blinks.
    EXPECT_FALSE(has_blinking_cell(s.view));

    Screen b;
    EXPECT_FALSE(has_blinking_cell(b.view));
    // The last cell of the screen, so the search has to go through to the end to find it.
    b.put(24, 79, 'x', 0x8F);
    EXPECT_TRUE(has_blinking_cell(b.view));
    b.view.blink = false;  // bit 7 is intense background then
    EXPECT_FALSE(has_blinking_cell(b.view));
}

// A CGA graphics mode fills the text area with its own pixels: each of
// 320x200 as 2x2, each of 640x200 as 1x2, in the mode's palette.
TEST(PixelRenderer, CgaGraphicsModesShowTheirPixels) {
    struct Case {
        uint8_t mode, colour_select;
        int x, y;          // the CGA pixel set
        uint8_t value;     // its 2-bit (or 1-bit) value
        int width;         // the mode's pixels a row
        uint8_t expected;  // its colour
        uint8_t background;
    } cases[] = {
        {0x04, 0x01, 0, 0, 3, 320, 6, 1},       // palette 0: brown; background blue
        {0x04, 0x30, 319, 199, 1, 320, 11, 0},  // palette 1, bright: light cyan
        {0x04, 0x20, 17, 101, 2, 320, 5, 0},    // palette 1: magenta, odd row's bank
        {0x06, 0x0F, 639, 1, 1, 640, 15, 0},    // 640x200: the foreground colour
    };
    const Font font = test_font(16);
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " pixel " + std::to_string(c.x) + "," +
                     std::to_string(c.y));
        std::vector<uint8_t> memory(pc::CGA_GRAPHICS_BYTES, 0);
        // Even rows are in the first bank and odd rows 2000h further on, 80 bytes each. Row 101
        // starts at 2000h + 50 * 80.
        uint8_t* byte = memory.data() + (c.y & 1) * 0x2000 + (c.y >> 1) * 80;
        if (c.width == 640) {
            byte[c.x / 8] = static_cast<uint8_t>(c.value << (7 - c.x % 8));
        } else {
            // Four pixels share a byte, the leftmost in the top two bits. For x = 17 that is byte
            // 4 and a shift of (3 - 1) * 2 = 4, so value 2 is stored as 20h.
            byte[c.x / 4] = static_cast<uint8_t>(c.value << ((3 - c.x % 4) * 2));
        }
        pc::ScreenView view;
        view.cells = memory.data();
        view.mode = c.mode;
        view.colour_select = c.colour_select;
        Image image;
        render_text_screen(view, font, true, image);
        ASSERT_EQ(image.width, 640);
        ASSERT_EQ(image.height, 400);
        // A pixel of a 320-wide mode is two pixels wide in the image, one of the 640-wide mode is
        // one. Both are two rows high, since 200 lines fill 400 rows.
        const int repeat = 640 / c.width;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < repeat; ++dx)
                EXPECT_EQ(at(image, c.x * repeat + dx, c.y * 2 + dy), c.expected);
        const long set = std::count(image.pixels.begin(), image.pixels.end(), c.expected);
        // The count covers the whole image, so a pixel drawn a second time elsewhere, say in the
        // wrong bank, fails the test.
        EXPECT_EQ(set, 2 * repeat) << "only that pixel";
        // Looks at the other end of the same row, where only the background can be.
        const int other_x = c.x == 0 ? 639 : 0;
        EXPECT_EQ(at(image, other_x, c.y * 2), c.background);
    }
}

// ---- fonts

std::string gzip(const std::string& bytes) {
    // compressBound() counts the short zlib wrapper; the extra 32 bytes leave room for the longer
    // gzip header and trailer. The buffer then holds the whole result, so one deflate() call with
    // Z_FINISH is enough.
    uLongf size = compressBound(static_cast<uLong>(bytes.size())) + 32;
    std::string out(size, '\0');
    z_stream z{};
    // Window bits 31 is 15 for the largest window plus 16, which asks zlib for a gzip wrapper.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer to the bytes really written; the zeros left behind them are not part of the
    // file.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string le32(uint32_t v) {
    // Lowest byte first: 864AB572h becomes 72 B5 4A 86.
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

std::string glyph_bytes(const Font& font) {
    return std::string(font.rows.begin(), font.rows.end());
}

std::string psf1(const Font& font, uint8_t mode = 0) {
    // Braces keep the zero bytes of the header. In `mode`, bit 0 means 512 glyphs and bit 1 a
    // Unicode table after them.
    return std::string{'\x36', '\x04', static_cast<char>(mode), static_cast<char>(font.height)} +
           glyph_bytes(font);
}

// A PSF2 file; `header` is the glyphs' offset, the header padded to it
// unless `pad` is false; `glyph_size` the bytes of a glyph its header
// declares (0: the font's height).
std::string psf2(const Font& font, uint32_t glyphs = 256, uint32_t width = 8, uint32_t header = 32,
                 bool pad = true, uint32_t glyph_size = 0) {
    const uint32_t height = static_cast<uint32_t>(font.height);
    // Eight 32-bit fields, 32 bytes in all: magic, version, header size, flags, glyph count, bytes
    // of a glyph, height and width.
    std::string h = le32(0x864AB572u) + le32(0) + le32(header) + le32(0) + le32(glyphs) +
                    le32(glyph_size ? glyph_size : height) + le32(height) + le32(width);
    // A header size of 40 adds 8 zero bytes before the glyphs. The case with a size of 2^30 turns
    // this off, as it would otherwise build a string of a gigabyte.
    if (pad) h.resize(header, '\0');
    return h + glyph_bytes(font);
}

TEST(PsfFont, LoadsPsf1AndPsf2PlainOrCompressed) {
    pc::testing::ScratchDir dir;
    const Font f16 = test_font(16), f8 = test_font(8), f14 = test_font(14);
    // Between them the cases have both formats, plain and compressed. The second has bytes after
    // its glyphs that must not end up in the font, and the last has glyphs that start at 40 and
    // not right after the 32 bytes of fields.
    struct Case {
        const char* name;
        std::string bytes;
        const Font* want;
    } cases[] = {
        {"a.psf", psf1(f16), &f16},
        {"b.psf.gz", gzip(psf1(f8, 0x02) + "unicode table follows"), &f8},
        {"c.psfu", psf2(f14), &f14},
        {"d.psf.gz", gzip(psf2(f16, 256, 8, 40)), &f16},
    };
    for (const Case& c : cases) {
        Font font;
        std::string error;
        ASSERT_TRUE(load_psf_font(dir.write(c.name, c.bytes), font, error)) << c.name << error;
        EXPECT_EQ(font.height, c.want->height) << c.name;
        EXPECT_EQ(font.rows, c.want->rows) << c.name;
    }
}

TEST(PsfFont, RefusesWhatIsNotAFontOfTwoHundredFiftySixGlyphsEightWide) {
    pc::testing::ScratchDir dir;
    const Font f16 = test_font(16);
    std::string truncated = psf1(f16);
    // One byte short: the 4 header bytes are followed by 4095 bytes of glyphs where 256 * 16 =
    // 4096 are needed.
    truncated.resize(truncated.size() - 1);
    // Each file is wrong in one respect, and the reason must name that one. The damaged archive
    // keeps its first 40 bytes, gzip header included, so it is recognised as compressed and fails
    // while it is unpacked.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"text.psf", "hello, world, not a font at all", "not a PSF font"},
        {"empty.psf", "", "not a PSF font"},
        {"short.psf", truncated, "ends before its last glyph"},
        {"short.psf.gz", gzip(truncated), "ends before its last glyph"},
        {"512.psf", psf1(f16, 0x01), "512 glyphs"},
        {"wide.psfu", psf2(f16, 256, 9), "9 pixels wide"},
        {"few.psfu", psf2(f16, 128), "128 glyphs"},
        {"far.psfu", psf2(f16, 256, 8, 1u << 30, false), "ends before its last glyph"},
        {"zero.psf", std::string{'\x36', '\x04', 0, 0}, "height 0"},
        {"big.psfu", psf2(f16, 256, 8, 32, true, 32),
         "each glyph is 32 bytes, but 16 rows of 8 pixels take 16"},
        {"tall.psfu", psf2(test_font(40)), "glyph height 40 is not 1 to 32"},
        {"damaged.psf.gz", gzip(psf1(f16)).substr(0, 40) + std::string(30, 'x'), "damaged"},
    };
    for (const Case& c : cases) {
        Font font;
        std::string error;
        const std::string path = dir.write(c.name, c.bytes);
        EXPECT_FALSE(load_psf_font(path, font, error)) << c.name;
        // The message has to name the file as well as the reason.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    Font font;
    std::string error;
    EXPECT_FALSE(load_psf_font(dir.file("missing.psf"), font, error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(PsfFont, NoSystemFontNamesThePackageToInstall) {
    pc::testing::ScratchDir dir;
    // With no readable candidate the result is "", the value that load_picture_font() takes to
    // mean that no system font is installed.
    EXPECT_EQ(first_readable({dir.file("a.psf.gz"), dir.file("b.psf.gz")}), "");
    const std::string there = dir.write("c.psf", psf1(test_font(16)));
    EXPECT_EQ(first_readable({dir.file("a.psf.gz"), there}), there);

    Font font;
    std::string error;
    EXPECT_FALSE(load_picture_font("", font, error, first_readable({dir.file("a.psf.gz")})));
    EXPECT_NE(error.find("install the console-data package"), std::string::npos) << error;
    // Callers put the reason into messages of one line, so it must not hold a newline itself.
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(load_picture_font("", font, error, there)) << error;
    // A path of its own is enough: the empty system font is not looked at then.
    EXPECT_TRUE(load_picture_font(there, font, error, "")) << error;
}

TEST(PsfFont, SystemFontIsTheVgaFontInCodePage437Order) {
    Font font;
    READERS_LOAD_SYSTEM_FONT(font);
    ASSERT_EQ(font.height, 16);
    auto glyph = [&](int c) {
        return std::vector<uint8_t>(font.rows.begin() + c * 16, font.rows.begin() + c * 16 + 16);
    };
    // The blank at 20h, the full block at DBh and the double line at CDh are known shapes at fixed
    // places of code page 437, so a font in another order would fail here.
    EXPECT_EQ(glyph(0x20), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(glyph(0xDB), std::vector<uint8_t>(16, 0xFF));  // full block
    // Double-line corner: the left column of pixels is clear, the right edge
    // of the cell is set on the horizontal lines.
    int set = 0;
    for (uint8_t row : glyph(0xCD)) set += row == 0xFF;
    EXPECT_EQ(set, 2);  // the two lines of the double horizontal
    EXPECT_NE(glyph('A'), glyph('B'));
}

// ---- PNG

TEST(Png, IndexedFourBitsAndDecodesToTheSameColours) {
    const Font font = test_font(16);
    Screen s(0x1F);
    // i * 3 goes through all 256 attribute values, because 3 is odd, so the picture has more than
    // four colours and needs the 4-bit depth checked below.
    for (int i = 0; i < 2000; ++i)
        s.put(i / 80, i % 80, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3));
    Image image;
    render_text_screen(s.view, font, true, image);
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(encode_png(image, png, error)) << error;
    // 33 bytes are the signature and the IHDR chunk, which holds the depth at byte 24 and the
    // colour type at byte 25.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 4) << "bit depth";
    EXPECT_EQ(png[25], 3) << "palette colour type";
    RgbImage decoded;
    ASSERT_TRUE(decode_png(png, decoded, error)) << error;
    const RgbImage expected = to_rgb(image);
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, 400);
    EXPECT_TRUE(decoded.rgb == expected.rgb);

    // 60 bytes go only 27 past the header chunk, far too few for the picture's data, so the
    // decoder must refuse them.
    std::vector<uint8_t> junk(png.begin(), png.begin() + 60);
    EXPECT_FALSE(decode_png(junk, decoded, error));
    pc::testing::ScratchDir dir;
    // The folders in between do not exist, and write_png() is expected to fail instead of making
    // them.
    EXPECT_FALSE(write_png(dir.file("no/such/dir.png"), image, error));
    EXPECT_TRUE(write_png(dir.file("ok.png"), image, error)) << error;
    EXPECT_TRUE(read_png(dir.file("ok.png"), decoded, error)) << error;
}

}  // namespace
}  // namespace host::pixels
