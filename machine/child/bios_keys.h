// The BIOS keyboard buffer as the BIOS keeps it in its data area: words of
// ASCII and scan code from 40:80 up to 40:82 (offsets in segment 40h; 001Eh
// and 003Eh, sixteen places), the next to take at 40:1A, the next free at
// 40:1C; empty when they are equal, full when one more would make them so.
#pragma once

#include <cstdint>

#include "machine/platform/bytes.h"
#include "machine/platform/platform.h"

namespace pc {

class BiosKeyBuffer {
  public:
    static constexpr uint16_t START = 0x1E, END = 0x3E;

    void attach(uint8_t* bios_data) { bda_ = bios_data; }
    void reset() {
        put16(bda_ + 0x80, START);
        put16(bda_ + 0x82, END);
        put16(bda_ + 0x1A, START);
        put16(bda_ + 0x1C, START);
    }
    bool empty() const {
        const Bounds b = bounds();
        return b.head == b.tail;
    }
    KeyPress front() const {
        const Bounds b = bounds();
        return KeyPress{bda_[b.head], bda_[b.head + 1]};
    }
    void pop_front() {
        const Bounds b = bounds();
        if (b.head != b.tail) put16(bda_ + 0x1A, next(b, b.head));
    }
    // False when the buffer is full (the key is lost, as on the PC).
    bool push_back(KeyPress key) {
        const Bounds b = bounds();
        const uint16_t after = next(b, b.tail);
        if (after == b.head) return false;
        bda_[b.tail] = key.ascii;
        bda_[b.tail + 1] = key.scan;
        put16(bda_ + 0x1C, after);
        return true;
    }

  private:
    struct Bounds {
        uint16_t start, end, head, tail;
    };
    // The pointers as the program may have left them; ones that make no
    // buffer inside the data area are taken as the BIOS sets them.
    Bounds bounds() const {
        Bounds b{get16(bda_ + 0x80), get16(bda_ + 0x82), get16(bda_ + 0x1A), get16(bda_ + 0x1C)};
        const bool sane = b.start >= START && b.end <= 0xFE && b.start + 4 <= b.end &&
                          (b.start & 1) == 0 && (b.end & 1) == 0;
        if (!sane) {
            b.start = START;
            b.end = END;
        }
        auto inside = [&](uint16_t p) { return p >= b.start && p < b.end && (p & 1) == 0; };
        if (!inside(b.head) || !inside(b.tail)) b.head = b.tail = b.start;
        return b;
    }
    static uint16_t next(const Bounds& b, uint16_t p) {
        return static_cast<uint16_t>(p + 2 >= b.end ? b.start : p + 2);
    }
    uint8_t* bda_ = nullptr;
};

}  // namespace pc
