// The speaker through the host's sound device (SDL2's audio, which needs no
// window), loaded and opened at the first sound. Where SDL2 or a device is
// missing, nothing is heard and nothing fails.
#pragma once

#include <memory>

#include "machine/speaker.h"

namespace host {

// The library and the device are looked for at the first sound.
std::unique_ptr<pc::SoundOutput> open_sound_device();

// Samples to two outputs (the WAV file and the device), either null.
class SoundPair final : public pc::SoundOutput {
  public:
    SoundPair(pc::SoundOutput* a, pc::SoundOutput* b) : a_(a), b_(b) {}
    void play(const int16_t* samples, size_t count) override {
        if (a_) a_->play(samples, count);
        if (b_) b_->play(samples, count);
    }

  private:
    pc::SoundOutput* a_;
    pc::SoundOutput* b_;
};

}  // namespace host
