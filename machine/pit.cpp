/*
 * Three timer channels are worked out from elapsed time instead of being ticked. A data write
 * stores a channel's reload value and start time, and the current count and output level are
 * computed from these whenever asked. Control writes set the access and mode that later reads and
 * writes follow, so they must come before the data bytes.
 */
#include "machine/pit.h"

#include <cmath>

namespace pc {

Pit::Pit() {
    // Channel 2 waits for its gate, as the firmware leaves it.
    channels_[2].gate = false;
    channels_[2].counting = false;
}

namespace {
uint64_t clocks_since(const Pit::Channel& c, double t) {
    const double d = (t - c.start) * PIT_HZ;
    // A time before the start counts as 0 clocks, since converting a negative double to unsigned
    // is undefined.
    return d > 0 ? static_cast<uint64_t>(d) : 0;
}
}  // namespace

void Pit::write(uint8_t n, uint8_t value, double t) {
    if (n == 3) {
        const int select = value >> 6;
        if (select == 3) return;  // the 8254's read-back command: this is an 8253
        Channel& c = channels_[select];
        const uint8_t access = (value >> 4) & 3;
        if (access == 0) {
            // Counter latch: the count is held until it has been read.
            if (!c.latched) {
                c.latch = count(select, t);
                c.latched = true;
                c.read_high = false;
            }
            return;
        }
        c.access = access;
        c.mode = (value >> 1) & 7;
        // Modes 6 and 7 are aliases of 2 and 3.
        if (c.mode >= 6) c.mode = static_cast<uint8_t>(c.mode - 4);
        c.high_next = false;
        c.read_high = false;
        c.latched = false;
        return;
    }
    if (n > 2) return;
    Channel& c = channels_[n];
    uint32_t value16 = 0;
    switch (c.access) {
        case 1:
            value16 = value;
            break;
        case 2:
            value16 = static_cast<uint32_t>(value) << 8;
            break;
        default:
            if (!c.high_next) {
                // The low byte only waits here; the old reload stays in force until the high byte
                // arrives.
                c.low = value;
                c.high_next = true;
                return;
            }
            c.high_next = false;
            value16 = c.low | (static_cast<uint32_t>(value) << 8);
            break;
    }
    c.reload = value16 ? value16 : 65536;
    c.start = t;
    // With its gate low, channel 2 keeps the reload but stands still until set_gate2 starts it.
    c.counting = c.gate;
    if (n == 0) rate_changed_ = true;
}

uint8_t Pit::read(uint8_t n, double t) {
    if (n > 2) return 0xFF;
    Channel& c = channels_[n];
    const uint16_t value = c.latched ? c.latch : count(n, t);
    uint8_t byte = 0;
    switch (c.access) {
        case 1:
            byte = static_cast<uint8_t>(value);
            c.latched = false;
            break;
        case 2:
            byte = static_cast<uint8_t>(value >> 8);
            c.latched = false;
            break;
        default:
            byte = c.read_high ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
            // A latched count is released only after its high byte, so both halves come from the
            // same moment.
            if (c.read_high) c.latched = false;
            c.read_high = !c.read_high;
            break;
    }
    return byte;
}

void Pit::set_gate2(bool on, double t) {
    Channel& c = channels_[2];
    if (on && !c.gate) {
        // A rising gate starts the count again (modes 1, 2, 3 and 5).
        c.start = t;
        c.counting = true;
    }
    if (!on) c.counting = false;
    c.gate = on;
}

uint16_t Pit::count(int channel, double t) const {
    const Channel& c = channels_[channel];
    if (!c.counting) return static_cast<uint16_t>(c.reload);
    const uint64_t clocks = clocks_since(c, t);
    switch (c.mode) {
        case 3: {
            // Down by two, twice a period.
            const uint64_t half = (c.reload + 1) / 2;
            // Reload 5 gives half = 3, so clocks 0 to 4 read 4, 2, 0, 4, 2.
            const uint64_t in_half = clocks % c.reload % half;
            return static_cast<uint16_t>((c.reload & ~1u) - 2 * in_half);
        }
        case 2:
            return static_cast<uint16_t>(c.reload - clocks % c.reload);
        default:
            // The count runs on past zero: reload 10 after 12 clocks reads 65534.
            return static_cast<uint16_t>((c.reload - clocks % 65536 + 65536) % 65536);
    }
}

bool Pit::output(int channel, double t) const {
    const Channel& c = channels_[channel];
    if (!c.counting) return c.mode != 0;
    const uint64_t clocks = clocks_since(c, t);
    switch (c.mode) {
        case 3:
            // An odd reload gives the high half the extra clock: 5 is 3 high, 2 low.
            return clocks % c.reload < (c.reload + 1) / 2;
        case 0:
        case 1:
            return clocks >= c.reload;
        default:
            return true;
    }
}

// Reading clears the flag, so several channel 0 loads between calls report as one change.
bool Pit::take_rate_change() {
    const bool changed = rate_changed_;
    rate_changed_ = false;
    return changed;
}

bool Pit::square_wave(int channel) const {
    const Channel& c = channels_[channel];
    return c.counting && c.mode == 3;
}

}  // namespace pc
