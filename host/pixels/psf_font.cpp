/*
 * Loads console fonts: the file is read whole through zlib, then its header is checked and the
 * glyph bytes are copied out. The parser works on plain bytes in memory and brings both PSF
 * versions to the same few values, so one set of checks serves both. Tables after the glyphs are
 * not read.
 */
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/pixels/pixel_renderer.h"

namespace host::pixels {

namespace {

// Applies to the inflated size and is checked after each block, so a small compressed file cannot
// fill the memory.
constexpr size_t MAX_FONT_BYTES = 4 << 20;

// Built byte by byte, so neither the host's byte order nor the alignment of the data matters.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The whole file, inflated if it is gzip-compressed (gzread reads plain
// files as they are).
bool read_font_file(const std::string& path, std::vector<uint8_t>& data, std::string& why) {
    struct Closer {
        void operator()(gzFile f) const { gzclose(f); }
    };
    std::unique_ptr<gzFile_s, Closer> file(gzopen(path.c_str(), "rb"));
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    uint8_t buffer[16384];
    for (;;) {
        const int n = gzread(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            int code = 0;
            const char* message = gzerror(file.get(), &code);
            // With Z_ERRNO the cause is in errno; other codes are about the compressed data and
            // come with zlib's own text.
            why = code == Z_ERRNO ? std::strerror(errno) : std::string("damaged: ") + message;
            return false;
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > MAX_FONT_BYTES) {
            why = "too large for a font";
            return false;
        }
    }
    return true;
}

}  // namespace

bool parse_psf_font(const uint8_t* data, size_t size, Font& font, std::string& why) {
    size_t offset = 0, glyphs = 0, height = 0, width = 8, glyph_bytes = 0;
    // PSF1 has a 4-byte header and no width field: glyphs are 8 pixels wide, so the height is also
    // the bytes per glyph.
    if (size >= 4 && data[0] == 0x36 && data[1] == 0x04) {  // PSF1
        glyphs = (data[2] & 0x01) ? 512 : 256;
        height = data[3];
        glyph_bytes = height;
        offset = 4;
    } else if (size >= 32 && le32(data) == 0x864AB572u) {  // PSF2
        // PSF2 states where its glyphs begin, so a header longer than 32 bytes is skipped
        // correctly.
        offset = le32(data + 8);
        glyphs = le32(data + 16);
        glyph_bytes = le32(data + 20);
        height = le32(data + 24);
        width = le32(data + 28);
    } else {
        why = "not a PSF font";
        return false;
    }
    if (width != 8) {
        why = "glyphs are " + std::to_string(width) + " pixels wide, not 8";
        return false;
    }
    if (glyphs != 256) {
        why = "has " + std::to_string(glyphs) + " glyphs, not the 256 of code page 437";
        return false;
    }
    if (height < 1 || height > 32) {
        why = "glyph height " + std::to_string(height) + " is not 1 to 32";
        return false;
    }
    if (glyph_bytes != height) {
        why = "each glyph is " + std::to_string(glyph_bytes) + " bytes, but " +
              std::to_string(height) + " rows of 8 pixels take " + std::to_string(height);
        return false;
    }
    // The offset is compared first, or the subtraction would wrap round. The product is at most
    // 256 * 32 = 8192 by now; an 8x16 PSF1 font needs 4 + 4096 bytes.
    if (offset > size || size - offset < glyphs * glyph_bytes) {
        why = "ends before its last glyph";
        return false;
    }
    // The font is changed only here, so a refused file leaves the caller's font as it was.
    font.height = static_cast<int>(height);
    font.rows.assign(data + offset, data + offset + glyphs * glyph_bytes);
    return true;
}

bool load_psf_font(const std::string& path, Font& font, std::string& error) {
    std::vector<uint8_t> data;
    std::string why;
    if (!read_font_file(path, data, why) || !parse_psf_font(data.data(), data.size(), font, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

std::string first_readable(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        // Opening the file tests existence and permission in one step; earlier places win.
        if (FILE* f = std::fopen(place.c_str(), "rb")) {
            std::fclose(f);
            return place;
        }
    }
    return "";
}

std::string default_font_path() {
    return first_readable({"/usr/share/consolefonts/default8x16.psf.gz",
                           "/usr/share/kbd/consolefonts/default8x16.psf.gz"});
}

}  // namespace host::pixels
