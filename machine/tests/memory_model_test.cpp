// The simulated DOS's memory model: function 4Ah on the reader's block,
// the size check of function 4Bh for .EXE and .COM programs (the showcase
// disk's demos), and the default simulated program, which owns exactly the
// memory DOS gave it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/testing/rig.h"
#include "machine/testing/simulated_program.h"

namespace pc::testing {
namespace {

constexpr uint16_t PSP = memory_map::PSP_SEGMENT;
// The reader's load image (PSP, code, data and stack), as both readers
// have it.
constexpr uint16_t IMAGE_PARAGRAPHS = 0x0400;
// What the showcase reader's launcher keeps before a run: its image and
// 2,000 bytes of its text buffer.
constexpr uint16_t CUT = IMAGE_PARAGRAPHS + 0x7D;

// The showcase disk's demo programs, as the build assembles them.
void put_demos(const ScratchDir& dir) {
    for (const char* name : {"ESC.EXE", "PCFORTH.COM", "SPLINE.EXE"}) {
        std::ifstream in(std::string(SHOWCASE_DISK) + "/" + name, std::ios::binary);
        ASSERT_TRUE(in) << SHOWCASE_DISK << "/" << name;
        std::ostringstream out;
        out << in.rdbuf();
        dir.write(name, out.str());
    }
}

Rig& rig_of(std::unique_ptr<Rig>& holder, uint16_t kib) {
    RigOptions o;
    o.memory_kib = kib;
    holder = std::make_unique<Rig>(o);
    put_demos(holder->drive_c);
    return *holder;
}

// Records what DOS hands over to each run, which succeeds.
class RecordingRunner final : public ProgramRunner {
  public:
    std::vector<ExecRequest> requests;
    uint16_t run(Machine&, const ExecRequest& request) override {
        requests.push_back(request);
        return 0;
    }
};

// The reader's own parameter block: environment, tail and FCBs of its PSP.
struct ParameterBlock {
    uint8_t bytes[14];
    ParameterBlock(uint16_t tail_segment = PSP, uint16_t tail_offset = 0x80) {
        const uint16_t words[7] = {
            memory_map::ENVIRONMENT_SEGMENT, tail_offset, tail_segment, 0x5C, PSP, 0x6C, PSP};
        for (int i = 0; i < 7; ++i) {
            bytes[i * 2] = static_cast<uint8_t>(words[i]);
            bytes[i * 2 + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
    }
};

struct ResizeCase {
    uint16_t kib;
    uint16_t largest;  // what FFFFh reports
    bool cut_fits;
};

TEST(MemoryModel, ResizeReportsTheLargestBlockAndBehavesAsDos) {
    const ResizeCase cases[] = {
        {640, 0x9A00, true}, {256, 0x3A00, true}, {96, 0x1200, true},
        {64, 0x0A00, true},  {40, 0x0400, false}, {16, 0x0000, false},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.kib);
        std::unique_ptr<Rig> holder;
        Machine& m = rig_of(holder, c.kib).machine();
        EXPECT_EQ(m.block_paragraphs(), c.largest);  // the whole of memory at start

        DosResult r = m.dos_resize_memory(PSP, 0xFFFF);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, DOS_ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(r.max_paragraphs, c.largest);
        EXPECT_EQ(m.block_paragraphs(), c.largest);  // a failed resize changes nothing

        r = m.dos_resize_memory(PSP, CUT);
        EXPECT_EQ(r.ok, c.cut_fits);
        if (!c.cut_fits) {
            EXPECT_EQ(r.max_paragraphs, c.largest);
        }
        if (c.largest == 0) continue;

        // Shrinking always succeeds, growing up to the top too, one
        // paragraph more does not.
        EXPECT_TRUE(m.dos_resize_memory(PSP, 1).ok);
        EXPECT_EQ(m.block_paragraphs(), 1);
        EXPECT_TRUE(m.dos_resize_memory(PSP, c.largest).ok);
        EXPECT_EQ(m.block_paragraphs(), c.largest);
        r = m.dos_resize_memory(PSP, static_cast<uint16_t>(c.largest + 1));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.max_paragraphs, c.largest);
        EXPECT_EQ(m.block_paragraphs(), c.largest);
    }
    // A block that is not the reader's.
    std::unique_ptr<Rig> holder;
    Machine& m = rig_of(holder, 640).machine();
    EXPECT_FALSE(m.dos_resize_memory(0x1234, 0x100).ok);
    EXPECT_EQ(m.block_paragraphs(), 0x9A00);
}

struct ExecCase {
    uint16_t kib;
    const char* path;
    bool cut;           // the launcher's cut before the call
    uint16_t expected;  // 0: the program ran
};

TEST(MemoryModel, ExecChecksTheProgramsNeedAgainstTheFreedMemory) {
    // The sample disk's programs: ES/C needs 43 KiB, Spline 75 KiB (load
    // image, minimum extra and PSP from their headers); PC/FORTH, a .COM,
    // a whole 64 KiB segment. 96 KiB leaves 54 KiB after the cut.
    const ExecCase cases[] = {
        {640, "C:ESC.EXE", true, 0},    {640, "C:PCFORTH.COM", true, 0},
        {640, "C:SPLINE.EXE", true, 0}, {640, "C:ESC.EXE", false, 8},
        {96, "C:ESC.EXE", true, 0},     {96, "C:SPLINE.EXE", true, 8},
        {96, "C:PCFORTH.COM", true, 8}, {64, "C:ESC.EXE", true, 8},
        {64, "C:SPLINE.EXE", true, 8},  {64, "C:PCFORTH.COM", true, 8},
        {32, "C:ESC.EXE", true, 8},     {640, "C:MISSING.EXE", true, 2},
        {640, "A:ESC.EXE", true, 2},    {640, "D:ESC.EXE", true, 2},
        {640, "ESC.EXE", true, 0},  // no drive: the current one
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.kib) + " KiB" +
                     (c.cut ? "" : " without the cut"));
        std::unique_ptr<Rig> holder;
        Rig& rig = rig_of(holder, c.kib);
        RecordingRunner runner;
        rig.machine().set_program_runner(&runner);
        if (c.cut) rig.machine().dos_resize_memory(PSP, CUT);
        ParameterBlock block;
        const DosResult r = rig.machine().dos_exec(c.path, block.bytes);
        EXPECT_EQ(r.ok, c.expected == 0);
        if (c.expected != 0) {
            EXPECT_EQ(r.error, c.expected);
        }
        EXPECT_EQ(runner.requests.size(), c.expected == 0 ? 1u : 0u);
    }
}

