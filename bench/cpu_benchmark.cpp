// The 8086 core alone: instructions per second on a tight loop of register
// code and on a loop with a memory operand in every other instruction.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "machine/cpu/i8086.h"

namespace {

struct QuietBus final : pc::cpu::Bus {
    uint8_t port_in(uint16_t) override { return 0xFF; }
    void port_out(uint16_t, uint8_t) override {}
    bool software_interrupt(pc::cpu::Cpu&, uint8_t) override { return false; }
    void escape(pc::cpu::Cpu&, uint8_t, uint8_t, int32_t) override {}
    void later_cpu_opcode(pc::cpu::Cpu&, uint16_t, uint16_t) override {}
};

// Runs `code` at 0000:0000 (a loop that never ends), a million
// instructions at a time.
void loop_rate(benchmark::State& state, std::initializer_list<uint8_t> code) {
    std::vector<uint8_t> memory(0x100000, 0);
    std::copy(code.begin(), code.end(), memory.begin());
    QuietBus bus;
    pc::cpu::Cpu cpu(memory.data(), bus);
    cpu.regs.ds() = 0x1000;
    cpu.regs.di() = 0x8000;
    for (auto _ : state) benchmark::DoNotOptimize(cpu.run(1'000'000));
    state.SetItemsProcessed(static_cast<int64_t>(cpu.instructions));
    state.counters["pc_clocks_per_instruction"] =
        static_cast<double>(cpu.cycles) / static_cast<double>(cpu.instructions);
}

// l: inc ax / add bx,ax / dec cx / jnz l / jmp l
void BM_RegisterLoop(benchmark::State& state) {
    loop_rate(state, {0x40, 0x01, 0xC3, 0x49, 0x75, 0xFA, 0xEB, 0xF8});
}
BENCHMARK(BM_RegisterLoop);

// l: mov ax,[si] / add bx,ax / mov [di],bx / inc si / loop l / jmp l
void BM_MemoryLoop(benchmark::State& state) {
    loop_rate(state, {0x8B, 0x04, 0x01, 0xC3, 0x89, 0x1D, 0x46, 0xE2, 0xF7, 0xEB, 0xF5});
}
BENCHMARK(BM_MemoryLoop);

}  // namespace

BENCHMARK_MAIN();
