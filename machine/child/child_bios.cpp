// The child's BIOS: keyboard (INT 09h, 16h) and the clock (INT 08h, 1Ah);
// video (INT 10h) in child_video.cpp.
#include <cstring>

#include "machine/bytes.h"
#include "machine/child/child.h"

extern "C" {
#include <x86emu.h>
}

namespace pc {

namespace {
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;
}

bool Child::take_end_key(const KeyPress& key) {
    if (key.ascii != END_CHILD_KEY_ASCII) return false;
    stop(request_.path + " was ended with Ctrl-]");
    return true;
}

bool Child::poll_key(KeyPress& key) {
    if (keys_.empty()) {
        refresh();
        KeyPress typed;
        if (!machine_.console().poll_key(machine_.screen(), typed)) return false;
        if (take_end_key(typed)) return false;
        keys_.push_back(typed);
    }
    key = keys_.front();
    return true;
}

KeyPress Child::wait_key() {
    for (;;) {
        if (!keys_.empty()) {
            KeyPress key = keys_.front();
            keys_.pop_front();
            return key;
        }
        screen_dirty_ = false;
        trace_.flush();
        KeyPress key = machine_.console().wait_key(machine_.screen());
        if (take_end_key(key)) return {};
        keys_.push_back(key);
    }
}

void Child::keyboard_interrupt() {
    const uint32_t vector = get32(memory_ + 0x09 * 4);
    const bool hooked = vector != ((static_cast<uint32_t>(ROM_SEGMENT) << 16) | (0x09 * 8));
    if (hooked && (regs_.flags & F_IF)) {
        halted_ = false;
        dispatch(0x09);
    } else {
        halted_ = false;  // a key wakes a halted CPU through the BIOS's own handler
    }
}

void Child::int16() {
    auto& r = regs_;
    switch (r.ah()) {
        case 0x00:
        case 0x10: {
            const KeyPress key = wait_key();
            if (end_ != End::None) return;
            r.al() = key.ascii;
            r.ah() = key.scan;
            trace_.line("int16 -> ascii=%02x scan=%02x", key.ascii, key.scan);
            return;
        }
        case 0x01:
        case 0x11: {
            KeyPress key;
            const bool ready = poll_key(key);
            if (ready) {
                r.al() = key.ascii;
                r.ah() = key.scan;
                trace_.line("int16 01 -> ascii=%02x scan=%02x", key.ascii, key.scan);
            } else {
                trace_.line("int16 01 -> none");
            }
            set_zero(!ready);
            return;
        }
        case 0x02:
            r.al() = 0;
            trace_.line("int16 02 -> 00");
            return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT 16h function %02Xh, which this PC's BIOS lacks", r.ah());
    trace_.line("int16 %02x -> unknown", r.ah());
    stop(request_.path + " called " + text);
}

void Child::timer_tick() {
    uint8_t* bda = memory_ + 0x400;
    uint32_t ticks = get32(bda + 0x6C) + 1;
    if (ticks >= TICKS_PER_DAY) {
        ticks = 0;
        bda[0x70] = 1;
    }
    put32(bda + 0x6C, ticks);
    const uint32_t vector = get32(memory_ + 0x1C * 4);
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
            bda[0x70] = 0;
            trace_.line("int1a 00 -> %08x", ticks);
            return;
        }
        case 0x01:
            put32(bda + 0x6C, (static_cast<uint32_t>(r.cx()) << 16) | r.dx());
            trace_.line("int1a 01 ticks=%04x%04x", r.cx(), r.dx());
            return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT 1Ah function %02Xh, which this PC's BIOS lacks", r.ah());
    trace_.line("int1a %02x -> unknown", r.ah());
    stop(request_.path + " called " + text);
}

}  // namespace pc
