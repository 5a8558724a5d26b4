// The text screen as pixels, for every front end that shows pixels (the
// window, PNG files, the web page): the 80x25 cells, the adapter, the border
// colour and the blink phase in, an indexed image out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/platform/host_console.h"

namespace host::pixels {

constexpr int COLUMNS = 80, ROWS = 25;

// A font of 256 glyphs in code page 437 order, 8 pixels wide: one byte per
// glyph row, bit 7 the leftmost pixel.
struct Font {
    int height = 16;
    std::vector<uint8_t> rows;  // 256 * height bytes
};

// Reads a PSF1 or PSF2 font file (gzip-compressed or not) of 256 glyphs,
// 8 pixels wide. False with a one-line reason naming the file.
bool load_psf_font(const std::string& path, Font& font, std::string& error);
// The same for the bytes of a font file (not compressed); the reason names
// no file.
bool parse_psf_font(const uint8_t* data, size_t size, Font& font, std::string& why);
// Where the system's 8x16 VGA font is installed (the console-data package's
// default8x16.psf.gz); "" when it is not.
std::string default_font_path();
// The first of `places` that can be read; "" when none can.
std::string first_readable(const std::vector<std::string>& places);

struct Rgb {
    uint8_t r, g, b;
};
// The colour adapter's 16 colours (levels 00h, 55h, AAh, FFh; 6 is brown).
// The monochrome renditions use entries 0 (black), 7 (grey) and 15 (white).
extern const std::array<Rgb, 16> PALETTE;

// An indexed image: one palette index per pixel, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// Draws the text area (80 x font-width by 25 x font-height pixels, no
// border): in 40 columns each cell twice as wide, characters in their attributes' colours (colour
// adapter) or the monochrome display's renditions, blinking characters shown when `blink_visible`
// is true, the cursor where it is not hidden. A screen that is not lit is black. In a CGA graphics
// mode (04h..06h) the area shows the mode's pixels instead, each repeated to fill it.
void render_text_screen(const pc::ScreenView& screen, const Font& font, bool blink_visible,
                        Image& out);

// Whether a cell on the screen blinks now (an attribute with bit 7 while the
// adapter blinks and shows a picture): only then does the picture change by
// itself.
bool has_blinking_cell(const pc::ScreenView& screen);
// The adapter's blink: about 1.9 Hz, visible and hidden for this long each.
constexpr int BLINK_HALF_PERIOD_MS = 267;

}  // namespace host::pixels
