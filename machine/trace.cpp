/*
 * Log lines are printed at once, while port reads are only counted until another port, another
 * line, a prefix change or a flush ends the run.
 */
#include "machine/trace.h"

#include <cstdarg>

namespace pc {

void Trace::write_line(const char* format, ...) {
    // Pending reads happened before this line, so they go out first to keep the log in call order.
    flush_reads();
    if (prefix_) std::fputs(prefix_, out_);
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
    std::fputc('\n', out_);
}

void Trace::count_read(uint16_t port) {
    if (read_count_ != 0 && port != read_port_) flush_reads();
    read_port_ = port;
    ++read_count_;
}

void Trace::flush_reads() {
    if (read_count_ == 0) return;
    if (prefix_) std::fputs(prefix_, out_);
    std::fprintf(out_, "in %x x%llu\n", read_port_, static_cast<unsigned long long>(read_count_));
    read_count_ = 0;
}

void Trace::flush() {
    if (!out_) return;
    flush_reads();
    std::fflush(out_);
}

void quote_bytes(const uint8_t* bytes, size_t count, char* out, size_t out_size) {
    size_t n = 0;
    // Reserves five characters, an escape plus the terminator, so an escape is never cut; output
    // of five bytes or fewer therefore stays empty.
    for (size_t i = 0; i < count && n + 5 < out_size; ++i) {
        uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out[n++] = static_cast<char>(b);
        } else {
            static const char hex[] = "0123456789abcdef";
            out[n++] = '\\';
            out[n++] = 'x';
            out[n++] = hex[b >> 4];
            out[n++] = hex[b & 15];
        }
    }
    if (out_size) out[n < out_size ? n : out_size - 1] = '\0';
}

}  // namespace pc
