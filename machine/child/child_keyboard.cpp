// The child's keyboard as the PC delivers it: each key press is a make
// code at port 60h and IRQ 1 (INT 09h), its break code (make | 80h) a
// moment later, with the shift, Ctrl or Alt key's own codes around it. The
// BIOS's INT 09h handler keeps the shift flags at 40:17 and puts the key
// into its buffer in the data area, where INT 16h and DOS take it. A
// program that hooks INT 09h sees every code first and decides whether the
// BIOS gets it.
#include <algorithm>
#include <cstring>

#include "machine/child/child.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {

// How long a key is held down.
constexpr double KEY_HOLD = 0.05;

constexpr uint8_t LEFT_SHIFT = 0x2A, CTRL = 0x1D, ALT = 0x38;

// The characters of the US keyboard with Shift, by scan code.
char shifted(uint8_t scan) {
    static const char* const rows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                       "|ZXCVBNM<>?"};
    static const uint8_t first[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r) {
        const size_t n = std::strlen(rows[r]);
        if (scan >= first[r] && scan < first[r] + n) return rows[r][scan - first[r]];
    }
    return 0;
}

// The key's own make code and the shift key held with it (0: none).
struct Codes {
    uint8_t modifier = 0, make = 0;
};

Codes codes_of(const KeyPress& key) {
    const uint8_t a = key.ascii, s = key.scan;
    if (s == 0 || s >= 0x80) return {};
    if (a == 0) {
        if (s >= 0x54 && s <= 0x5D) return {LEFT_SHIFT, static_cast<uint8_t>(0x3B + s - 0x54)};
        if (s >= 0x5E && s <= 0x67) return {CTRL, static_cast<uint8_t>(0x3B + s - 0x5E)};
        if (s >= 0x68 && s <= 0x71) return {ALT, static_cast<uint8_t>(0x3B + s - 0x68)};
        if (s >= 0x78 && s <= 0x83) return {ALT, static_cast<uint8_t>(0x02 + s - 0x78)};
        if (s >= 0x10 && s <= 0x32) return {ALT, s};  // Alt and a letter
        switch (s) {
            case 0x0F:
                return {LEFT_SHIFT, 0x0F};  // Shift-Tab
            case 0x73:
                return {CTRL, 0x4B};
            case 0x74:
                return {CTRL, 0x4D};
            case 0x75:
                return {CTRL, 0x4F};
            case 0x76:
                return {CTRL, 0x51};
            case 0x77:
                return {CTRL, 0x47};
            case 0x84:
                return {CTRL, 0x49};
        }
        return {0, s};
    }
    // Ctrl and a letter or one of the few other keys with a control code.
    if (a < 0x20 && s != 0x01 && s != 0x0E && s != 0x0F && s != 0x1C) return {CTRL, s};
    if (a != ' ' && shifted(s) == static_cast<char>(a)) return {LEFT_SHIFT, s};
    return {0, s};
}

}  // namespace

void Child::set_up_keyboard() {
    uint8_t* bda = memory_ + 0x400;
    keys_.attach(bda);
    keys_.reset();
    bda[0x17] = 0;
    bda[0x18] = 0;
}

void Child::queue_key(const KeyPress& key, double t, bool buffer) {
    const Codes c = codes_of(key);
    if (!c.make) {
        // No key of the keyboard gives it: straight into the buffer.
        if (buffer) keys_.push_back(key);
        return;
    }
    std::vector<ScanEvent> events;
    if (c.modifier) events.push_back({t, c.modifier, {}, false});
    events.push_back({t, c.make, key, buffer});
    events.push_back({t + KEY_HOLD, static_cast<uint8_t>(c.make | 0x80), {}, false});
    if (c.modifier)
        events.push_back({t + KEY_HOLD, static_cast<uint8_t>(c.modifier | 0x80), {}, false});
    // Bounded: a program that never lets the codes through gets no more.
    if (scan_events_.size() > 64) return;
    for (const ScanEvent& e : events) {
        auto at = std::upper_bound(scan_events_.begin(), scan_events_.end(), e.due,
                                   [](double due, const ScanEvent& x) { return due < x.due; });
        scan_events_.insert(at, e);
    }
}

