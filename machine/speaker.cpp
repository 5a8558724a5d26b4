#include "machine/speaker.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define READERS_X86_64_VECTORS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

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

// Samples 1 .. n of a decay from y (|y| <= 32767): out[i] = y * POLE^(i+1),
// cut to a whole number. One at a time:
void decay_scalar(int16_t* out, double y, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(y * POLE_POWERS[i + 1]);
}

// DECAY_LANES at a time, up to DECAY_LANES - 1 past the n-th (room the
// buffer has), written over by what comes next.
[[maybe_unused]] void decay_lanes(int16_t* out, double y, size_t n) {
    for (size_t i = 0; i < n; i += DECAY_LANES) {
        for (size_t j = 0; j < DECAY_LANES; ++j)
            out[i + j] = static_cast<int16_t>(y * POLE_POWERS[i + j + 1]);
    }
}

using DecayFunction = void(int16_t* out, double y, size_t n);

#if READERS_X86_64_VECTORS
// The same products, cut to 32 bits and packed to 16 (no saturation: they
// are inside 16 bits) in the host's vector registers, four or two lanes to
// an instruction: the compiler's own code for decay_lanes spends more
// instructions packing than multiplying.
[[gnu::target("avx2")]] inline void decay_avx2(int16_t* out, double y, size_t n) {
    static_assert(DECAY_LANES == 8);
    const __m256d v = _mm256_set1_pd(y);
    for (size_t i = 0; i < n; i += 8) {
        const double* p = POLE_POWERS.data() + i + 1;
        const __m128i a = _mm256_cvttpd_epi32(_mm256_mul_pd(v, _mm256_loadu_pd(p)));
        const __m128i b = _mm256_cvttpd_epi32(_mm256_mul_pd(v, _mm256_loadu_pd(p + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
}

[[gnu::always_inline]] inline void decay_sse2(int16_t* out, double y, size_t n) {
    const __m128d v = _mm_set1_pd(y);
    for (size_t i = 0; i < n; i += 8) {
        const double* p = POLE_POWERS.data() + i + 1;
        const __m128i a = _mm_cvttpd_epi32(_mm_mul_pd(v, _mm_loadu_pd(p)));
        const __m128i b = _mm_cvttpd_epi32(_mm_mul_pd(v, _mm_loadu_pd(p + 2)));
        const __m128i c = _mm_cvttpd_epi32(_mm_mul_pd(v, _mm_loadu_pd(p + 4)));
        const __m128i d = _mm_cvttpd_epi32(_mm_mul_pd(v, _mm_loadu_pd(p + 6)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm_unpacklo_epi64(a, b), _mm_unpacklo_epi64(c, d)));
    }
}

// Asked of the processor itself (CPUID, and XGETBV for whether the system
// saves the AVX registers), not through the compiler's __builtin_cpu_*,
// whose start-up code asks the processor some twenty questions in every
// run, each one a trip to the hypervisor in a virtual machine: this is
// asked once, at the first stretch of a run that plays.
bool host_has_avx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned saved = 0, high = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
    if ((saved & 6) != 6) return false;  // the SSE and AVX state
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

constexpr DecayFunction* SSE2_DECAY = decay_sse2;
#else
bool host_has_avx2() {
    return false;
}
constexpr DecayFunction* SSE2_DECAY = decay_lanes;
#endif

// How this run's speakers make a decay: chosen at the first stretch (by
// whichever thread renders one first; each would choose the same).
enum class Way { Unchosen, Avx2, Sse2, Scalar };
std::atomic<Way> way{Way::Unchosen};
}  // namespace

void set_decay_kernel(DecayKernel kernel) {
    switch (kernel) {
        case DecayKernel::Widest:
            way.store(Way::Unchosen, std::memory_order_relaxed);
            break;
        case DecayKernel::Sse2:
            way.store(Way::Sse2, std::memory_order_relaxed);
            break;
        case DecayKernel::Scalar:
            way.store(Way::Scalar, std::memory_order_relaxed);
            break;
    }
}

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

[[gnu::always_inline]] inline void Speaker::hand_on(Filter& f) {
    if (f.count < CHUNK) [[likely]]
        return;
    filter_.count = f.count;
    flush();
    f.count = 0;
}

[[gnu::always_inline]] inline void Speaker::finish_sample(Filter& f, double mean) {
    const double x = (2 * mean - 1) * AMPLITUDE;
    const double y = x - f.last_x + POLE * f.last_y;
    f.last_x = x;
    f.last_y = y;
    pending_[f.count++] = to_sample(y);
    hand_on(f);
}

template <auto Decay>
[[gnu::always_inline]] inline void Speaker::constant_samples(Filter& f, bool high, uint64_t count) {
    if (!count) return;
    finish_sample(f, high ? 1 : 0);  // the step, if the level changed
    --count;
    // The input stays at last_x: the filter's output decays by the pole
    // each sample, sample k of a block the block's start times POLE^k.
    while (count) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, 2 * CHUNK - f.count));
        int16_t* out = pending_ + f.count;
        const double y = f.last_y;
        if (std::abs(y) < SILENT) {
            f.last_y = 0;
            std::fill(out, out + n, 0);
        } else {
            n = std::min(n, DECAY_BLOCK);
            if (std::abs(y) <= 32767) {
                // A decay stays inside 16 bits once it starts there.
                Decay(out, y, n);
            } else {
                for (size_t i = 0; i < n; ++i) out[i] = to_sample(y * POLE_POWERS[i + 1]);
            }
            f.last_y = y * POLE_POWERS[n];
        }
        f.count += n;
        count -= n;
        hand_on(f);
    }
}

