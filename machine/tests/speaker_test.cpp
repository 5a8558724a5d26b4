// The speaker's samples against their definition: each sample the mean of
// the cone's level over its 1/44,100 s, through the DC-blocking filter;
// whatever the inputs, their times, and how the rendering is split up.
#include "machine/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace pc {
namespace {

struct Recording final : SoundOutput {
    std::vector<int16_t> samples;
    void play(const int16_t* s, size_t n) override { samples.insert(samples.end(), s, s + n); }
};

struct Change {
    double t;
    Speaker::Input input;
};

// Seconds the cone is high under `in` from the wave's start to t: a
// square wave is high the first half of each period.
double high_time(const Speaker::Input& in, double t) {
    if (!in.data) return 0;
    if (!in.square || in.period <= 0) return in.level ? t : 0;
    const double u = t - in.start, whole = std::floor(u / in.period);
    return whole * in.period / 2 + std::min(u - whole * in.period, in.period / 2);
}

// Each sample's mean level, integrated exactly over it (and over each
// change inside it), then filtered.
std::vector<int16_t> reference(const std::vector<Change>& changes, size_t samples) {
    std::vector<int16_t> out;
    double last_x = 0, last_y = 0;
    size_t c = 0;
    Speaker::Input in;
    for (size_t i = 0; i < samples; ++i) {
        const double a = static_cast<double>(i) / SOUND_SAMPLE_RATE;
        const double b = static_cast<double>(i + 1) / SOUND_SAMPLE_RATE;
        double high = 0, t = a;
        while (c < changes.size() && changes[c].t < b) {
            high += high_time(in, changes[c].t) - high_time(in, t);
            t = changes[c].t;
            in = changes[c++].input;
        }
        high += high_time(in, b) - high_time(in, t);
        const double x = (2 * high * SOUND_SAMPLE_RATE - 1) * 9000.0;
        if (i == 0) last_x = x;  // the cone starts at rest
        const double y = x - last_x + 0.997 * last_y;
        last_x = x;
        last_y = y;
        out.push_back(static_cast<int16_t>(std::clamp(y, -32767.0, 32767.0)));
    }
    return out;
}

std::vector<int16_t> render(const std::vector<Change>& changes, double end, std::mt19937& random,
                            bool split) {
    Recording out;
    {
        Speaker speaker(&out);
        std::uniform_real_distribution<double> step(0, 0.004);
        double t = 0;
        for (const Change& c : changes) {
            while (split && t + 0.004 < c.t) speaker.advance(t += step(random));
            speaker.set(c.t, c.input);
        }
        while (split && t + 0.004 < end) speaker.advance(t += step(random));
        speaker.advance(end);
    }
    return out.samples;
}

// Tones from 20 Hz to 18 kHz (a few samples a period and less), steady
// levels, the gate off, each for a random while, at random moments.
std::vector<Change> random_changes(std::mt19937& random, double end) {
    std::uniform_real_distribution<double> gap(0.0001, 0.08), unit(0, 1);
    std::vector<Change> changes;
    for (double t = gap(random); t < end; t += gap(random)) {
        Speaker::Input in;
        in.data = unit(random) < 0.85;
        in.square = unit(random) < 0.7;
        in.period = 1 / (20 * std::pow(900.0, unit(random)));
        in.start = t - unit(random) * in.period;
        in.level = unit(random) < 0.5;
        changes.push_back({t, in});
    }
    return changes;
}

TEST(Speaker, SamplesAreTheFilteredMeanLevelHoweverTheRenderingIsSplit) {
    std::mt19937 random(1234);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const double end = 0.5;
        const std::vector<Change> changes = random_changes(random, end);
        const std::vector<int16_t> whole = render(changes, end, random, false);
        const std::vector<int16_t> split = render(changes, end, random, true);
        const size_t samples = static_cast<size_t>(end * SOUND_SAMPLE_RATE);
        ASSERT_EQ(whole.size(), samples);
        ASSERT_EQ(split.size(), samples);
        const std::vector<int16_t> expected = reference(changes, samples);
        int worst = 0;
        size_t worst_at = 0;
        for (size_t i = 0; i < samples; ++i) {
            const int d =
                std::max(std::abs(whole[i] - expected[i]), std::abs(split[i] - expected[i]));
            if (d > worst) worst = d, worst_at = i;
        }
        EXPECT_LE(worst, 2) << "at sample " << worst_at << ": " << whole[worst_at] << " and "
                            << split[worst_at] << ", not " << expected[worst_at];
    }
}

