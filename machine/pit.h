// The PC's 8253 programmable interval timer at ports 40h..43h: channel 0
// drives the tick interrupt (IRQ 0, INT 08h), channel 2 the speaker, gated
// by port 61h bit 0. Time is the child's, in seconds; the chip's clock is
// 1,193,182 Hz.
#pragma once

#include <cstdint>

namespace pc {

constexpr double PIT_HZ = 1193182.0;

class Pit {
  public:
    struct Channel {
        uint8_t mode = 3;    // 0..5 (6 and 7 read as 2 and 3)
        uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
        uint32_t reload = 65536;
        double start = 0;      // when the count was loaded (or the gate rose)
        bool counting = true;  // a count is loaded and the gate is high
        bool gate = true;
        bool high_next = false;  // access 3: the next byte written is the high one
        uint8_t low = 0;
        bool latched = false;
        uint16_t latch = 0;
        bool read_high = false;  // access 3: the next byte read is the high one
    };

    Pit();
    // Port 40h + n.
    void write(uint8_t n, uint8_t value, double t);
    uint8_t read(uint8_t n, double t);
    // Channel 2's gate (port 61h bit 0).
    void set_gate2(bool on, double t);

    // The counter of a channel as a latch would read it at t.
    uint16_t count(int channel, double t) const;
    // The channel's output at t.
    bool output(int channel, double t) const;
    // Seconds between two outputs of a mode 2 or 3 channel.
    double period(int channel) const { return channels_[channel].reload / PIT_HZ; }
    // True once after channel 0 got a new count: the tick rate changed.
    bool take_rate_change();
    // Channel 2 runs as a square wave (mode 3, counting): the speaker's tone.
    bool square_wave(int channel) const;
    const Channel& channel(int n) const { return channels_[n]; }

  private:
    Channel channels_[3];
    bool rate_changed_ = false;
};

}  // namespace pc
