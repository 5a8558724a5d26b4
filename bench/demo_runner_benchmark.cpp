// The built-in demo runner: instructions per second on a tight loop of
// register code (the CPU as fast as it goes) and on a loop with a memory
// operand, and F1 to the child's first instruction and to its first
// screen, against a DOSBox run of the same demo in the same benchmark run
// (DOSBox's figure is its whole run of the demo in its /T mode, which draws
// the first screen and ends: an upper bound of its time to the first
// screen).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "host/demo_runner/demo_runner.h"
#include "machine/bytes.h"
#include "machine/child/cpu_runner.h"
#include "machine/testing/rig.h"

namespace {

// An IBM PC's 8088 at 4.77 MHz, the unit of the speed figure.
constexpr double PC_8088 = pc::PC_INSTRUCTIONS_PER_SECOND;

void exec(pc::Machine& m, const char* path) {
    try {
        pc::testing::exec_as_launcher(m, path);
    } catch (const pc::InputEnded&) {
    }
}

// Runs `code` as C:LOOP.COM for 30 s of PC time (9.9 million instructions).
void loop_rate(benchmark::State& state, const std::string& code) {
    uint64_t instructions = 0;
    for (auto _ : state) {
        pc::testing::Rig rig;
        rig.drive_c.write("LOOP.COM", code);
        pc::CpuSettings settings;
        settings.time_limit_seconds = 30;
        pc::CpuRunner runner(settings);
        rig.machine().set_program_runner(&runner);
        rig.machine().set_trace_output(nullptr);
        exec(rig.machine(), "C:LOOP.COM");
        instructions += runner.instructions();
    }
    state.counters["instructions_per_s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["times_an_8088"] = benchmark::Counter(
        static_cast<double>(instructions) / PC_8088, benchmark::Counter::kIsRate);
}

// MOV CX, 1000; L: ADD AX, CX; LOOP L; JMP back: 2,002 instructions a round.
void BM_TightLoop(benchmark::State& state) {
    loop_rate(state, {'\xB9', '\xE8', '\x03', '\x01', '\xC8', '\xE2', '\xFC', '\xEB', '\xF7'});
}
BENCHMARK(BM_TightLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// MOV CX, 1000; MOV BX, 1000h; L: ADD [BX], AX; INC BX; LOOP L; JMP back:
// a memory operand in every third instruction.
void BM_MemoryLoop(benchmark::State& state) {
    loop_rate(state, {'\xB9', '\xE8', '\x03', '\xBB', '\x00', '\x10', '\x01', '\x07', '\x43',
                      '\xE2', '\xFB', '\xEB', '\xF3'});
}
BENCHMARK(BM_MemoryLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// A scratch copy of the ES/C demo on drive C.
void put_demo(pc::testing::Rig& rig) {
    std::ifstream in(std::string(SHOWCASE_DISK) + "/ESC.EXE", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    rig.drive_c.write("ESC.EXE", bytes.str());
}

void BM_BuiltinFirstScreen(benchmark::State& state) {
    double first_instruction = 0, first_screen = 0;
    for (auto _ : state) {
        pc::testing::Rig rig;
        put_demo(rig);
        pc::CpuRunner runner(pc::CpuSettings{});
        rig.machine().set_program_runner(&runner);
        exec(rig.machine(), "C:ESC.EXE");  // ends at its first look at the keys
        first_instruction += std::chrono::duration<double>(runner.to_first_instruction()).count();
        first_screen += std::chrono::duration<double>(runner.to_first_screen()).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["to_first_instruction_us"] = first_instruction / n * 1e6;
    state.counters["to_first_screen_us"] = first_screen / n * 1e6;
}
BENCHMARK(BM_BuiltinFirstScreen)->Unit(benchmark::kMicrosecond);

void BM_DosBoxWholeRun(benchmark::State& state) {
    if (!host::command_available("dosbox")) {
        state.SkipWithError("DOSBox is not installed");
        return;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (auto _ : state) {
        pc::testing::RigOptions options;
        options.tail = {"/T"};
        pc::testing::Rig rig(options);
        put_demo(rig);
        host::DemoRunnerSettings settings;
        settings.command = "dosbox";
        settings.timeout_seconds = 60;
        host::HostProgramRunner runner(settings);
        rig.machine().set_program_runner(&runner);
        exec(rig.machine(), "C:ESC.EXE");
    }
}
BENCHMARK(BM_DosBoxWholeRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
