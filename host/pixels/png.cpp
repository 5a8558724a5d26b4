/*
 * Turns indexed images into palette PNGs in memory or on disk, and reads PNGs back as RGB.
 * Encoding collects the colours in use, renumbers them, packs the pixels at the smallest depth and
 * hands the rows to libpng, whose output is appended to a vector. libpng reports errors by a long
 * jump back into encode_png, so the text of the error travels through a string registered with it.
 * The file functions wrap the memory ones.
 */
#include "host/pixels/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host::pixels {

namespace {

// Frees both libpng structures on every way out of encode_png, including the return after a long
// jump and the case where only the first was made.
struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

void append_to(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

// libpng requires that an error handler does not return. The message is copied first because the
// jump itself carries only a number.
void fail(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Packs pixels of 8-bit colour numbers into rows of palette indices, DEPTH
// bits each, the first pixel in the high bits.
template <int DEPTH>
void pack(const uint8_t* pixels, size_t width, size_t height, const uint8_t index[16], uint8_t* out,
          size_t row_bytes) {
    constexpr size_t PER_BYTE = 8 / DEPTH;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* from = pixels + y * width;
        uint8_t* to = out + y * row_bytes;
        size_t x = 0;
        // Whole bytes first: at 2 bits a pixel, indices 1, 0, 2, 1 become 01 00 10 01, that is
        // 0x49.
        for (; x + PER_BYTE <= width; x += PER_BYTE) {
            unsigned byte = 0;
#pragma GCC unroll 8
            for (size_t k = 0; k < PER_BYTE; ++k) byte = byte << DEPTH | index[from[x + k] & 0x0F];
            *to++ = static_cast<uint8_t>(byte);
        }
        // A row that ends inside a byte is shifted up so that its pixels sit in the high bits.
        // With 5 pixels at 2 bits, the last byte holds one pixel, shifted left by 6.
        if (x < width) {
            unsigned byte = 0;
            size_t k = 0;
            for (; x < width; ++x, ++k) byte = byte << DEPTH | index[from[x] & 0x0F];
            *to = static_cast<uint8_t>(byte << (DEPTH * (PER_BYTE - k)));
        }
    }
}

// Turns the run-time depth into a template argument, so that each depth gets a loop with constant
// shifts. A depth other than 1, 2 or 4 would leave the output untouched.
void pack_rows(const uint8_t* pixels, size_t width, size_t height, const uint8_t index[16],
               int depth, uint8_t* out, size_t row_bytes) {
    if (depth == 1) pack<1>(pixels, width, height, index, out, row_bytes);
    if (depth == 2) pack<2>(pixels, width, height, index, out, row_bytes);
    if (depth == 4) pack<4>(pixels, width, height, index, out, row_bytes);
}

}  // namespace

// Only the colours the image uses go in its palette, at the lowest bit
// depth that holds them (a screen of text has two or three: 1 or 2 bits a
// pixel), rows unfiltered (a palette image's best). zlib's level 6 comes
// within 3 % of its level 9 on a screen of text in a fifth of the time.
bool encode_png(const Image& image, std::vector<uint8_t>& png, std::string& error) {
    const size_t width = static_cast<size_t>(image.width),
                 height = static_cast<size_t>(image.height);
    // Spare pixels beyond width * height are accepted and ignored; too few would make the loops
    // below read past the end.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < width * height) {
        error = "cannot encode the PNG: no picture";
        return false;
    }
    // The colours used, in the adapter's order, and each one's palette index.
    unsigned used[4] = {};
    const uint8_t* p = image.pixels.data();
    size_t i = 0;
    // Bit c of a mask stands for colour c. Four masks are filled side by side and merged
    // afterwards; the loop after this one takes the up to three pixels left over.
    for (; i + 4 <= width * height; i += 4)
        for (int k = 0; k < 4; ++k) used[k] |= 1u << (p[i + k] & 0x0F);
    for (; i < width * height; ++i) used[0] |= 1u << (p[i] & 0x0F);
    const unsigned colours_used = used[0] | used[1] | used[2] | used[3];
    uint8_t index[16] = {};
    png_color colours[16];
    int count = 0;
    // With colours 0, 7 and 15 in use, index maps them to 0, 1 and 2 and count ends at 3, which
    // needs a depth of 2.
    for (int c = 0; c < 16; ++c) {
        if (!(colours_used >> c & 1u)) continue;
        index[c] = static_cast<uint8_t>(count);
        colours[count++] = {PALETTE[c].r, PALETTE[c].g, PALETTE[c].b};
    }
    const int depth = count <= 2 ? 1 : count <= 4 ? 2 : 4;
    const size_t per_byte = static_cast<size_t>(8 / depth);  // pixels
    // Rounded up to whole bytes, as each PNG row starts on a new byte: 640 pixels at 2 bits take
    // 160 bytes, 641 take 161.
    const size_t row_bytes = (width + per_byte - 1) / per_byte;
    std::vector<uint8_t> packed(row_bytes * height, 0);
    pack_rows(image.pixels.data(), width, height, index, depth, packed.data(), row_bytes);
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = packed.data() + y * row_bytes;

