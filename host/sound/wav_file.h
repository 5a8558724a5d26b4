// --audio=FILE.wav: the speaker's samples as a 16-bit mono WAV file,
// written as they come in blocks of 32 KiB; the header's sizes are filled
// in at the close (left at their largest on a pipe, which cannot seek).
// An existing file is written over in place and cut to its new length at
// the close, not emptied at the open: on a file system that allocates
// blocks late, emptying a file makes its close wait for the new blocks to
// be written out, and writing over cached pages allocates none.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "machine/speaker.h"

namespace host {

class WavFile final : public pc::SoundOutput {
  public:
    // The file is created (or emptied) at once; error() tells a failure.
    explicit WavFile(const std::string& path);
    ~WavFile() override;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    void play(const int16_t* samples, size_t count) override;
    // Writes the sizes and closes: 0, or the errno of the first failure.
    int close();
    int error() const { return error_; }
    uint64_t samples() const { return samples_; }
    // Sound past this many bytes of samples (some three hours) is left out.
    static constexpr uint64_t MAX_DATA_BYTES = 1ull << 30;

  private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // the stream's
    int error_ = 0;
    uint64_t samples_ = 0;
};

}  // namespace host
