// The loader alone: the PSP, the .COM and MZ images, relocations, the
// memory checks and malformed headers.
#include "machine/child/program_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "machine/platform/bytes.h"
#include "machine/platform/platform.h"

namespace pc {
namespace {

// The bytes start as zeros, which the loader tests rely on when they check that a refused program
// wrote nothing.
struct Memory {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[MEMORY_BYTES]()};
    uint8_t* at(uint16_t segment, uint16_t offset) { return bytes.get() + linear(segment, offset); }
};

const uint8_t TAIL[] = " A:ONE.DAT TWO";
// The terminate address packs segment and offset into one number, F000:0110, and the tail's size
// leaves out the C string's closing zero.
LoadPlace place(uint16_t psp, uint16_t free, const uint8_t* fcb1 = nullptr) {
    LoadPlace p;
    p.psp_segment = psp;
    p.free_paragraphs = free;
    p.parent_psp = 0x0600;
    p.environment_segment = 0x05E0;
    p.command_tail = TAIL;
    p.command_tail_size = sizeof TAIL - 1;
    p.first_fcb = fcb1;
    p.terminate_address = 0xF0000110;
    return p;
}

// An MZ file: header of `header_paragraphs`, the image, and relocations.
std::vector<uint8_t> mz(const std::vector<uint8_t>& image, uint16_t min_extra, uint16_t max_extra,
                        const std::vector<std::pair<uint16_t, uint16_t>>& relocations = {},
                        uint16_t cs = 0, uint16_t ip = 0, uint16_t ss = 0, uint16_t sp = 0x100) {
    // Four paragraphs are 64 bytes. The relocation table starts at 1Ch with 4 bytes an entry, so
    // nine entries fit before it would run into the image.
    const uint16_t header_paragraphs = 4;
    std::vector<uint8_t> f(header_paragraphs * 16u + image.size(), 0);
    if (!image.empty()) std::memcpy(f.data() + header_paragraphs * 16u, image.data(), image.size());
    const uint32_t size = static_cast<uint32_t>(f.size());
    f[0] = 'M';
    f[1] = 'Z';
    // The length is kept as the bytes in the last 512-byte page and the number of pages, rounded
    // up. A 100-byte image makes a file of 164 bytes: 164 and 1.
    put16(&f[2], size % 512);
    put16(&f[4], (size + 511) / 512);
    put16(&f[6], static_cast<uint32_t>(relocations.size()));
    put16(&f[8], header_paragraphs);
    put16(&f[10], min_extra);
    put16(&f[12], max_extra);
    put16(&f[14], ss);
    put16(&f[16], sp);
    put16(&f[20], ip);
    put16(&f[22], cs);
    put16(&f[24], 0x1C);
    for (size_t i = 0; i < relocations.size(); ++i) {
        // The offset comes first and then the segment, as the pairs are given.
        put16(&f[0x1C + i * 4], relocations[i].first);
        put16(&f[0x1E + i * 4], relocations[i].second);
    }
    return f;
}

// A file without the MZ mark is loaded as it is at offset 100h, with the four segments' worth of
// set-up reduced to the PSP's own segment for CS and SS.
TEST(ProgramLoader, ComProgramGetsItsPspSegmentAndStack) {
    Memory m;
    const std::vector<uint8_t> file = {0xB4, 0x4C, 0xCD, 0x21};
    uint8_t fcb1[16] = {1, 'O', 'N', 'E', ' ', ' ', ' ', ' ', ' ', 'D', 'A', 'T'};
    LoadedProgram out;
    ASSERT_EQ(load_program(
                  m.bytes.get(), file, place(0x0A7D, 0x9583, fcb1),
                  [](uint8_t d) { return d <= 3; }, out),
              0);
    EXPECT_EQ(out.cs, 0x0A7D);
    EXPECT_EQ(out.ss, 0x0A7D);
    EXPECT_EQ(out.ip, 0x100);
    EXPECT_EQ(out.sp, 0xFFFE);
    EXPECT_EQ(out.ax, 0x0000) << "both FCB drives exist";
    EXPECT_EQ(out.block_paragraphs, 0x9583) << "a .COM program owns all free memory";
    // A zero word on the stack makes a near RET jump to offset 0 of the PSP, where the bytes CD 20
    // checked below are an INT 20h that ends the program.
    EXPECT_EQ(get16(m.at(0x0A7D, 0xFFFE)), 0) << "RET reaches PSP:0000";
    EXPECT_EQ(std::memcmp(m.at(0x0A7D, 0x100), file.data(), file.size()), 0);
    const uint8_t* psp = m.at(0x0A7D, 0);
    EXPECT_EQ(psp[0], 0xCD);
    EXPECT_EQ(psp[1], 0x20);
    // The block starts at 0A7Dh and has 9583h paragraphs, which add up to A000h.
    EXPECT_EQ(get16(psp + 2), 0xA000) << "the first segment after the child's memory";
    EXPECT_EQ(get16(psp + 0x0A), 0x0110);
    EXPECT_EQ(get16(psp + 0x0C), 0xF000) << "the terminate address";
    EXPECT_EQ(get16(psp + 0x16), 0x0600) << "the parent's PSP";
    EXPECT_EQ(get16(psp + 0x2C), 0x05E0);
    // The handle table starts at 18h with a byte for each handle, so handle 5 is at 1Dh.
    EXPECT_EQ(psp[0x18], 1) << "standard input is the console";
    EXPECT_EQ(psp[0x1D], 0xFF) << "handle 5 is free";
    EXPECT_EQ(std::memcmp(psp + 0x5C, fcb1, 16), 0);
    // The length byte does not count the CR, which stands right after the text.
    EXPECT_EQ(psp[0x80], sizeof TAIL - 1);
    EXPECT_EQ(std::memcmp(psp + 0x81, TAIL, sizeof TAIL - 1), 0);
    EXPECT_EQ(psp[0x81 + sizeof TAIL - 1], 0x0D);
}

TEST(ProgramLoader, FcbDriveThatDoesNotExistSetsAl) {
    Memory m;
    uint8_t fcb1[16] = {9};
    LoadedProgram out;
    ASSERT_EQ(load_program(
                  m.bytes.get(), {0xC3}, place(0x1000, 0x2000, fcb1),
                  [](uint8_t d) { return d <= 3; }, out),
              0);
    // AL reports on the first FCB: its drive byte is 9, and the check passed in knows drives up to
    // 3.
    EXPECT_EQ(out.ax & 0xFF, 0xFF);
}

// The PSP takes 10h paragraphs, so with the PSP at 2000h the image begins at 2010h. That number is
// added to each relocated word, 0002h becoming 2012h, and likewise to the header's CS and SS,
// while IP and SP stay as they are.
TEST(ProgramLoader, MzImageIsRelocatedAfterThePsp) {
    Memory m;
    // Words at image offsets 0000h and 0012h (segment 1, offset 2) hold
    // segment numbers relative to the image.
    std::vector<uint8_t> image(64, 0x90);
    put16(&image[0], 0x0002);
    put16(&image[0x12], 0x0000);
    // The pair {2, 1} is offset 2 in segment 1, so 1 * 16 + 2 = 12h in the image.
    const auto file = mz(image, 0x100, 0xFFFF, {{0, 0}, {2, 1}}, 1, 4, 3, 0x200);
    LoadedProgram out;
    ASSERT_EQ(load_program(m.bytes.get(), file, place(0x2000, 0x3000), nullptr, out), 0);
    const uint16_t image_segment = 0x2010;
    EXPECT_EQ(get16(m.at(image_segment, 0)), image_segment + 2);
    EXPECT_EQ(get16(m.at(image_segment, 0x12)), image_segment);
    EXPECT_EQ(get16(m.at(image_segment, 4)), 0x9090) << "other words as in the file";
    EXPECT_EQ(out.cs, image_segment + 1);
    EXPECT_EQ(out.ip, 4);
    EXPECT_EQ(out.ss, image_segment + 3);
    EXPECT_EQ(out.sp, 0x200);
    EXPECT_EQ(out.relocations, 2);
    EXPECT_EQ(out.block_paragraphs, 0x3000) << "maximum FFFFh takes all";
}

// The image's 100 bytes round up to 7 paragraphs, so a program needs 10h for the PSP, 7, and the
// minimum extra. The block then grows to the maximum extra if memory allows, and a maximum below
// the minimum counts as the minimum.
TEST(ProgramLoader, MemoryChecksAndMalformedFiles) {
    const std::vector<uint8_t> image(100, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint16_t free;
        uint16_t error;
        // The expected size in paragraphs, compared when the load succeeds.
        uint16_t block;
    } cases[] = {
        {"exactly enough", mz(image, 0x20, 0x20), 0x10 + 7 + 0x20, 0, 0x10 + 7 + 0x20},
        {"one paragraph short", mz(image, 0x20, 0x20), 0x10 + 7 + 0x1F, DOS_ERROR_NOT_ENOUGH_MEMORY,
         0},
        {"maximum below the free memory", mz(image, 0x20, 0x40), 0x1000, 0, 0x10 + 7 + 0x40},
        {"maximum below the minimum", mz(image, 0x20, 0x00), 0x1000, 0, 0x10 + 7 + 0x20},
        {"relocation outside the image", mz(image, 0, 0, {{200, 0}}), 0x1000, DOS_ERROR_BAD_FORMAT,
         0},
        {"relocation word across the end", mz(image, 0, 0, {{111, 0}}), 0x1000,
         DOS_ERROR_BAD_FORMAT, 0},
        {".COM with less than 64 KiB", std::vector<uint8_t>(10, 0x90), 0x0FFF,
         DOS_ERROR_NOT_ENOUGH_MEMORY, 0},
        {".COM too large for its segment", std::vector<uint8_t>(0xFF00, 0x90), 0x2000,
         DOS_ERROR_NOT_ENOUGH_MEMORY, 0},
    };
    for (const Case& c : cases) {
        Memory m;
        LoadedProgram out;
        EXPECT_EQ(load_program(m.bytes.get(), c.file, place(0x1000, c.free), nullptr, out), c.error)
            << c.what;
        if (c.error == 0) {
            EXPECT_EQ(out.block_paragraphs, c.block) << c.what;
        } else {
            // A PSP begins with CDh, so a zero here shows that the refusal came before the PSP was
            // built.
            EXPECT_EQ(m.at(0x1000, 0)[0], 0) << c.what << ": nothing written";
        }
    }
    // A relocation table that runs past the end of the file.
    auto file = mz(image, 0, 0, {{0, 0}});
    // Forty entries from 1Ch would end at byte 188, but the file has 164.
    put16(&file[6], 40);
    Memory m;
    LoadedProgram out;
    EXPECT_EQ(load_program(m.bytes.get(), file, place(0x1000, 0x1000), nullptr, out),
              DOS_ERROR_BAD_FORMAT);
}

}  // namespace
}  // namespace pc
