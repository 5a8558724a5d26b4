// The service log: one line per firmware, DOS or port call, lower-case hex.
// Consecutive reads of one port are folded into one line with their count.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pc {

class Trace {
  public:
    Trace() = default;
    explicit Trace(std::FILE* out) : out_(out) {}
    ~Trace() { flush(); }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool enabled() const { return out_ != nullptr; }
    void set_output(std::FILE* out) {
        flush();
        out_ = out;
    }
    // printf-style line without the line end; costs one test when the log
    // is off.
    template <typename... Args>
    void line(const char* format, Args... args) {
        if (!out_) return;
        if constexpr (sizeof...(Args) == 0) {
            write_line("%s", format);
        } else {
            write_line(format, args...);
        }
    }
    void port_read(uint16_t port) {
        if (out_) count_read(port);
    }
    void flush();
    // Written before every line from now on: marks the calls of a child
    // program ("child "). Null for none.
    void set_prefix(const char* prefix) {
        flush_reads_if_on();
        prefix_ = prefix;
    }

  private:
    void flush_reads_if_on() {
        if (out_) flush_reads();
    }
    void write_line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void count_read(uint16_t port);
    void flush_reads();
    std::FILE* out_ = nullptr;
    const char* prefix_ = nullptr;
    uint16_t read_port_ = 0;
    uint64_t read_count_ = 0;
};

// Quotes a byte string for the log: printable ASCII as is, '"' and '\' and
// every other byte as \xNN.
void quote_bytes(const uint8_t* bytes, size_t count, char* out, size_t out_size);

}  // namespace pc
