// The PC's speaker as sound: the AND of port 61h bit 1 and the timer's
// channel 2 output, integrated over each sample period (so that tones above
// half the sample rate fade rather than alias) and passed through a
// DC-blocking filter, as the speaker cone passes no steady level. Fed by the
// port writes at the child's time; samples go to a SoundOutput. A steady
// level or a tone of a fixed frequency is rendered a stretch between edges
// at a time: the whole samples inside a stretch all have the same input, so
// they are made in bulk (the filter's decay), not integrated one by one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

constexpr int SOUND_SAMPLE_RATE = 44100;

// Where the speaker's samples go (a WAV file, a sound device): 16-bit mono
// at SOUND_SAMPLE_RATE, in order, in the child's time.
class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    virtual void play(const int16_t* samples, size_t count) = 0;
};

// How a held level's decay is made: in the widest vector registers the
// host has (the default), in SSE2's (or eight lanes of plain code where
// there is no SSE2), or one sample at a time. Every way makes the same
// samples; tests and benchmarks choose.
enum class DecayKernel { Widest, Sse2, Scalar };
void set_decay_kernel(DecayKernel kernel);

class Speaker {
  public:
    // What drives the cone from a moment on.
    struct Input {
        bool data = false;    // port 61h bit 1
        bool square = false;  // channel 2 runs a square wave (else `level`)
        double period = 0;    // of the square wave, seconds
        double start = 0;     // when a period began
        bool level = true;    // channel 2's output while not a square wave
    };

    explicit Speaker(SoundOutput* output) : output_(output) { find_level(); }
    ~Speaker() { flush(); }
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // The input changes at t (seconds of child time): what came before it
    // is rendered with the old input.
    void set(double t, const Input& input);
    // Renders up to t.
    void advance(double t);
    // Hands the samples rendered so far to the output.
    void flush();
    uint64_t samples_rendered() const { return sample_index_; }
    // Samples the bulk decay may write past the ones it makes.
    static constexpr size_t OVERRUN = 8;

  private:
    // More samples than this are handed on at once.
    static constexpr size_t CHUNK = 2048;

    // The cone's level integrated over [a, b) with the current input.
    double integral(double a, double b) const;
    // The level from time_ on and when it next changes (a square wave's
    // next edge; +infinity for a steady level).
    void find_level();
    // Per sample, by integrating: square waves of a few samples a period.
    void advance_integrating(double t);
    // Per stretch of one level: whole samples in bulk, a held level's
    // decay made by `Decay`, inlined (a call would have the stretch's state
    // saved and restored around it); the same compiled for AVX2.
    template <auto Decay>
    void advance_stretches(double t);
    void advance_stretches_avx2(double t);
    // The DC-blocking filter's state and the samples in pending_: a copy
    // in locals (registers) while a stretch is rendered.
    struct Filter {
        double last_x = 0, last_y = 0;
        size_t count = 0;  // of pending_
    };
    void finish_sample(Filter& f, double mean);
    // `count` whole samples all of the cone's level `high`.
    template <auto Decay>
    void constant_samples(Filter& f, bool high, uint64_t count);
    // Hands pending_ on when it holds a chunk.
    void hand_on(Filter& f);

    SoundOutput* output_;
    Input input_;
    double time_ = 0;            // rendered up to here
    uint64_t sample_index_ = 0;  // the sample under way
    double sum_ = 0;             // its integral so far
    Filter filter_;
    // The level from time_ until next_edge_, the end of half period
    // half_index_ of a square wave.
    bool high_ = false;
    double next_edge_ = 0;
    double half_index_ = 0;
    int16_t pending_[2 * CHUNK + OVERRUN];
};

}  // namespace pc
