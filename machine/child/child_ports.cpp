// The PC's I/O ports as a child program reaches them: the timer (40h..43h),
// the keyboard's data port (60h), port 61h (speaker gate and data) and the
// PC/XT's port 62h here, the display adapters' in the reader's machine.
#include <cmath>

#include "machine/child/child.h"

namespace pc {

namespace {
// Memory refresh toggles port 61h bit 4 every 15 microseconds (on the AT
// and later; programs time short waits by it).
constexpr double REFRESH_TOGGLE = 15.085e-6;
// The timer cannot make the tick faster than this (a count of 24).
constexpr double SHORTEST_TICK = 20e-6;
// The BIOS beep: channel 2 at 1193182 / 1331 = 896 Hz for half a second.
constexpr uint16_t BEEP_COUNT = 0x533;
constexpr double BEEP_SECONDS = 0.5;
}  // namespace

uint8_t Child::port_in(uint16_t port) {
    switch (port) {
        case 0x60:
            trace_.port_read(port);
            return last_scan_;
        case 0x40:
        case 0x41:
        case 0x42:
            trace_.port_read(port);
            return pit_.read(static_cast<uint8_t>(port - 0x40), now());
        case 0x61: {
            trace_.port_read(port);
            const double t = now();
            const bool refresh = static_cast<uint64_t>(t / REFRESH_TOGGLE) & 1;
            return static_cast<uint8_t>((port61_ & 0x0F) | (refresh ? 0x10 : 0) |
                                        (pit_.output(2, t) ? 0x20 : 0));
        }
        case 0x62:
            // The PC/XT's: bit 5 is channel 2's output.
            trace_.port_read(port);
            return pit_.output(2, now()) ? 0x20 : 0x00;
    }
    return machine_.port_in(port);
}

void Child::port_out(uint16_t port, uint8_t value) {
    machine_.port_out(port, value);  // the service log, the adapters
    // The display adapter's registers: the next refresh shows their effect.
    if (port >= PORT_CRTC_INDEX && port <= PORT_COLOUR_SELECT) screen_dirty_ = true;
    if (port >= 0x40 && port <= 0x43) {
        const double t = now();
        pit_.write(static_cast<uint8_t>(port - 0x40), value, t);
        if (pit_.take_rate_change()) {
            // INT 08h at the new rate from now on; the BIOS counts each.
            tick_period_ = std::max(pit_.period(0), SHORTEST_TICK);
            next_tick_ = t + tick_period_;
        }
        if (port == 0x42 || port == 0x43) speaker_changed();
    } else if (port == 0x61) {
        beep_end_ = -1;  // the program has the speaker
        set_port61(value);
    }
}

void Child::set_port61(uint8_t value) {
    port61_ = value;
    pit_.set_gate2(value & 1, now());
    speaker_changed();
}

void Child::speaker_changed() {
    if (!speaker_) return;
    const double ts = sound_time(), tp = now();
    Speaker::Input in;
    in.data = port61_ & 2;
    in.square = pit_.square_wave(2);
    in.period = pit_.period(2);
    in.start = ts - (tp - pit_.channel(2).start);
    in.level = pit_.output(2, tp);
    speaker_->set(ts, in);
}

void Child::sound_events() {
    if (beep_end_ >= 0 && now() >= beep_end_) {
        beep_end_ = -1;
        set_port61(beep_saved61_);
    }
    if (speaker_) {
        speaker_->advance(sound_time());
        // Heard in real time: what is made goes out at once. Otherwise
        // (headless, to a file) it goes in the speaker's whole blocks.
        if (runner_.settings_.real_time) speaker_->flush();
    }
}

void Child::beep() {
    if (!speaker_ && !runner_.settings_.mute) machine_.console().beep();
    const double t = now();
    if (beep_end_ < 0) beep_saved61_ = port61_;
    pit_.write(3, 0xB6, t);  // channel 2, low then high byte, square wave
    pit_.write(2, BEEP_COUNT & 0xFF, t);
    pit_.write(2, BEEP_COUNT >> 8, t);
    set_port61(static_cast<uint8_t>(port61_ | 3));
    beep_end_ = t + BEEP_SECONDS;
}

}  // namespace pc
