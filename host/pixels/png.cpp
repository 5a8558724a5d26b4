#include "host/pixels/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host::pixels {

namespace {

// The adapter's colours as libpng's colour map: RGB triples.
std::vector<uint8_t> palette_rgb() {
    std::vector<uint8_t> map;
    for (const Rgb& c : PALETTE) map.insert(map.end(), {c.r, c.g, c.b});
    return map;
}

}  // namespace

bool encode_png(const Image& image, std::vector<uint8_t>& png, std::string& error) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.width);
    info.height = static_cast<png_uint_32>(image.height);
    info.format = PNG_FORMAT_RGB_COLORMAP;
    info.colormap_entries = PALETTE.size();
    const std::vector<uint8_t> map = palette_rgb();
    // Room for the packed pixels and then some: a screen of text compresses
    // far below that, so one pass nearly always does.
    png_alloc_size_t size = image.pixels.size() / 2 + 4096;
    png.resize(size);
    if (!png_image_write_to_memory(&info, png.data(), &size, 0, image.pixels.data(), image.width,
                                   map.data())) {
        if (size <= png.size()) {
            error = std::string("cannot encode the PNG: ") + info.message;
            return false;
        }
        png.resize(size);
        if (!png_image_write_to_memory(&info, png.data(), &size, 0, image.pixels.data(),
                                       image.width, map.data())) {
            error = std::string("cannot encode the PNG: ") + info.message;
            return false;
        }
    }
    png.resize(size);
    return true;
}

bool write_png(const std::string& path, const Image& image, std::string& error) {
    std::vector<uint8_t> png;
    if (!encode_png(image, png, error)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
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
        const Rgb& c = PALETTE[index & 0x0F];
        out.rgb.insert(out.rgb.end(), {c.r, c.g, c.b});
    }
    return out;
}

}  // namespace host::pixels