void Speaker::advance_integrating(double t) {
    Filter& f = filter_;
    while (time_ < t) {
        const double sample_end = sample_start(sample_index_ + 1);
        const double to = std::min(t, sample_end);
        sum_ += integral(time_, to);
        time_ = to;
        if (to >= sample_end) {
            finish_sample(f, sum_ / SAMPLE);
            sum_ = 0;
            ++sample_index_;
        }
    }
}

template <auto Decay>
[[gnu::always_inline]] inline void Speaker::advance_stretches(double t) {
    // The stretch's state in locals (registers), back in the members at
    // the end: the steps below neither read nor change them.
    double time = time_, sum = sum_, next_edge = next_edge_, half_index = half_index_;
    uint64_t index = sample_index_;
    bool high = high_;
    Filter f = filter_;
    const double half = input_.period / 2;
    // The sample under way, [start, end).
    double start = sample_start(index), end = sample_start(index + 1);
    // Part of the sample under way, up to `to` or its end.
    auto part = [&](double to) {
        const double part_end = std::min(to, end);
        if (high) sum += part_end - time;
        time = part_end;
        if (part_end >= end) {
            finish_sample(f, sum / SAMPLE);
            sum = 0;
            ++index;
            start = end;
            end = sample_start(index + 1);
        }
    };
    while (time < t) {
        // The level holds on [time, to): a stretch is most often the end of
        // a sample begun before it, whole samples, and the start of one,
        // each step taken while the stretch lasts.
        const double to = std::min(t, next_edge);
        if (!(time <= start && to >= end)) part(to);
        if (time < to && time <= start && to >= end) {
            // Whole samples: as many as end by `to`.
            uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(to * SOUND_SAMPLE_RATE));
            n = n > index ? n - index : 1;
            while (n > 1 && sample_start(index + n) > to) --n;
            constant_samples<Decay>(f, high, n);
            index += n;
            time = start = sample_start(index);
            end = sample_start(index + 1);
        }
        if (time < to && !(time <= start && to >= end)) part(to);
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
    filter_ = f;
}

#if READERS_X86_64_VECTORS
[[gnu::target("avx2")]] void Speaker::advance_stretches_avx2(double t) {
    advance_stretches<decay_avx2>(t);
}
#else
void Speaker::advance_stretches_avx2(double t) {
    advance_stretches<SSE2_DECAY>(t);
}
#endif

void Speaker::advance(double t) {
    if (t <= time_) return;
    if (sample_index_ == 0 && time_ == 0) {
        // The cone starts at rest: no click for the level it starts at.
        filter_.last_x = (2 * (integral(0, SAMPLE) / SAMPLE) - 1) * AMPLITUDE;
    }
    const bool fast_wave = input_.data && input_.square && input_.period > 0 &&
                           input_.period < SHORTEST_STRETCHED_PERIOD;
    if (fast_wave) {
        advance_integrating(t);
        return;
    }
    Way chosen = way.load(std::memory_order_relaxed);
    if (chosen == Way::Unchosen) {
        chosen = host_has_avx2() ? Way::Avx2 : Way::Sse2;
        way.store(chosen, std::memory_order_relaxed);
    }
    switch (chosen) {
        case Way::Avx2:
            advance_stretches_avx2(t);
            break;
        case Way::Unchosen:
        case Way::Sse2:
            advance_stretches<SSE2_DECAY>(t);
            break;
        case Way::Scalar:
            advance_stretches<decay_scalar>(t);
            break;
    }
}

void Speaker::set(double t, const Input& input) {
    advance(t);
    input_ = input;
    find_level();
}

void Speaker::flush() {
    if (!filter_.count) return;
    if (output_) output_->play(pending_, filter_.count);
    filter_.count = 0;
}

}  // namespace pc
