// The quick path against the CPU library itself: random instructions from
// random register states, each run once by each; whatever the quick path
// takes must leave the registers, IP and flags as the library leaves them,
// and whatever it leaves must be left untouched.
#include "machine/child/fast_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "machine/platform.h"

extern "C" {
#include <x86emu.h>
}

namespace pc {
namespace {

// The bytes both emulators work on. memio reaches them through this pointer, which the fixture
// sets before it installs the handler and clears after both emulators are gone.
std::vector<uint8_t>* g_memory = nullptr;

// Serves the library's memory accesses: the low byte of type gives the width, the bits above it
// the kind. Bytes past the end of memory read as FFh and writes there are dropped, so a random
// address cannot run off the vector.
unsigned memio(x86emu_t*, u32 address, u32* value, unsigned type) {
    std::vector<uint8_t>& m = *g_memory;
    const unsigned bytes = (type & 0xFF) == X86EMU_MEMIO_16   ? 2
                           : (type & 0xFF) == X86EMU_MEMIO_32 ? 4
                                                              : 1;
    switch (type & ~0xFFu) {
        case X86EMU_MEMIO_R:
        case X86EMU_MEMIO_X: {
            uint32_t v = 0;
            // Put together low byte first, as the x86 stores words, and checked byte by byte, so
            // that a word straddling the end gets its real low byte and FFh above it.
            for (unsigned i = 0; i < bytes; ++i)
                v |= static_cast<uint32_t>(address + i < m.size() ? m[address + i] : 0xFF)
                     << (8 * i);
            *value = v;
            return 0;
        }
        case X86EMU_MEMIO_W:
            for (unsigned i = 0; i < bytes; ++i)
                if (address + i < m.size())
                    m[address + i] = static_cast<uint8_t>(*value >> (8 * i));
            return 0;
    }
    *value = 0xFF;
    // Other kinds of access, such as ports, read as FFh and count as successful, so they do not
    // stop a run.
    return 0;
}

// Whole 32-bit registers are kept, so a 16-bit instruction that disturbs an upper half shows up as
// a difference. Segment registers are not part of the comparison.
struct State {
    uint32_t eax, ebx, ecx, edx, esp, ebp, esi, edi, eip, flags;
    bool operator==(const State&) const = default;
};

State state_of(const x86emu_t* emu) {
    const auto& r = emu->x86;
    return {r.R_EAX, r.R_EBX, r.R_ECX, r.R_EDX, r.R_ESP,
            r.R_EBP, r.R_ESI, r.R_EDI, r.R_EIP, r.R_FLG};
}

// Segments go through the library's own call, because it sets the cached base along with the
// selector. The four values lie 1000h paragraphs apart, so the 64 KiB segments do not overlap.
void set_state(x86emu_t* emu, const State& s, uint16_t cs) {
    auto& r = emu->x86;
    r.R_EAX = s.eax;
    r.R_EBX = s.ebx;
    r.R_ECX = s.ecx;
    r.R_EDX = s.edx;
    r.R_ESP = s.esp;
    r.R_EBP = s.ebp;
    r.R_ESI = s.esi;
    r.R_EDI = s.edi;
    r.R_EIP = s.eip;
    r.R_FLG = s.flags;
    x86emu_set_seg_register(emu, r.seg + R_CS_INDEX, cs);
    x86emu_set_seg_register(emu, r.seg + R_DS_INDEX, 0x2000);
    x86emu_set_seg_register(emu, r.seg + R_SS_INDEX, 0x3000);
    x86emu_set_seg_register(emu, r.seg + R_ES_INDEX, 0x4000);
}

// Prints four bytes whatever the instruction's length, so p must have four readable ones.
std::string bytes_text(const uint8_t* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", p[0], p[1], p[2], p[3]);
    return text;
}

// Two emulators over one memory: the first is the reference, the second is driven by run_quick. As
// the memory is shared, a store made through one is seen by the other.
struct Emulators : ::testing::Test {
    Emulators() : memory(MEMORY_BYTES) {
        g_memory = &memory;
        library = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
        quick = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
        x86emu_set_memio_handler(library, memio);
        x86emu_set_memio_handler(quick, memio);
    }
    ~Emulators() override {
        x86emu_done(library);
        x86emu_done(quick);
        g_memory = nullptr;
    }
    std::vector<uint8_t> memory;
    x86emu_t* library;
    x86emu_t* quick;
};

// Each trial gives the quick path one instruction. A return of 0 must leave the state as it was; a
// return of 1 makes the library run the same bytes from the same state, and the two results must
// agree. The fixed seed makes a failure come back at the same trial.
TEST_F(Emulators, WhatTheQuickPathRunsEndsAsTheLibraryEndsIt) {
    std::mt19937 engine(8086);
    auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    constexpr uint16_t CS = 0x1000;
    int taken = 0, left = 0;
    bool first_bytes_taken[256] = {};
    for (int trial = 0; trial < 200000; ++trial) {
        State s{};
        for (uint32_t* r : {&s.eax, &s.ebx, &s.ecx, &s.edx, &s.esp, &s.ebp, &s.esi, &s.edi})
            *r = random();
        // Small values now and then, for zero results, CX ending a loop and
        // carries out of a register.
        if (random() % 4 == 0) s.ecx = (s.ecx & 0xFFFF0000u) | (random() % 3);
        // FFFFh and 7FFFh sit at the edges: adding 1 to the first carries out and gives zero,
        // adding 1 to the second overflows as a signed number. Random values would rarely get
        // there.
        if (random() % 4 == 0) s.eax = (s.eax & 0xFFFF0000u) | (random() % 2 ? 0xFFFF : 0x7FFF);
        s.eip = random() % 0x10000;
        // Every flag the 8086 has but the trap flag, now and then that too.
        s.flags = 0x0002 | (random() & 0x0CD5) | (random() % 64 == 0 ? F_TF : 0);
        // The linear address of CS:IP. IP may be anything up to FFFFh, so the six bytes can run
        // past the segment's end.
        uint8_t* code = memory.data() + CS * 16 + (s.eip & 0xFFFF);
        for (int i = 0; i < 6; ++i) code[i] = static_cast<uint8_t>(random());
        // Half the time a first byte the quick path knows, to exercise it.
        static const uint8_t known[] = {
            0x00, 0x01, 0x02, 0x03, 0x05, 0x0A, 0x11, 0x13, 0x1A, 0x1D, 0x22, 0x25, 0x2B, 0x31,
            0x33, 0x38, 0x3B, 0x3C, 0x43, 0x4B, 0x74, 0x7C, 0x7F, 0x80, 0x81, 0x83, 0x84, 0x85,
            0x89, 0x8A, 0x93, 0xA9, 0xB4, 0xBB, 0xE0, 0xE1, 0xE2, 0xE3, 0xEB, 0xF5, 0xF8, 0xF9};
        if (random() % 2) code[0] = known[random() % sizeof known];
        // With the top two bits set, a ModRM byte names a register; left random, three out of four
        // would name memory, which the quick path leaves alone.
        if (random() % 2) code[1] |= 0xC0;  // register operands
        const std::string what = "from " + bytes_text(code);

        set_state(quick, s, CS);
        // Runs before the library, so that it meets the instruction bytes before the library could
        // have stored over them.
        const uint64_t ran = run_quick(quick, memory.data(), 1);
        if (ran == 0) {
            ++left;
            ASSERT_EQ(state_of(quick), s) << what << ": left to the library untouched";
            continue;
        }
        ASSERT_EQ(ran, 1u);
        ++taken;
        first_bytes_taken[code[0]] = true;
        set_state(library, s, CS);
        // The limit is compared with an instruction counter that keeps running from trial to
        // trial, so one instruction means one more than the counter now shows.
        library->max_instr = library->x86.R_TSC + 1;
        x86emu_run(library, X86EMU_RUN_MAX_INSTR);
        const State want = state_of(library), got = state_of(quick);
        ASSERT_EQ(got, want) << what << std::hex << ": IP " << got.eip << " vs " << want.eip
                             << ", flags " << got.flags << " vs " << want.flags << ", AX "
                             << got.eax << " vs " << want.eax;
    }
    // Guards the test itself: a quick path that refused everything would pass the comparisons
    // above without a single result being checked.
    EXPECT_GT(taken, 50000);
    EXPECT_GT(left, 50000);
    // Several of these, such as 40h, 72h and 97h, are not in the list of known bytes and turn up
    // through the random half of the trials.
    for (int op :
         {0x00, 0x3B, 0x40, 0x4F, 0x72, 0x81, 0x83, 0x8B, 0x97, 0xB0, 0xBF, 0xE2, 0xE3, 0xEB, 0xF9})
        EXPECT_TRUE(first_bytes_taken[op]) << std::hex << op;
}

// The opposite of the trials: instructions and states that must be refused at once. The budget is
// 100, so a return of 0 comes from the refusal and not from a lack of budget.
TEST_F(Emulators, QuickPathLeavesWhatItDoesNotTake) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint16_t ip = 0x100;
        // Interrupts enabled plus bit 1, which is set on the 8086. The last case adds 0100h, the
        // trap flag.
        uint32_t flags = 0x0202;
    } cases[] = {
        {"a memory operand", {0x01, 0x07}},
        {"a segment prefix", {0x2E, 0x01, 0xC8}},
        {"a repeat prefix", {0xF3, 0xA4}},
        {"an instruction the 8086 lacks", {0x60}},
        {"a two-byte opcode", {0x0F, 0x0B}},
        {"an operand size prefix", {0x66, 0x01, 0xC8}},
        {"AAM", {0xD4, 0x00}},
        {"an 8087 escape", {0xD9, 0xC0}},
        {"an interrupt", {0xCD, 0x21}},
        {"HLT", {0xF4}},
        {"a far jump", {0xEA, 0, 0, 0, 0}},
        {"code at the end of its segment", {0x90}, 0xFFFE},
        {"single steps", {0x90}, 0x100, 0x0302},
    };
    for (const Case& c : cases) {
        // The registers get different small values, so an exchange between two of them would be
        // noticed.
        const State s{1, 2, 3, 4, 0xFFFE, 6, 7, 8, c.ip, c.flags};
        std::memcpy(memory.data() + 0x10000 + c.ip, c.code.data(), c.code.size());
        set_state(quick, s, 0x1000);
        EXPECT_EQ(run_quick(quick, memory.data(), 100), 0u) << c.what;
        EXPECT_EQ(state_of(quick), s) << c.what;
    }
}

