#include "machine/speaker.h"

#include <algorithm>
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

double sample_start(uint64_t index) {
    return static_cast<double>(index) * SAMPLE;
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
    high_ = std::fmod(half_index_, 2.0) == 0;
}

void Speaker::finish_sample(double mean) {
    const double x = (2 * mean - 1) * AMPLITUDE;
    const double y = x - last_x_ + POLE * last_y_;
    last_x_ = x;
    last_y_ = y;
    pending_[pending_count_++] = to_sample(y);
    if (pending_count_ >= CHUNK) flush();
}

void Speaker::constant_samples(bool high, uint64_t count) {
    if (!count) return;
    finish_sample(high ? 1 : 0);  // the step, if the level changed
    --count;
    // The input stays at last_x_: the filter's output decays by the pole
    // each sample. Eight lanes, each eight samples apart, so that the
    // multiplications do not wait on each other.
    constexpr size_t LANES = 8;
    while (count) {
        const size_t room = static_cast<size_t>(std::min<uint64_t>(count, 2 * CHUNK - pending_count_));
        int16_t* out = pending_ + pending_count_;
        if (std::abs(last_y_) < SILENT) {
            last_y_ = 0;
            std::fill(out, out + room, 0);
            pending_count_ += room;
            count -= room;
        } else if (room < LANES) {
            for (size_t i = 0; i < room; ++i) finish_sample(high ? 1 : 0);
            count -= room;
            continue;  // finish_sample flushes
        } else {
            const size_t n = room / LANES * LANES;
            double lane[LANES], step = 1;
            for (size_t i = 0; i < LANES; ++i) {
                step *= POLE;
                lane[i] = last_y_ * step;
            }
            // A decay stays inside 16 bits once it starts there.
            const bool inside = std::abs(last_y_) <= 32767;
            for (size_t i = 0; i < n; i += LANES) {
                for (size_t j = 0; j < LANES; ++j) {
                    out[i + j] = inside ? static_cast<int16_t>(lane[j]) : to_sample(lane[j]);
                    lane[j] *= step;
                }
            }
            last_y_ = lane[LANES - 1] / step;
            pending_count_ += n;
            count -= n;
        }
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
    while (time_ < t) {
        const double to = std::min(t, next_edge_);  // the level holds on [time_, to)
        const double start = sample_start(sample_index_);
        const double end = sample_start(sample_index_ + 1);
        if (time_ <= start && to >= end) {
            // Whole samples: as many as end by `to`.
            uint64_t n = static_cast<uint64_t>(to * SOUND_SAMPLE_RATE);
            n = n > sample_index_ ? n - sample_index_ : 1;
            while (n > 1 && sample_start(sample_index_ + n) > to) --n;
            constant_samples(high_, n);
            sample_index_ += n;
            time_ = sample_start(sample_index_);
        } else {
            // Part of a sample.
            const double part_end = std::min(to, end);
            if (high_) sum_ += part_end - time_;
            time_ = part_end;
            if (part_end >= end) {
                finish_sample(sum_ / SAMPLE);
                sum_ = 0;
                ++sample_index_;
            }
        }
        if (time_ >= next_edge_) {
            // The next half period, its end reckoned from the wave's start.
            high_ = !high_;
            half_index_ += 1;
            next_edge_ = input_.start + (half_index_ + 1) * (input_.period / 2);
        }
    }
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
