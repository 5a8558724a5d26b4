// What the hardware-captured cases do not exercise: interrupts and their
// shadow, HLT, single stepping, the 1 MiB wrap, the period's CPU-type
// tests, the Bus hooks and the clock counts.
#include "machine/cpu/i8086.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pc::cpu {
namespace {

// Records what the CPU asks of the machine and gives fixed answers, so a test can run code first
// and check the calls afterwards.
struct FakeBus final : Bus {
    // The answer software_interrupt() gives: false, the default, sends an INT on through the
    // vector table in memory.
    bool serve_interrupts = false;
    std::vector<uint8_t> interrupts;
    uint16_t ip_at_interrupt = 0;
    struct Escape {
        uint8_t opcode;
        uint8_t modrm;
        int32_t address;
        // IP at the moment of the call, which shows whether the CPU had already moved past the
        // whole instruction.
        uint16_t ip;
    };
    std::vector<Escape> escapes;
    int later_cpu_calls = 0;
    uint16_t later_cs = 0;
    uint16_t later_ip = 0;
    bool stop_on_out = false;
    // FLAGS as the machine sees them in an OUT, when `watched` is set.
    const Cpu* watched = nullptr;
    uint16_t flags_at_out = 0;

    uint8_t port_in(uint16_t) override { return 0xFF; }
    // Reads the flags from inside the callback, so the CPU must have brought regs.flags up to date
    // before it calls the Bus, not merely by the time run() returns.
    void port_out(uint16_t, uint8_t) override {
        if (watched) flags_at_out = watched->regs.flags;
    }
    bool software_interrupt(Cpu& cpu, uint8_t number) override {
        interrupts.push_back(number);
        // Overwritten by each call: after several interrupts it holds the IP of the last.
        ip_at_interrupt = cpu.regs.ip;
        return serve_interrupts;
    }
    void escape(Cpu& cpu, uint8_t opcode, uint8_t modrm, int32_t address) override {
        escapes.push_back({opcode, modrm, address, cpu.regs.ip});
    }
    void later_cpu_opcode(Cpu&, uint16_t cs, uint16_t ip) override {
        ++later_cpu_calls;
        later_cs = cs;
        later_ip = ip;
    }
};

// Code at 1000:0100, the stack at 2000:1000, vector n at 0000:4n.
class CpuTest : public ::testing::Test {
  protected:
    static constexpr uint16_t kCode = 0x1000;
    static constexpr uint16_t kStart = 0x0100;

    // Exactly 1 MiB, so an address that failed to wrap would fall outside the buffer. Declared
    // before `cpu`, as is `bus`, because members are built in order and the CPU is given both. It
    // must not be resized, since the CPU keeps the raw pointer.
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x100000, 0);
    FakeBus bus;
    Cpu cpu{memory.data(), bus, 0xF0000};

    // Gives each segment its own 64 KiB region, so an access through the wrong one lands at a
    // visibly different address: offset 0 is 20000h in SS, 30000h in DS and 40000h in ES.
    void SetUp() override {
        cpu.regs.cs() = kCode;
        cpu.regs.ip = kStart;
        cpu.regs.ss() = 0x2000;
        cpu.regs.sp() = 0x1000;
        cpu.regs.ds() = 0x3000;
        cpu.regs.es() = 0x4000;
    }
    // Leaves IP alone: a test that loads a second program must set IP back to kStart itself.
    void code(std::initializer_list<uint8_t> bytes) { poke(kCode * 16u + kStart, bytes); }
    // Writes the buffer directly, not through the CPU, so it can fill the ROM area and does not
    // set video_written.
    void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory[address++ & 0xFFFFF] = b;
    }
    // A vector is stored offset first, then segment, each low byte first: set_vector(8, 0x0F00,
    // 0x0020) puts 20 00 00 0F at address 20h.
    void set_vector(uint8_t n, uint16_t seg, uint16_t off) {
        poke(n * 4u, {uint8_t(off), uint8_t(off >> 8), uint8_t(seg), uint8_t(seg >> 8)});
    }
    // Index 0 is the word pushed last. After an interrupt, 0 is therefore the return IP, 1 the
    // return CS and 2 the saved flags.
    uint16_t stack_word(unsigned index) const {
        uint32_t a = cpu.regs.ss() * 16u + static_cast<uint16_t>(cpu.regs.sp() + 2 * index);
        return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8);
    }
};