bool Child::make_pending() const {
    return std::any_of(scan_events_.begin(), scan_events_.end(),
                       [](const ScanEvent& e) { return !(e.code & 0x80); });
}

bool Child::int09_hooked() const {
    return get32(memory_ + 0x09 * 4) != ((static_cast<uint32_t>(ROM_SEGMENT) << 16) | (0x09 * 8));
}

void Child::keyboard_events(double t) {
    if (scan_events_.empty() || scan_events_.front().due > t) return;
    if (!int09_hooked()) {
        deliver_without_cpu(t);
        halted_ = false;  // a key wakes a halted CPU through the BIOS's handler
        return;
    }
    if (!(regs_.flags & cpu::IF)) return;  // IRQ 1 waits
    current_scan_ = scan_events_.front();
    scan_events_.pop_front();
    last_scan_ = current_scan_.code;
    halted_ = false;
    dispatch(0x09);
}

// No program between the keyboard and the BIOS: its handler takes every
// code that is due at once.
void Child::deliver_without_cpu(double t) {
    while (!scan_events_.empty() && scan_events_.front().due <= t) {
        current_scan_ = scan_events_.front();
        scan_events_.pop_front();
        last_scan_ = current_scan_.code;
        bios_keyboard();
    }
}

void Child::bios_keyboard() {
    uint8_t* flags = memory_ + 0x417;
    const uint8_t code = last_scan_;
    const bool make = !(code & 0x80);
    uint8_t bit = 0;
    switch (code & 0x7F) {
        case 0x36:
            bit = 0x01;
            break;
        case 0x2A:
            bit = 0x02;
            break;
        case 0x1D:
            bit = 0x04;
            break;
        case 0x38:
            bit = 0x08;
            break;
        case 0x46:
            if (make) *flags ^= 0x10;  // the locks toggle on each press
            return;
        case 0x45:
            if (make) *flags ^= 0x20;
            return;
        case 0x3A:
            if (make) *flags ^= 0x40;
            return;
    }
    if (bit) {
        *flags = make ? static_cast<uint8_t>(*flags | bit) : static_cast<uint8_t>(*flags & ~bit);
        return;
    }
    if (make && current_scan_.buffer && current_scan_.code == code) {
        current_scan_.buffer = false;  // a handler chained twice buffers it once
        keys_.push_back(current_scan_.key);
    }
}

bool Child::poll_key(KeyPress& key) {
    if (keys_.empty()) {
        refresh();
        if (!make_pending()) {
            KeyPress typed;
            if (!machine_.console().poll_key(machine_.screen(), typed)) return false;
            if (take_end_key(typed)) return false;
            queue_key(typed, now());
            // Without a hook the BIOS has it at once; a hook sees it at the
            // next interrupt.
            if (!int09_hooked()) deliver_without_cpu(now());
        }
        if (keys_.empty()) return false;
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
        if (int09_hooked()) {
            // DOS waiting for a key: it has it, and the hook sees its codes.
            queue_key(key, now(), false);
            keys_.push_back(key);
        } else {
            queue_key(key, now());
            deliver_without_cpu(now());
        }
    }
}

void Child::int16() {
    auto& r = regs_;
    switch (r.ah()) {
        case 0x00:
        case 0x10: {
            if (keys_.empty() && int09_hooked()) {
                // The key goes through the program's INT 09h handler first:
                // the BIOS asks again until its buffer has one.
                if (!make_pending()) {
                    trace_.flush();
                    const KeyPress key = machine_.console().wait_key(machine_.screen());
                    if (take_end_key(key)) return;
                    queue_key(key, now());
                }
                r.ip = static_cast<uint16_t>(0x16 * 8 + 1);
                return;
            }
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
        case 0x12:
            r.al() = memory_[0x417];
            trace_.line("int16 02 -> %02x", r.al());
            return;
    }
    bios_lacks(0x16, r.ah());
}

}  // namespace pc
