// The child's BIOS: the clock (INT 08h, 1Ah); the keyboard's part (INT 09h,
// 16h) is in child_keyboard.cpp, video (INT 10h) in child_video.cpp.
#include <cstring>

#include "machine/child/child.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {
// The count runs from 0 to 1800AFh; this value itself is midnight.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
}

void Child::bios_lacks(uint8_t vector, uint8_t function) {
    char text[80];
    std::snprintf(text, sizeof text, "INT %02Xh function %02Xh, which this PC's BIOS lacks", vector,
                  function);
    trace_.line("int%02x %02x -> unknown", vector, function);
    stop(request_.path + " called " + text);
}

bool Child::take_end_key(const KeyPress& key) {
    if (key.ascii != END_CHILD_KEY_ASCII) return false;
    stop(request_.path + " was ended with Ctrl-]");
    return true;
}

// Adds one tick to the count at 0040:006C, which INT 21h function 2Ch also turns into the time of
// day.
void Child::timer_tick() {
    uint8_t* bda = memory_ + 0x400;
    uint32_t ticks = get32(bda + 0x6C) + 1;
    if (ticks >= TICKS_PER_DAY) {
        ticks = 0;
        // A flag, not a counter: two midnights with no INT 1Ah function 00h between them read as
        // one.
        bda[0x70] = 1;
    }
    put32(bda + 0x6C, ticks);
    const uint32_t vector = get32(memory_ + 0x1C * 4);
    // The ROM's stub for vector n is at offset n * 8, so 1Ch's is at E0h; while the vector still
    // points there, no program has hooked the tick and the dispatch is skipped.
    if (vector != ((static_cast<uint32_t>(ROM_SEGMENT) << 16) | (0x1C * 8))) dispatch(0x1C);
}

void Child::int1a() {
    auto& r = regs_;
    uint8_t* bda = memory_ + 0x400;
    switch (r.ah()) {
        case 0x00: {
            const uint32_t ticks = get32(bda + 0x6C);
            r.cx() = static_cast<uint16_t>(ticks >> 16);
            r.dx() = static_cast<uint16_t>(ticks);
            r.al() = bda[0x70];
            // Reading clears the flag, so a midnight is reported once.
            bda[0x70] = 0;
            trace_.line("int1a 00 -> %08x", ticks);
            return;
        }
        case 0x01:
            // A count of 1800B0h or more goes to 0 at the next tick, with the midnight flag set.
            put32(bda + 0x6C, (static_cast<uint32_t>(r.cx()) << 16) | r.dx());
            trace_.line("int1a 01 ticks=%04x%04x", r.cx(), r.dx());
            return;
    }
    bios_lacks(0x1A, r.ah());
}

}  // namespace pc