TEST_F(CpuTest, InterruptPushesFlagsCsAndIpAndVectorsWithIfAndTfClear) {
    set_vector(8, 0x0F00, 0x0020);
    cpu.regs.flags = 0xF002 | IF | TF | CF;
    cpu.interrupt(8);
    EXPECT_EQ(cpu.regs.cs(), 0x0F00);
    EXPECT_EQ(cpu.regs.ip, 0x0020);
    // Three words were pushed: 1000h - 6 = 0FFAh.
    EXPECT_EQ(cpu.regs.sp(), 0x0FFA);
    EXPECT_EQ(stack_word(0), kStart);
    EXPECT_EQ(stack_word(1), kCode);
    // The saved copy still has IF and TF set. They are cleared after the push, so that an IRET in
    // the handler can restore them.
    EXPECT_EQ(stack_word(2), 0xF002 | IF | TF | CF);
    EXPECT_EQ(cpu.regs.flags, 0xF002 | CF);
}

TEST_F(CpuTest, HltStopsTheRunUntilAnInterrupt) {
    code({0xF4, 0x90});  // hlt / nop
    set_vector(8, 0x0F00, 0x0020);
    // The handler's first byte: 0F00:0020 is linear F000h + 20h = F020h.
    poke(0xF020, {0x40});  // inc ax
    // HLT itself counts as an instruction run, and the run ends well short of the ten allowed.
    EXPECT_EQ(cpu.run(10), 1u);
    EXPECT_TRUE(cpu.halted);
    EXPECT_EQ(cpu.regs.ip, kStart + 1);
    EXPECT_EQ(cpu.run(10), 0u);
    cpu.interrupt(8);
    EXPECT_FALSE(cpu.halted);
    // The return address is that of the NOP, so a handler's IRET goes on after the HLT instead of
    // halting again.
    EXPECT_EQ(stack_word(0), kStart + 1);
    EXPECT_EQ(cpu.run(1), 1u);
    EXPECT_EQ(cpu.regs.ax(), 1);
}

struct ShadowCase {
    const char* name;
    std::vector<uint8_t> code;
};

class InterruptShadow : public CpuTest, public ::testing::WithParamInterface<ShadowCase> {};

// Each case runs with IF already set, so a refusal after the first instruction can come only from
// the shadow. The first NOP uses the shadow up.
TEST_P(InterruptShadow, LastsExactlyOneInstruction) {
    const auto& c = GetParam();
    uint32_t at = kCode * 16u + kStart;
    for (uint8_t b : c.code) memory[at++] = b;
    memory[at] = 0x90;
    memory[at + 1] = 0x90;
    cpu.regs.flags = 0xF002 | IF;
    // The value MOV SS,AX loads, equal to the present SS, so the stack stays where it was.
    cpu.regs.ax() = 0x2000;
    poke(0x21000, {0x00, 0x20});  // what POP SS pops
    // Checked first, because without it the refusal below could pass merely because interrupts
    // were never possible.
    ASSERT_TRUE(cpu.interruptible());
    EXPECT_EQ(cpu.run(1), 1u);
    EXPECT_FALSE(cpu.interruptible()) << c.name;
    EXPECT_EQ(cpu.run(1), 1u);
    EXPECT_TRUE(cpu.interruptible()) << c.name;
}

