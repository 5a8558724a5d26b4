// --audio's WAV file: the header's sizes and the samples, whatever the file
// held before (it is written over in place and cut at the close).
#include "host/sound/wav_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/testing/scratch_dir.h"

namespace host {
namespace {

// Reads four bytes, lowest first, by starting at the highest: 2C 01 00 00 gives 0, 0, 1 and then
// 300. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bytes
// already gathered.
uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

TEST(WavFile, HoldsJustTheSamplesWrittenWhateverTheFileHeldBefore) {
    struct Case {
        const char* what;
        bool exists;
        size_t old_bytes;  // of junk before the run
        size_t samples;    // written in blocks of 1,000
    } cases[] = {
        {"a new file", false, 0, 5000},
        {"a longer file", true, 3 << 20, 5000},
        {"a shorter file", true, 100, 300000},
        {"a file of the same length", true, 44 + 2 * 5000, 5000},
        {"no samples over a longer file", true, 1 << 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::testing::ScratchDir dir;
        const std::string path = dir.file("out.wav");
        // The junk is not zero, so a leftover byte cannot pass for silence or for an empty header
        // field.
        if (c.exists) dir.write("out.wav", std::string(c.old_bytes, '\x5a'));
        std::vector<int16_t> written;
        {
            WavFile wav(path);
            ASSERT_EQ(wav.error(), 0);
            std::vector<int16_t> block(1000);
            for (size_t done = 0; done < c.samples; done += block.size()) {
                // Sample 0 is -32768, sample 1 is -24849, and so on modulo 65536. As 7919 is odd,
                // no value comes back within 65536 samples, so a lost, doubled or shifted block
                // shows up in the comparison.
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<int16_t>((done + i) * 7919 % 65536 - 32768);
                const size_t n = std::min(block.size(), c.samples - done);
                wav.play(block.data(), n);
                written.insert(written.end(), block.begin(), block.begin() + static_cast<long>(n));
            }
            // Closed by hand, since the destructor would drop the result; the sizes and the cut
            // must be in place before the file is read back.
            ASSERT_EQ(wav.close(), 0);
        }
        const std::string bytes = *dir.read("out.wav");
        ASSERT_EQ(bytes.size(), 44 + 2 * c.samples);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        // The RIFF size leaves out its own first eight bytes: 5000 samples make a file of 10044
        // bytes and a size of 10036.
        EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(le32(bytes, 40), 2 * c.samples);
        for (size_t i = 0; i < c.samples; ++i) {
            const auto lo = static_cast<uint8_t>(bytes[44 + 2 * i]);
            const auto hi = static_cast<uint8_t>(bytes[45 + 2 * i]);
            // An assertion, so that a shifted file stops at its first wrong sample instead of
            // reporting up to 300000 of them.
            ASSERT_EQ(static_cast<int16_t>(lo | hi << 8), written[i]) << "sample " << i;
        }
    }
}

}  // namespace
}  // namespace host
