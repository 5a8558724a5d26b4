#include "articles/plain_text.h"

#include <cstring>

#include "articles/loader.h"

namespace reader {

namespace {

constexpr uint8_t CTRL_Z = 0x1A;
// The most one 80-byte record can store: 80 line ends at column 0.
constexpr uint16_t MOST_PER_RECORD = 80 * 80;

}  // namespace

PlainText::PlainText(LineSink sink) : sink_(std::move(sink)), image_(65536) {
    s_.text_buffer = image_.data();
    reset_loader(s_);
}

void PlainText::hand_on_complete_lines() {
    for (uint16_t line = 0; line < s_.line_count; ++line)
        sink_(image_.data() + static_cast<size_t>(line) * s_.line_width, s_.line_width, true);
    // The unfinished line moves to the start; positions and columns stay
    // the same modulo 8, which is all a TAB looks at.
    std::memmove(image_.data(), image_.data() + s_.write_pos - s_.column, s_.column);
    s_.write_pos = s_.column;
    s_.line_count = 0;
}

bool PlainText::feed(const uint8_t* data, size_t size) {
    while (!ended_ && size > 0) {
        size_t n = size < sizeof s_.record_buffer ? size : sizeof s_.record_buffer;
        // The Ctrl-Z ends the text; the loader's end fill is no part of it,
        // so the Ctrl-Z itself is never converted.
        const void* end = std::memchr(data, CTRL_Z, n);
        if (end) {
            n = static_cast<size_t>(static_cast<const uint8_t*>(end) - data);
            ended_ = true;
        }
        std::memcpy(s_.record_buffer, data, n);
        convert_record(s_, static_cast<uint16_t>(n));
        if (s_.write_pos > s_.buffer_limit - MOST_PER_RECORD) hand_on_complete_lines();
        data += n;
        size -= n;
    }
    return !ended_;
}

void PlainText::finish() {
    hand_on_complete_lines();
    if (s_.column > 0) sink_(image_.data(), s_.column, false);
    s_.column = 0;
    s_.write_pos = 0;
    ended_ = true;
}

}  // namespace reader
