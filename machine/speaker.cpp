#include "machine/speaker.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {
constexpr double SAMPLE = 1.0 / SOUND_SAMPLE_RATE;
// About a quarter of full scale: the filter's overshoot on an edge stays
// inside 16 bits.
constexpr double AMPLITUDE = 9000.0;
// The DC-blocking pole: a corner near 20 Hz.
constexpr double POLE = 0.997;
// More samples than this are handed on at once.
constexpr size_t CHUNK = 2048;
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

void Speaker::finish_sample(double mean) {
    const double x = (2 * mean - 1) * AMPLITUDE;
    const double y = x - last_x_ + POLE * last_y_;
    last_x_ = x;
    last_y_ = y;
    pending_.push_back(static_cast<int16_t>(std::clamp(y, -32767.0, 32767.0)));
    if (pending_.size() >= CHUNK) flush();
}

void Speaker::advance(double t) {
    if (t <= time_) return;
    if (sample_index_ == 0 && time_ == 0) {
        // The cone starts at rest: no click for the level it starts at.
        last_x_ = (2 * (integral(0, SAMPLE) / SAMPLE) - 1) * AMPLITUDE;
    }
    // A steady level: every whole sample has the same mean.
    const bool steady = !input_.data || !input_.square || input_.period <= 0;
    const double steady_mean = !input_.data ? 0 : input_.level ? 1 : 0;
    while (time_ < t) {
        const double sample_end = static_cast<double>(sample_index_ + 1) * SAMPLE;
        const double to = std::min(t, sample_end);
        if (steady && sum_ == 0 && to >= sample_end &&
            time_ <= static_cast<double>(sample_index_) * SAMPLE) {
            time_ = to;
            finish_sample(steady_mean);
            ++sample_index_;
            continue;
        }
        sum_ += integral(time_, to);
        time_ = to;
        if (to >= sample_end) {
            finish_sample(sum_ / SAMPLE);
            sum_ = 0;
            ++sample_index_;
        }
    }
}

void Speaker::set(double t, const Input& input) {
    advance(t);
    input_ = input;
}

void Speaker::flush() {
    if (pending_.empty()) return;
    if (output_) output_->play(pending_.data(), pending_.size());
    pending_.clear();
}

}  // namespace pc
