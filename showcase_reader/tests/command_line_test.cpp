// The program binary run headless.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "showcase_rig.h"

namespace showcase_test {
namespace {

using namespace showcase_reader;

// The reader's standard output for the options, run headless on the sample disk.
std::string run_reader(const std::string& options) {
    const std::string command =
        std::string(READER_BINARY) + " --headless --drive=C:" + SHOWCASE_DISK + " " + options;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    EXPECT_TRUE(pipe);
    std::string out;
    std::array<char, 4096> buffer;
    for (size_t n; pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), n);
    return out;
}

// Standard output of the reader run with exactly these arguments.
std::string output_of(const std::string& arguments) {
    const std::string command = std::string(READER_BINARY) + " " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buffer;
    for (size_t n; pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), n);
    return out;
}

TEST(ShowcaseReaderBinary, ADiskAsTheOnlyArgumentIsDriveC) {
    const std::string walk = " --headless --keys=\"F1 F1 F1 F1 F5 F1\" --dump-text=-";
    const std::string positional = output_of(std::string(SHOWCASE_DISK) + walk);
    EXPECT_EQ(positional, output_of("--drive=C:" + std::string(SHOWCASE_DISK) + walk));
    EXPECT_NE(positional.find(prompt_text(PROMPT_RUN_DEMO)), std::string::npos) << positional;
}

TEST(ShowcaseReaderBinary, HeadlessRunShowsTheFirstDemosPage) {
    const std::string out = run_reader("--keys=\"F1 F1 F1 F1 F5 F1\" --dump-text=/dev/stdout");
    EXPECT_NE(out.find(prompt_text(PROMPT_RUN_DEMO)), std::string::npos) << out;
}

TEST(ShowcaseReaderBinary, DemoRunsOnTheBuiltInRunnerByDefault) {
    // The keys run out while ES/C waits for one: its screen is the dump,
    // its calls are in the log marked as the child's.
    const std::string out = run_reader(
        "--keys=\"F1 F1 F1 F1 F5 F1 F1\" --dump-text=/dev/stdout --trace=/dev/stdout -- X.DAT");
    EXPECT_NE(out.find("ES/C 1.0 DEMONSTRATION"), std::string::npos) << out;
    EXPECT_NE(out.find("Command tail: [ X.DAT]"), std::string::npos) << out;
    EXPECT_NE(out.find("\nchild int10 00 mode=03\n"), std::string::npos) << out;
    // The stand-in for tests stays available by name.
    const std::string simulated = run_reader(
        "--demo-runner=simulated --keys=\"F1 F1 F1 F1 F5 F1 F1\" --dump-text=/dev/stdout");
    EXPECT_EQ(simulated.find("ES/C 1.0 DEMONSTRATION"), std::string::npos);
    EXPECT_NE(simulated.find(prompt_text(PROMPT_RUN_DEMO)), std::string::npos) << simulated;
}

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The frequency of the samples between two times (seconds), from their
// zero crossings.
double frequency(const std::vector<int16_t>& s, double from, double to) {
    const size_t a = static_cast<size_t>(from * 44100), b = static_cast<size_t>(to * 44100);
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = a + 1; i < b && i < s.size(); ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 3) return 0;
    return static_cast<double>(crossings - 1) / 2.0 * 44100 / static_cast<double>(last - first);
}

// The tone demo (disks/test_demos: 440 Hz for a second, then C5 to C6 half a
// second each) run from the reader's first demo page, headless: its WAV
// holds the tones at their frequencies, in the demo's own time.
TEST(ShowcaseReaderBinary, AudioFileHoldsTheDemosTonesAtTheirFrequencies) {
    pc::testing::ScratchDir dir;
    const std::string wav = dir.file("tone.wav");
    const std::string command = std::string(READER_BINARY) +
                                " --headless --drive=C:" + TEST_DEMOS_DISK +
                                " --keys=\"F1 F1 F1 F1 F5 F1 F1\" --audio=" + wav;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 20), 1u | 1u << 16) << "PCM, mono";
    EXPECT_EQ(le32(bytes, 24), 44100u);
    EXPECT_EQ(le32(bytes, 34) & 0xFFFF, 16u) << "bits a sample";
    EXPECT_EQ(bytes.substr(36, 4), "data");
    ASSERT_EQ(le32(bytes, 40), bytes.size() - 44);
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    // 18 ticks of 440 Hz, then eight notes of 9 ticks: some 4.94 s.
    const double tick = 65536 / 1193182.0;
    EXPECT_NEAR(static_cast<double>(samples.size()) / 44100, 90 * tick, 0.1);
    struct Note {
        double from, to, hz;
    } notes[] = {
        {0.1, 18 * tick - 0.1, 1193182.0 / 2712},
        {(18 + 9 * 4) * tick + 0.05, (18 + 9 * 5) * tick - 0.05, 1193182.0 / 1522},
        {(18 + 9 * 7) * tick + 0.05, (18 + 9 * 8) * tick - 0.05, 1193182.0 / 1140},
    };
    for (const Note& n : notes) {
        SCOPED_TRACE(n.hz);
        EXPECT_NEAR(frequency(samples, n.from, n.to), n.hz, n.hz * 0.01);
    }
}

// The same run with the dynamic loader telling each library it maps: the
// speaker's samples need no maths library (loading it would cost the run
// more than making them).
TEST(ShowcaseReaderBinary, APlayingDemoLoadsNoMathsLibrary) {
    // The sanitizers' and the fuzzers' builds link the maths library at the
    // start, as any program does; only the readers' lean build loads it late.
    if (!READERS_LAZY_LIBM) GTEST_SKIP() << "this build links the maths library at the start";
    pc::testing::ScratchDir dir;
    const std::string command = "LD_DEBUG=files " + std::string(READER_BINARY) +
                                " --headless --drive=C:" + TEST_DEMOS_DISK +
                                " --keys=\"F1 F1 F1 F1 F5 F1 F1\" --audio=" + dir.file("tone.wav") +
                                " 2>" + dir.file("loader.txt") + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir.file("loader.txt"));
    const std::string loader((std::istreambuf_iterator<char>(in)), {});
    ASSERT_NE(loader.find("file=libc.so"), std::string::npos)
        << "the dynamic loader told nothing of LD_DEBUG=files";
    EXPECT_EQ(loader.find("file=libm.so"), std::string::npos) << loader;
}

}  // namespace
}  // namespace showcase_test
