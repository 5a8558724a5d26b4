#include "machine/speaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace pc {

namespace {
constexpr double SAMPLE = 1.0 / SOUND_SAMPLE_RATE;
// About a quarter of full scale: the filter's overshoot on an edge stays
// inside 16 bits.
constexpr double AMPLITUDE = 9000.0;
// The DC-blocking pole: a corner near 20 Hz.
constexpr double POLE = 0.997;
// Square waves with a shorter period than this many samples are rendered
// per sample: their edges are more than the samples.
constexpr double SHORTEST_STRETCHED_PERIOD = 4 * SAMPLE;
// The filter's output below this rounds to 0 for good.
constexpr double SILENT = 0.5;
// A held level's decay is made this many samples at a time.
constexpr size_t DECAY_BLOCK = 256;
// POLE^k for k = 0 .. DECAY_BLOCK + DECAY_LANES: a block is made
// DECAY_LANES samples at a time, the last few past its end.
constexpr size_t DECAY_LANES = Speaker::OVERRUN;
constexpr auto POLE_POWERS = [] {
    std::array<double, DECAY_BLOCK + DECAY_LANES + 1> p{};
    p[0] = 1;
    for (size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * POLE;
    return p;
}();

double sample_start(uint64_t index) {
    // Through a signed integer: one instruction, where an unsigned one's
    // conversion takes several (and indexes stay far below 2^63).
    return static_cast<double>(static_cast<int64_t>(index)) * SAMPLE;
}

// Whether a whole number is even, as fmod(x, 2) == 0 tells but without
// the maths library (which only this would load on a run that plays): every
// double from 2^53 up is even; infinity and NaN are not.
bool even(double x) {
    constexpr double EXACT = 9007199254740992.0;  // 2^53
    if (std::abs(x) < EXACT) return (static_cast<int64_t>(x) & 1) == 0;
    return std::isfinite(x);
}

int16_t to_sample(double y) {
    return static_cast<int16_t>(std::clamp(y, -32767.0, 32767.0));
}
}  // namespace

double Speaker::integral(double a, double b) const {
    if (!input_.data) return 0;
    if (!input_.square || input_.period <= 0) return input_.level ? b - a : 0;
    // High for the first half of each period.
    const double p = input_.period, half = p / 2;
    auto high_time = [&](double t) {
        const double u = t - input_.start;
        const double whole = std::floor(u / p);
        return whole * half + std::min(u - whole * p, half);
    };
    return high_time(b) - high_time(a);
}

void Speaker::find_level() {
    next_edge_ = std::numeric_limits<double>::infinity();
    high_ = input_.data && input_.level;
    if (!input_.data || !input_.square || input_.period <= 0) return;
    // Half periods since the wave's start: even ones are high.
    const double half = input_.period / 2;
    half_index_ = std::floor((time_ - input_.start) / half);
    next_edge_ = input_.start + (half_index_ + 1) * half;
    if (next_edge_ <= time_) {  // rounding put time_ at the very end of one
        half_index_ += 1;
        next_edge_ = input_.start + (half_index_ + 1) * half;
    }
    high_ = even(half_index_);
}

[[gnu::always_inline]] inline void Speaker::finish_sample(double mean) {
    const double x = (2 * mean - 1) * AMPLITUDE;
    const double y = x - last_x_ + POLE * last_y_;
    last_x_ = x;
    last_y_ = y;
    pending_[pending_count_++] = to_sample(y);
    if (pending_count_ >= CHUNK) [[unlikely]]
        flush();
}

[[gnu::always_inline]] inline void Speaker::constant_samples(bool high, uint64_t count) {
    if (!count) return;
    finish_sample(high ? 1 : 0);  // the step, if the level changed
    --count;
    // The input stays at last_x_: the filter's output decays by the pole
    // each sample, sample k of a block the block's start times POLE^k.
    while (count) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, 2 * CHUNK - pending_count_));
        int16_t* out = pending_ + pending_count_;
        const double y = last_y_;
        if (std::abs(y) < SILENT) {
            last_y_ = 0;
            std::fill(out, out + n, 0);
        } else {
            n = std::min(n, DECAY_BLOCK);
            if (std::abs(y) <= 32767) {
                // A decay stays inside 16 bits once it starts there. Eight
                // at a time, in vector registers; up to seven past the end
                // (room the buffer has), written over by what comes next.
                for (size_t i = 0; i < n; i += DECAY_LANES) {
                    for (size_t j = 0; j < DECAY_LANES; ++j)
                        out[i + j] = static_cast<int16_t>(y * POLE_POWERS[i + j + 1]);
                }
            } else {
                for (size_t i = 0; i < n; ++i) out[i] = to_sample(y * POLE_POWERS[i + 1]);
            }
            last_y_ = y * POLE_POWERS[n];
        }
        pending_count_ += n;
        count -= n;
        if (pending_count_ >= CHUNK) flush();
    }
}

void Speaker::advance_integrating(double t) {
    while (time_ < t) {
        const double sample_end = sample_start(sample_index_ + 1);
        const double to = std::min(t, sample_end);
        sum_ += integral(time_, to);
        time_ = to;
        if (to >= sample_end) {
            finish_sample(sum_ / SAMPLE);
            sum_ = 0;
            ++sample_index_;
        }
    }
}

void Speaker::advance_stretches(double t) {
    // The stretch's state in locals (registers), back in the members at
    // the end: the steps below neither read nor change them.
    double time = time_, sum = sum_, next_edge = next_edge_, half_index = half_index_;
    uint64_t index = sample_index_;
    bool high = high_;
    const double half = input_.period / 2;
    while (time < t) {
        const double to = std::min(t, next_edge);  // the level holds on [time, to)
        const double start = sample_start(index);
        const double end = sample_start(index + 1);
        if (time <= start && to >= end) {
            // Whole samples: as many as end by `to`.
            uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(to * SOUND_SAMPLE_RATE));
            n = n > index ? n - index : 1;
            while (n > 1 && sample_start(index + n) > to) --n;
            constant_samples(high, n);
            index += n;
            time = sample_start(index);
        } else {
            // Part of a sample.
            const double part_end = std::min(to, end);
            if (high) sum += part_end - time;
            time = part_end;
            if (part_end >= end) {
                finish_sample(sum / SAMPLE);
                sum = 0;
                ++index;
            }
        }
        if (time >= next_edge) {
            // The next half period, its end reckoned from the wave's start.
            high = !high;
            half_index += 1;
            next_edge = input_.start + (half_index + 1) * half;
        }
    }
    time_ = time;
    sum_ = sum;
    next_edge_ = next_edge;
    half_index_ = half_index;
    sample_index_ = index;
    high_ = high;
}

void Speaker::advance(double t) {
    if (t <= time_) return;
    if (sample_index_ == 0 && time_ == 0) {
        // The cone starts at rest: no click for the level it starts at.
        last_x_ = (2 * (integral(0, SAMPLE) / SAMPLE) - 1) * AMPLITUDE;
    }
    const bool fast_wave = input_.data && input_.square && input_.period > 0 &&
                           input_.period < SHORTEST_STRETCHED_PERIOD;
    if (fast_wave) {
        advance_integrating(t);
    } else {
        advance_stretches(t);
    }
}

void Speaker::set(double t, const Input& input) {
    advance(t);
    input_ = input;
    find_level();
}

void Speaker::flush() {
    if (!pending_count_) return;
    if (output_) output_->play(pending_, pending_count_);
    pending_count_ = 0;
}

}  // namespace pc