    png.clear();
    png.reserve(4096);
    PngWrite w;
    std::string why;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, fail, ignore_warning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        error = "cannot encode the PNG: out of memory";
        return false;
    }
    // Errors in the libpng calls below come back here with the reason filled in. The buffers and
    // the guard are declared before this point, so the return releases them. The output vector may
    // then hold part of a PNG.
    if (setjmp(png_jmpbuf(w.png))) {
        error = "cannot encode the PNG: " + why;
        return false;
    }
    png_set_write_fn(w.png, &png, append_to, no_flush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(w.png, w.info, colours, count);
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(w.png, 6);
    png_set_compression_mem_level(w.png, 9);
    png_set_compression_buffer_size(w.png, 64 * 1024);
    // Only the pointers are handed over, so rows and packed must live until png_write_png is done.
    png_set_rows(w.png, w.info, rows.data());
    png_write_png(w.png, w.info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

bool write_png(const std::string& path, const Image& image, std::string& error) {
    std::vector<uint8_t> png;
    // Encoding comes before opening, so an image that cannot be encoded leaves an existing file as
    // it was.
    if (!encode_png(image, png, error)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose may change errno, so the value from a failed fwrite is kept. fclose can fail by
    // itself when it flushes the last buffered bytes.
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        error = std::strerror(written ? errno : saved);
        return false;
    }
    return true;
}

bool decode_png(const std::vector<uint8_t>& png, RgbImage& image, std::string& error) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&info, png.data(), png.size())) {
        error = std::string("not a PNG: ") + info.message;
        return false;
    }
    // The format must be set before the size is computed: PNG_IMAGE_SIZE depends on it, and libpng
    // converts whatever the file holds to it. A 640x400 picture takes 768000 bytes.
    info.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(info.width);
    image.height = static_cast<int>(info.height);
    image.rgb.resize(PNG_IMAGE_SIZE(info));
    if (!png_image_finish_read(&info, nullptr, image.rgb.data(), 0, nullptr)) {
        error = std::string("damaged PNG: ") + info.message;
        png_image_free(&info);
        return false;
    }
    return true;
}

bool read_png(const std::string& path, RgbImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (!decode_png(png, image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

RgbImage to_rgb(const Image& image) {
    RgbImage out{image.width, image.height, {}};
    out.rgb.reserve(image.pixels.size() * 3);
    for (uint8_t index : image.pixels) {
        // The same mask as in encode_png, so a number above 15 gives the same colour on both ways.
        const Rgb& c = PALETTE[index & 0x0F];
        out.rgb.insert(out.rgb.end(), {c.r, c.g, c.b});
    }
    return out;
}

}  // namespace host::pixels