TEST(MemoryModel, ExecRecordsTheRequestAndSurvivesWildPointers) {
    std::unique_ptr<Rig> holder;
    Rig& rig = rig_of(holder, 640);
    RecordingRunner runner;
    rig.machine().set_program_runner(&runner);
    rig.machine().dos_resize_memory(PSP, CUT);
    // A tail at the very end of the address space.
    ParameterBlock block(0xFFFF, 0xFFFF);
    EXPECT_TRUE(rig.machine().dos_exec("C:SPLINE.EXE", block.bytes).ok);
    ASSERT_EQ(runner.requests.size(), 1u);
    const ExecRequest& r = runner.requests[0];
    EXPECT_TRUE(r.exe);
    EXPECT_EQ(r.needed_paragraphs, 75 * 64) << "the launcher's table: 75 KiB";
    EXPECT_EQ(r.free_segment, PSP + CUT);
}

TEST(MemoryModel, SimulatedProgramOverwritesExactlyTheMemoryItWasGiven) {
    std::unique_ptr<Rig> holder;
    Rig& rig = rig_of(holder, 640);
    Machine& m = rig.machine();
    SimulatedProgram program;
    m.set_program_runner(&program);
    uint8_t* memory = m.memory();
    const uint32_t text = linear(PSP + IMAGE_PARAGRAPHS, 0);
    std::memset(memory + linear(PSP, 0x100), 0x11, text - linear(PSP, 0x100));
    std::memset(memory + text, 'x', 0xA0000 - text);
    std::memset(memory + 0xA0000, 0x22, 0x10000);  // above the top: no one's memory

    m.dos_resize_memory(PSP, CUT);
    ParameterBlock block;
    ASSERT_TRUE(m.dos_exec("C:ESC.EXE", block.bytes).ok);
    EXPECT_EQ(program.runs(), 1);

    for (uint32_t a = linear(PSP, 0x100); a < text; ++a) ASSERT_EQ(memory[a], 0x11) << a;
    for (uint32_t a = text; a < text + 2000; ++a) ASSERT_EQ(memory[a], 'x') << a;
    uint32_t changed = 0;
    for (uint32_t a = text + 2000; a < 0xA0000; ++a) changed += memory[a] != 'x';
    EXPECT_GT(changed, (0xA0000 - text - 2000) * 9 / 10);
    EXPECT_NE(memory[text + 2000], 'x');
    EXPECT_NE(memory[0xA0000 - 1], 'x');
    for (uint32_t a = 0xA0000; a < 0xB0000; ++a) ASSERT_EQ(memory[a], 0x22) << a;
}

}  // namespace
}  // namespace pc::testing