// The last argument names each case after its `name`, which must be unique and made of letters,
// digits or underscores for the test framework to accept it.
INSTANTIATE_TEST_SUITE_P(Cpu, InterruptShadow,
                         ::testing::Values(ShadowCase{"Sti", {0xFB}},
                                           ShadowCase{"MovSsAx", {0x8E, 0xD0}},
                                           ShadowCase{"PopSs", {0x17}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Flags that one instruction sets and the next ones read or partly keep.
struct FlagsCase {
    const char* name;
    std::vector<uint8_t> code;
    // Instructions that run, not those in `code`: one that a jump skips is not counted.
    uint64_t instructions;
    // The whole FLAGS word expected, with the bits that always read 1 (F002h) included.
    uint16_t flags;
};

class FlagsAcrossInstructions : public CpuTest, public ::testing::WithParamInterface<FlagsCase> {};

TEST_P(FlagsAcrossInstructions, AreThoseOfTheLastToSetThem) {
    const auto& c = GetParam();
    uint32_t at = kCode * 16u + kStart;
    for (uint8_t b : c.code) memory[at++] = b;
    // The whole sequence goes through a single run(), so the flags pass from one instruction to
    // the next inside it, without a return to the caller in between.
    EXPECT_EQ(cpu.run(c.instructions), c.instructions);
    EXPECT_EQ(cpu.regs.flags, c.flags) << c.name;
}

// The expected words are F002h plus the flags left set. In the DEC case FFh becomes FEh: SF is
// set, PF is clear because seven bits are 1, and CF stays from the SUB, giving F083h. In the SAHF
// case 80h + 80h leaves 0 with CF, PF, ZF and OF, giving F847h. SAHF loads the low byte alone, so
// OF survives it.
INSTANTIATE_TEST_SUITE_P(
    Cpu, FlagsAcrossInstructions,
    ::testing::Values(
        // mov al,FFh / add al,1 / inc al: CF of the ADD, the rest of the INC.
        FlagsCase{"IncKeepsTheCarryOfAnAdd", {0xB0, 0xFF, 0x04, 0x01, 0xFE, 0xC0}, 3, 0xF003},
        // mov ax,FFFFh / add ax,1 / inc ax
        FlagsCase{
            "IncKeepsTheCarryOfAWordAdd", {0xB8, 0xFF, 0xFF, 0x05, 0x01, 0x00, 0x40}, 3, 0xF003},
        // mov al,0 / sub al,1 / dec al
        FlagsCase{"DecKeepsTheBorrowOfASub", {0xB0, 0x00, 0x2C, 0x01, 0xFE, 0xC8}, 3, 0xF083},
        // stc / or al,0 / inc al: OR clears CF.
        FlagsCase{"IncAfterALogicalOperationKeepsItsClearCarry",
                  {0xF9, 0x0C, 0x00, 0xFE, 0xC0},
                  3,
                  0xF002},
        // mov ax,FFFFh / add ax,1 / mov bx,0 / adc bx,0: BX becomes 1.
        FlagsCase{"AdcAddsTheCarryOfAnEarlierAdd",
                  {0xB8, 0xFF, 0xFF, 0x05, 0x01, 0x00, 0xBB, 0x00, 0x00, 0x83, 0xD3, 0x00},
                  4,
                  0xF002},
        // mov al,5 / cmp al,5 / jnz +1 / stc
        FlagsCase{"JnzAfterAnEqualCompareFallsThrough",
                  {0xB0, 0x05, 0x3C, 0x05, 0x75, 0x01, 0xF9, 0x90},
                  4,
                  0xF047},
        // mov cx,1 / stc / dec cx / jz +1 / cmc / nop
        FlagsCase{"JzAfterADecToZeroJumps",
                  {0xB9, 0x01, 0x00, 0xF9, 0x49, 0x74, 0x01, 0xF5, 0x90},
                  5,
                  0xF047},
        // mov al,80h / add al,al / lahf / sahf: OF of the ADD kept by SAHF.
        FlagsCase{"SahfKeepsTheOverflowOfAnAdd", {0xB0, 0x80, 0x00, 0xC0, 0x9F, 0x9E}, 4, 0xF847}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(CpuTest, TheMachineSeesTheFlagsOfTheInstructionBeforeACall) {
    bus.watched = &cpu;
    code({0xB0, 0xFF, 0x04, 0x01, 0xE6, 0x80});  // mov al,FFh / add al,1 / out 80h,al
    EXPECT_EQ(cpu.run(3), 3u);
    // FFh + 1 gives 0 with a carry out of both nibbles: CF, PF, AF and ZF make 55h, and with F002h
    // that is F057h. OUT changes no flags.
    EXPECT_EQ(bus.flags_at_out, 0xF057);
}

TEST_F(CpuTest, ClearedIfIsNotInterruptible) {
    cpu.regs.flags = 0xF002;
    EXPECT_FALSE(cpu.interruptible());
}

TEST_F(CpuTest, TrapFlagStepsThroughInt1AfterTheInstructionThatFollowsPopf) {
    // pushf / pop ax / or ah,1 / push ax / popf / inc bx / inc bx
    code({0x9C, 0x58, 0x80, 0xCC, 0x01, 0x50, 0x9D, 0x43, 0x43});
    set_vector(1, 0x0F00, 0x0040);
    // Five instructions end with POPF, which loads the TF that OR AH,1 put into the saved word.
    EXPECT_EQ(cpu.run(5), 5u);
    EXPECT_TRUE(cpu.regs.flags & TF);
    EXPECT_EQ(cpu.regs.cs(), kCode) << "POPF itself does not trap";
    // The trap is taken within the same run as INC BX and does not count as an instruction of its
    // own.
    EXPECT_EQ(cpu.run(1), 1u);
    EXPECT_EQ(cpu.regs.bx(), 1);
    EXPECT_EQ(cpu.regs.cs(), 0x0F00);
    EXPECT_EQ(cpu.regs.ip, 0x0040);
    EXPECT_EQ(stack_word(0), kStart + 8) << "the address after INC BX";
    // The handler runs with TF clear, so it is not stepped itself. The saved flags keep TF, so
    // stepping resumes on return.
    EXPECT_TRUE(stack_word(2) & TF);
    EXPECT_FALSE(cpu.regs.flags & (TF | IF));
}

// FFFF:000F is linear FFFFFh, the last byte of memory. The low byte comes from there and the high
// byte from address 0.
TEST_F(CpuTest, WordAtTheTopOfMemoryWrapsToZero) {
    cpu.regs.ds() = 0xFFFF;
    cpu.regs.bx() = 0x000F;
    poke(0xFFFFF, {0x34});
    poke(0x00000, {0x12});
    code({0x8B, 0x07});  // mov ax,[bx]
    cpu.run(1);
    EXPECT_EQ(cpu.regs.ax(), 0x1234);
}

// The offset wraps at 16 bits before the segment is added. The high byte at DS:FFFF + 1 goes to
// DS:0000, which is 30000h, and not to 40000h, where 77h stands guard.
TEST_F(CpuTest, WordAtOffsetFFFFWrapsWithinItsSegment) {
    cpu.regs.bx() = 0xFFFF;
    cpu.regs.ax() = 0xBEEF;
    poke(0x40000, {0x77});
    code({0x89, 0x07, 0x8B, 0x0F});  // mov [bx],ax / mov cx,[bx]
    cpu.run(2);
    EXPECT_EQ(memory[0x3FFFF], 0xEF);
    EXPECT_EQ(memory[0x30000], 0xBE);
    EXPECT_EQ(memory[0x40000], 0x77);
    EXPECT_EQ(cpu.regs.cx(), 0xBEEF);
}

// FFFF0h + 10h is 100000h, which wraps to 0 for instruction fetch as well. CS and IP keep the
// values jumped to: IP is 10h plus the two bytes of the MOV.
TEST_F(CpuTest, FarJumpToFFFF0010ReachesAddressZero) {
    code({0xEA, 0x10, 0x00, 0xFF, 0xFF});  // jmp ffff:0010
    poke(0, {0xB0, 0x42});                 // mov al,42h
    EXPECT_EQ(cpu.run(2), 2u);
    EXPECT_EQ(cpu.regs.al(), 0x42);
    EXPECT_EQ(cpu.regs.cs(), 0xFFFF);
    EXPECT_EQ(cpu.regs.ip, 0x0012);
}

// The tests programs of the period ran to tell an 8086 from a 286 or a 386.
TEST_F(CpuTest, PushSpPushesTheDecrementedSpAsOnThe8086) {
    // The 8086 stores SP after lowering it, 1000h - 2 = 0FFEh, whereas a 286 or later stores the
    // value from before, 1000h.
    code({0x54, 0x58});  // push sp / pop ax
    cpu.run(2);
    EXPECT_EQ(cpu.regs.ax(), 0x0FFE);
    EXPECT_EQ(cpu.regs.sp(), 0x1000);
}

TEST_F(CpuTest, FlagsBits12To15ReadOneAfterPopfClearsThem) {
    // xor ax,ax / push ax / popf / pushf / pop bx
    code({0x31, 0xC0, 0x50, 0x9D, 0x9C, 0x5B});
    cpu.run(5);
    // Zero was popped into FLAGS, yet bits 12 to 15 and bit 1 read back as 1. A 286 in real mode
    // reads bits 12 to 15 as 0, which is how programs told the two apart.
    EXPECT_EQ(cpu.regs.bx(), 0xF002);
    // mov ax,0effh (all but TF) / push ax / popf / pushf / pop bx
    code({0xB8, 0xFF, 0x0E, 0x50, 0x9D, 0x9C, 0x5B});
    // The second program overwrites the first at the same address. The stack needs no reset, since
    // each push was matched by a pop.
    cpu.regs.ip = kStart;
    cpu.run(5);
    // 0EFFh with bits 12 to 15 forced to 1 is FEFFh, and clearing bits 3 and 5 (28h) leaves FED7h.
    // TF was left out because it would start single stepping.
    EXPECT_EQ(cpu.regs.bx(), 0xFED7) << "bits 3 and 5 read 0, bit 1 reads 1";
}

TEST_F(CpuTest, EscapeGivesTheOperandAddressWithIpPastTheInstruction) {
    cpu.regs.bx() = 0x0010;
    // fadd qword [bx+8] / fld st0 / es: fstp dword [bp]
    code({0xDC, 0x47, 0x08, 0xD9, 0xC0, 0x26, 0xD9, 0x5E, 0x00});
    cpu.regs.bp() = 0x0020;
    EXPECT_EQ(cpu.run(3), 3u);
    ASSERT_EQ(bus.escapes.size(), 3u);
    EXPECT_EQ(bus.escapes[0].opcode, 0xDC);
    EXPECT_EQ(bus.escapes[0].modrm, 0x47);
    // DS:BX+8, that is 30000h + 10h + 8.
    EXPECT_EQ(bus.escapes[0].address, 0x30018);
    EXPECT_EQ(bus.escapes[0].ip, kStart + 3);
    EXPECT_EQ(bus.escapes[1].address, -1);
    EXPECT_EQ(bus.escapes[1].ip, kStart + 5);
    // BP addresses through SS by default, which would give 20020h. The ES prefix makes it 40000h +
    // 20h.
    EXPECT_EQ(bus.escapes[2].address, 0x40020) << "the override, not SS";
}

// The parameter is the bytes of one instruction, its prefixes included.
class LaterCpuOpcode : public CpuTest,
                       public ::testing::WithParamInterface<std::vector<uint8_t>> {};

// The opcode is reported once and then abandoned: the run ends early, nothing is counted, and IP
// goes back to the first byte, even past prefixes already read.
TEST_P(LaterCpuOpcode, StopsTheRunWithIpAtTheFirstPrefix) {
    uint32_t at = kCode * 16u + kStart;
    for (uint8_t b : GetParam()) memory[at++] = b;
    memory[at] = 0x40;  // inc ax: not reached
    EXPECT_EQ(cpu.run(10), 0u);
    EXPECT_EQ(bus.later_cpu_calls, 1);
    EXPECT_EQ(bus.later_cs, kCode);
    EXPECT_EQ(bus.later_ip, kStart);
    EXPECT_EQ(cpu.regs.ip, kStart);
    EXPECT_EQ(cpu.regs.ax(), 0);
    EXPECT_EQ(cpu.instructions, 0u);
}

// Covers both ends of the 60h to 6Fh range and each opcode outside it. The last case puts two
// prefixes, 2Eh and F3h, before 6Ch, so IP has to return over both.
INSTANTIATE_TEST_SUITE_P(Cpu, LaterCpuOpcode,
                         ::testing::Values(std::vector<uint8_t>{0x60}, std::vector<uint8_t>{0x6F},
                                           std::vector<uint8_t>{0xC0, 0xE0, 0x02},
                                           std::vector<uint8_t>{0xC1, 0xE0, 0x02},
                                           std::vector<uint8_t>{0xC8, 0x04, 0x00, 0x00},
                                           std::vector<uint8_t>{0xC9},
                                           std::vector<uint8_t>{0x0F, 0xA2},
                                           std::vector<uint8_t>{0x2E, 0xF3, 0x6C}));

TEST_F(CpuTest, SoftwareInterruptServedByTheBusPushesNothing) {
    bus.serve_interrupts = true;
    code({0xCD, 0x21, 0xCC});  // int 21h / int 3
    EXPECT_EQ(cpu.run(2), 2u);
    EXPECT_EQ(bus.interrupts, (std::vector<uint8_t>{0x21, 0x03}));
    // The value left by the second call: two bytes of INT 21h and one of INT 3.
    EXPECT_EQ(bus.ip_at_interrupt, kStart + 3);
    EXPECT_EQ(cpu.regs.sp(), 0x1000);
    EXPECT_EQ(cpu.regs.cs(), kCode);
}

// The Bus is still asked first. When it declines, the CPU pushes the same IP that the Bus saw and
// goes through the vector.
TEST_F(CpuTest, SoftwareInterruptNotServedGoesThroughTheVector) {
    set_vector(0x21, 0x0F00, 0x0080);
    cpu.regs.flags = 0xF002 | IF;
    code({0xCD, 0x21});
    cpu.run(1);
    EXPECT_EQ(bus.ip_at_interrupt, kStart + 2);
    EXPECT_EQ(cpu.regs.cs(), 0x0F00);
    EXPECT_EQ(cpu.regs.ip, 0x0080);
    EXPECT_EQ(stack_word(0), kStart + 2);
    EXPECT_EQ(stack_word(2), 0xF002 | IF);
    EXPECT_FALSE(cpu.regs.flags & IF);
}

TEST_F(CpuTest, DivideErrorReturnsPastTheInstructionAndIsNotASoftwareInterrupt) {
    set_vector(0, 0x0F00, 0x0000);
    // BL is 0 because the registers start cleared.
    code({0xF6, 0xF3});  // div bl, bl = 0
    cpu.run(1);
    EXPECT_TRUE(bus.interrupts.empty());
    EXPECT_EQ(cpu.regs.cs(), 0x0F00);
    // The 8086 saves the address after the DIV, where a 286 or later saves that of the DIV itself,
    // so a handler that simply returns does not divide again.
    EXPECT_EQ(stack_word(0), kStart + 2);
}

TEST_F(CpuTest, WritesToTheRomAreIgnoredAndToDisplayMemoryAreSeen) {
    cpu.regs.ds() = 0xF000;
    cpu.regs.es() = 0xB800;
    cpu.regs.ax() = 0x5555;
    // mov [0],ax / es: mov [0],al
    code({0xA3, 0x00, 0x00, 0x26, 0xA2, 0x00, 0x00});
    // One instruction at a time, so that video_written can be seen still false after the ROM write
    // and true after the display write.
    cpu.run(1);
    EXPECT_EQ(memory[0xF0000], 0);
    EXPECT_FALSE(cpu.video_written);
    cpu.run(1);
    EXPECT_EQ(memory[0xB8000], 0x55);
    EXPECT_TRUE(cpu.video_written);
}

TEST_F(CpuTest, StopFromTheBusEndsTheRunAfterThatInstruction) {
    struct StoppingBus final : Bus {
        uint8_t port_in(uint16_t) override { return 0xFF; }
        void port_out(uint16_t, uint8_t) override { cpu->stop(); }
        bool software_interrupt(Cpu&, uint8_t) override { return false; }
        void escape(Cpu&, uint8_t, uint8_t, int32_t) override {}
        void later_cpu_opcode(Cpu&, uint16_t, uint16_t) override {}
        Cpu* cpu = nullptr;
    } stopping;
    // A second CPU on the fixture's memory, without a ROM area. The Bus must exist before the CPU
    // that refers to it, so its pointer back is filled in afterwards.
    Cpu c(memory.data(), stopping);
    stopping.cpu = &c;
    c.regs.cs() = kCode;
    c.regs.ip = kStart;
    code({0x40, 0xE6, 0x60, 0x40, 0xE6, 0x60, 0x40});  // inc ax / out 60h,al, twice
    // INC and OUT: the instruction that called stop() is finished and counted.
    EXPECT_EQ(c.run(10), 2u);
    // The stop request does not outlive its run; otherwise this one would return 0.
    EXPECT_EQ(c.run(10), 2u) << "the next run goes on";
}

struct ClockCase {
    const char* name;
    std::vector<uint8_t> code;
    // A repeated string instruction counts once, however many times it repeats.
    uint64_t instructions;
    uint64_t clocks;
};

class Clocks : public CpuTest, public ::testing::WithParamInterface<ClockCase> {};

// The registers feed the cases: CX = 3 is the shift count in CL, the REP count and the LOOP
// counter, and BL = 1 is the multiplier. ZF starts clear, so JNZ jumps and JZ does not. The Bus
// declines INT 21h, so its count covers the full trip through the vector.
TEST_P(Clocks, AreThe8088sDocumentedCounts) {
    const auto& c = GetParam();
    uint32_t at = kCode * 16u + kStart;
    for (uint8_t b : c.code) memory[at++] = b;
    cpu.regs.cx() = 3;
    cpu.regs.ax() = 1;
    cpu.regs.bl() = 1;
    set_vector(0x21, 0x0F00, 0);
    EXPECT_EQ(cpu.run(c.instructions), c.instructions) << c.name;
    EXPECT_EQ(cpu.cycles, c.clocks) << c.name;
    EXPECT_EQ(cpu.instructions, c.instructions) << c.name;
}

// The sums are base count, then effective address, then 4 clocks for each word moved. ADD
// [BX+SI+4],AX is 16 + 11 + 8, the 8 because the word is both read and written. INT is 51 plus
// three words pushed and two read from the vector, 71 in all. LOOP costs 17 clocks taken and 5
// not.
INSTANTIATE_TEST_SUITE_P(
    Cpu, Clocks,
    ::testing::Values(ClockCase{"MovAxBx", {0x89, 0xD8}, 1, 2},
                      ClockCase{"AddAxAtBx", {0x03, 0x07}, 1, 9 + 5 + 4},
                      ClockCase{"AddAtBxSiDisp8Ax", {0x01, 0x40, 0x04}, 1, 16 + 11 + 8},
                      ClockCase{"MovAxAtBxWithOverride", {0x26, 0x8B, 0x07}, 1, 2 + 8 + 5 + 4},
                      ClockCase{"MovAlAtDisp16", {0x8A, 0x06, 0x34, 0x12}, 1, 8 + 6},
                      ClockCase{"PushAx", {0x50}, 1, 15}, ClockCase{"IncAx", {0x40}, 1, 2},
                      ClockCase{"JnzTaken", {0x75, 0x00}, 1, 16},
                      ClockCase{"JzNotTaken", {0x74, 0x00}, 1, 4},
                      ClockCase{"LoopTaken", {0xE2, 0x00}, 1, 17},
                      ClockCase{"ShlAxByCl", {0xD3, 0xE0}, 1, 8 + 4 * 3},
                      ClockCase{"RepStosw", {0xF3, 0xAB}, 1, 9 + 3 * (10 + 4)},
                      ClockCase{"Int21", {0xCD, 0x21}, 1, 51 + 3 * 4 + 2 * 4},
                      ClockCase{"MulBl", {0xF6, 0xE3}, 1, 73},
                      // mov cx,10 / l: loop l: 4 clocks, 9 loops taken, the last not.
                      ClockCase{"LoopOfTen", {0xB9, 0x0A, 0x00, 0xE2, 0xFE}, 11, 4 + 9 * 17 + 5}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The clock limit is tested between instructions, so a run can overshoot it: after three NOPs 9
// clocks have passed, short of 10, and the fourth brings them to 12.
TEST_F(CpuTest, RunStopsWhenItsClocksHavePassed) {
    code({0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
    EXPECT_EQ(cpu.run(100, 10), 4u) << "NOP is 3 clocks: the fourth reaches 10";
    EXPECT_EQ(cpu.cycles, 12u);
}

}  // namespace
}  // namespace pc::cpu
