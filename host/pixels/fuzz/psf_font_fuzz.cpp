// Arbitrary bytes as a PSF font file: either refused with a reason, or a
// font of 256 glyphs whose every glyph row the renderer can draw.
#include <cstdlib>

#include "host/pixels/pixel_renderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::pixels::Font font;
    std::string why;
    if (!host::pixels::parse_psf_font(data, size, font, why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (font.height < 1 || font.height > 32 || font.rows.size() != 256u * font.height) std::abort();
    uint8_t cells[4000];
    for (int i = 0; i < 2000; ++i) {
        cells[2 * i] = static_cast<uint8_t>(i);
        cells[2 * i + 1] = static_cast<uint8_t>(i * 7);
    }
    pc::ScreenView view;
    view.cells = cells;
    view.cursor_start = 0;
    view.cursor_end = 31;
    host::pixels::Image image;
    host::pixels::render_text_screen(view, font, false, image);
    if (image.pixels.size() != 640u * 25 * static_cast<size_t>(font.height)) std::abort();
    return 0;
}
