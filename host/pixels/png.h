// Indexed images as PNG files (libpng): a palette of the colours used, at
// 1, 2 or 4 bits a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/pixels/pixel_renderer.h"

namespace host::pixels {

// The image as a palette PNG of the adapter's colours it uses. False with a
// reason on failure.
bool encode_png(const Image& image, std::vector<uint8_t>& png, std::string& error);
bool write_png(const std::string& path, const Image& image, std::string& error);

// A PNG file as 8-bit RGB, three bytes a pixel, row by row (for tests and
// tools that compare pictures).
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
bool decode_png(const std::vector<uint8_t>& png, RgbImage& image, std::string& error);
bool read_png(const std::string& path, RgbImage& image, std::string& error);
// An indexed image in the adapter's colours, as RGB.
RgbImage to_rgb(const Image& image);

}  // namespace host::pixels