// Held levels long enough for their decay to be made in many blocks, and
// slow tones whose half periods are whole blocks and more: the bulk decay
// against each sample filtered one by one.
TEST(Speaker, LongStretchesMadeInBulkMatchTheSampleBySampleFilter) {
    struct Case {
        const char* what;
        double period;  // of the square wave; 0: levels held by hand
        double hold;    // seconds between the hand's changes
    } cases[] = {
        {"levels held a second each", 0, 1.0},
        {"levels held 0.2 s each", 0, 0.2},
        {"levels held 257 samples each", 0, 257.0 / SOUND_SAMPLE_RATE},
        {"a 20 Hz tone", 1.0 / 20, 0},
        {"a 43 Hz tone", 1.0 / 43, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double end = 3.0;
        std::vector<Change> changes;
        if (c.period > 0) {
            Speaker::Input tone;
            tone.data = tone.square = true;
            tone.period = c.period;
            tone.start = 0.00123;
            changes.push_back({0.00123, tone});
        } else {
            bool level = true;
            for (double t = 0.0005; t < end; t += c.hold, level = !level) {
                Speaker::Input held;
                held.data = true;
                held.level = level;
                changes.push_back({t, held});
            }
        }
        std::mt19937 random(7);
        const std::vector<int16_t> got = render(changes, end, random, false);
        const size_t samples = static_cast<size_t>(end * SOUND_SAMPLE_RATE);
        ASSERT_EQ(got.size(), samples);
        const std::vector<int16_t> expected = reference(changes, samples);
        for (size_t i = 0; i < samples; ++i)
            ASSERT_LE(std::abs(got[i] - expected[i]), 1) << "at sample " << i;
    }
}

// Each way of making a held level's decay (vector registers of either
// width, or one sample at a time) gives the very same samples, over
// stretches of each kind: a level held to silence, a tone's half periods,
// a tone's decay once held, and levels changed faster than a sample.
TEST(Speaker, EveryDecayKernelMakesTheSameSamples) {
    auto tone = [](double t, double period) {
        Speaker::Input in;
        in.data = in.square = true;
        in.period = period;
        in.start = t;
        return Change{t, in};
    };
    auto held = [](double t, bool level) {
        Speaker::Input in;
        in.data = true;
        in.level = level;
        return Change{t, in};
    };
    std::vector<Change> toggled;
    for (int i = 0; i < 400; ++i) toggled.push_back(held(0.01 + i * 7e-6, i % 2 == 0));
    toggled.push_back(held(0.2, true));
    const struct Case {
        const char* what;
        std::vector<Change> changes;
    } cases[] = {
        {"a level held to silence", {held(0.0003, false), held(0.01, true)}},
        {"a 440 Hz tone", {tone(0.00123, 1.0 / 440)}},
        {"a 1046 Hz tone, then held", {tone(0.0005, 1.0 / 1046.5), held(0.3001, true)}},
        {"levels held shorter than a sample", toggled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int16_t>> made;
        for (DecayKernel kernel : {DecayKernel::Scalar, DecayKernel::Sse2, DecayKernel::Widest}) {
            set_decay_kernel(kernel);
            std::mt19937 random(7);
            made.push_back(render(c.changes, 0.6, random, false));
        }
        set_decay_kernel(DecayKernel::Widest);
        ASSERT_EQ(made[0].size(), static_cast<size_t>(0.6 * SOUND_SAMPLE_RATE));
        EXPECT_TRUE(
            std::any_of(made[0].begin(), made[0].end(), [](int16_t s) { return s > 1000; }));
        EXPECT_EQ(made[1], made[0]) << "SSE2";
        EXPECT_EQ(made[2], made[0]) << "the widest registers";
    }
}

// A fixed program of tones (some of a few samples a period), held levels,
// the gate off and changes closer than a sample, rendered in pieces: its
// samples are the very ones this speaker has always made (their hash), so
// that a faster way of making them is held to the same bytes, not only to
// within a step of the exact means. Hosts whose compilers fuse the filter's
// multiply and add in plain code round differently in the last bit.
TEST(Speaker, AFixedProgramGivesTheSameBytesAsEver) {
#if !defined(__x86_64__) && !defined(__wasm__)
    GTEST_SKIP() << "the hash is of samples rounded as on x86-64";
#endif
    Recording out;
    {
        Speaker speaker(&out);
        const int counts[] = {2712, 2281, 1140, 24, 1331, 65535, 3, 907};
        double t = 0.00071;
        for (int k = 0; k < 64; ++k) {
            Speaker::Input in;
            in.data = k % 7 != 3;
            in.square = k % 5 != 1;
            in.period = counts[k % 8] / 1193182.0;
            in.start = t - (k % 3) * 0.37 * in.period;
            in.level = k % 2 == 0;
            const double hold = k % 9 == 4 ? 3.1e-6 : 0.0007 + (k * 37 % 101) * 0.0011;
            for (double a = t + 0.0023; a < t + hold; a += 0.0041 + (k % 4) * 0.00013)
                speaker.advance(a);
            speaker.set(t, in);
            t += hold;
        }
        speaker.advance(t + 1.5);
    }
    uint64_t hash = 14695981039346656037ull;  // FNV-1a of the little-endian words
    for (int16_t v : out.samples) {
        for (int b = 0; b < 2; ++b) {
            hash ^= static_cast<uint8_t>(static_cast<uint16_t>(v) >> (8 * b));
            hash *= 1099511628211ull;
        }
    }
    EXPECT_EQ(hash ^ out.samples.size(), 0x50c6a7b6424c3ef6u);
}

TEST(Speaker, HeldLevelDecaysToSilenceAndAToneKeepsItsSwing) {
    Recording out;
    {
        Speaker speaker(&out);
        Speaker::Input tone;
        tone.data = tone.square = true;
        tone.period = 1.0 / 440;
        speaker.set(0, tone);
        Speaker::Input held;
        held.data = true;
        speaker.set(1.0, held);
        speaker.advance(2.0);
    }
    ASSERT_EQ(out.samples.size(), 2u * SOUND_SAMPLE_RATE);
    const auto [low, high] =
        std::minmax_element(out.samples.begin() + 22050, out.samples.begin() + 44100);
    EXPECT_GT(*high, 8000);
    EXPECT_LT(*low, -8000);
    EXPECT_TRUE(std::all_of(out.samples.begin() + 66150, out.samples.end(), [](int16_t s) {
        return s == 0;
    })) << "a steady level is no sound";
}

}  // namespace
}  // namespace pc