// The loop runs 1 + 2 * 1000 = 2001 instructions before the HLT. The first call stops after 11,
// the MOV and five rounds; the second picks up from the registers left in the emulator and returns
// the other 1990, far below its budget, because the HLT is not taken.
TEST_F(Emulators, QuickPathRunsALoopWithinItsBudget) {
    // MOV CX, 1000; L: ADD AX, CX; LOOP L; HLT
    const uint8_t code[] = {0xB9, 0xE8, 0x03, 0x01, 0xC8, 0xE2, 0xFC, 0xF4};
    std::memcpy(memory.data() + 0x10100, code, sizeof code);
    set_state(quick, State{0, 0, 0, 0, 0xFFFE, 0, 0, 0, 0x100, 0x0202}, 0x1000);
    EXPECT_EQ(run_quick(quick, memory.data(), 11), 11u) << "the budget is kept";
    EXPECT_EQ(run_quick(quick, memory.data(), 1u << 20), 2001u - 11u) << "up to the HLT";
    // The MOV takes 3 bytes, the ADD and the LOOP 2 each, so IP rests on the HLT at 107h and has
    // not moved past it.
    EXPECT_EQ(quick->x86.R_IP, 0x107);
    // The sum of 1000 down to 1 is 500500, which wraps in 16 bits to 41748.
    EXPECT_EQ(quick->x86.R_AX, 1000u * 1001u / 2u % 0x10000u);
    EXPECT_EQ(quick->x86.R_CX, 0);
}

}  // namespace
}  // namespace pc
