// The built-in demo runner: instructions per second on a tight loop of
// register code (the CPU as fast as it goes) and on a loop with a memory
// operand, against DOSBox's dynamic and normal cores on the same loops;
// and F1 to the child's first instruction and to its first screen, against
// a DOSBox run of the same demo in the same benchmark run (DOSBox's figure
// is its whole run of the demo in its /T mode, which draws the first screen
// and ends: an upper bound of its time to the first screen); and a headless
// run of a demo that plays the speaker all the time, with and without the
// samples written to a WAV file as --audio writes them, and the speaker's
// samples of that demo made alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/demo_runner/demo_runner.h"
#include "host/sound/wav_file.h"
#include "machine/child/cpu_runner.h"
#include "machine/platform/bytes.h"
#include "machine/speaker.h"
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

// The two loops, each run 3,000 times 65,536 turns and then ending: a
// tight register loop (ADD AX, CX; LOOP), and one with a memory operand in
// every other instruction (MOV AX, [BX]; AND BX, 0FFh; ADD [DI], AX; LOOP).
const std::string TIGHT_LOOP = {'\xBA', '\xB8', '\x0B', '\x31', '\xC9', '\x01',
                                '\xC8', '\xE2', '\xFC', '\x4A', '\x75', '\xF7',
                                '\xB8', '\x00', '\x4C', '\xCD', '\x21'};
constexpr double TIGHT_LOOP_INSTRUCTIONS = 1 + 3000.0 * (1 + 65536 * 2 + 2) + 2;
const std::string MEMORY_LOOP = {'\xBA', '\xB8', '\x0B', '\xBF', '\x1D', '\x01', '\x31', '\xC9',
                                 '\xBB', '\x1D', '\x01', '\x8B', '\x07', '\x81', '\xE3', '\xFF',
                                 '\x00', '\x01', '\x05', '\xE2', '\xF6', '\x4A', '\x75', '\xEE',
                                 '\xB8', '\x00', '\x4C', '\xCD', '\x21'};
constexpr double MEMORY_LOOP_INSTRUCTIONS = 2 + 3000.0 * (2 + 65536 * 4 + 2) + 2;

// Runs `code` as C:LOOP.COM to its end, as fast as the CPU goes.
void loop_rate(benchmark::State& state, const std::string& code) {
    uint64_t instructions = 0;
    for (auto _ : state) {
        pc::testing::Rig rig;
        rig.drive_c.write("LOOP.COM", code);
        pc::CpuSettings settings;
        settings.pc_clock = false;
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

void BM_TightLoop(benchmark::State& state) {
    loop_rate(state, TIGHT_LOOP);
}
BENCHMARK(BM_TightLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_MemoryLoop(benchmark::State& state) {
    loop_rate(state, MEMORY_LOOP);
}
BENCHMARK(BM_MemoryLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Seconds DOSBox takes to start, run PROGRAM.COM (or nothing) from a
// scratch folder with the CPU core named, and quit.
double dosbox_seconds(const std::string& core, const std::string& code) {
    pc::testing::ScratchDir dir;
    if (!code.empty()) dir.write("LOOP.COM", code);
    dir.write("dosbox.conf", "[sdl]\noutput=surface\n[cpu]\ncore=" + core +
                                 "\ncycles=max\n[autoexec]\nmount c " + dir.path() + "\nc:\n" +
                                 (code.empty() ? "" : "LOOP.COM\n") + "exit\n");
    const std::string command = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf " +
                                dir.file("dosbox.conf") + " -noconsole >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// DOSBox on the same loops, its start-up (a run of nothing) subtracted.
void dosbox_loop_rate(benchmark::State& state, const std::string& core, const std::string& code,
                      double instructions) {
    if (!host::command_available("dosbox")) {
        state.SkipWithError("DOSBox is not installed");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const double empty = dosbox_seconds(core, "");
        const double full = dosbox_seconds(core, code);
        if (empty < 0 || full < 0) {
            state.SkipWithError("DOSBox did not run");
            return;
        }
        seconds += full - empty;
    }
    state.counters["instructions_per_s"] =
        instructions * static_cast<double>(state.iterations()) / seconds;
}

void BM_DosBoxDynamicTightLoop(benchmark::State& state) {
    dosbox_loop_rate(state, "dynamic", TIGHT_LOOP, TIGHT_LOOP_INSTRUCTIONS);
}
BENCHMARK(BM_DosBoxDynamicTightLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_DosBoxDynamicMemoryLoop(benchmark::State& state) {
    dosbox_loop_rate(state, "dynamic", MEMORY_LOOP, MEMORY_LOOP_INSTRUCTIONS);
}
BENCHMARK(BM_DosBoxDynamicMemoryLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_DosBoxNormalTightLoop(benchmark::State& state) {
    dosbox_loop_rate(state, "normal", TIGHT_LOOP, TIGHT_LOOP_INSTRUCTIONS);
}
BENCHMARK(BM_DosBoxNormalTightLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void BM_DosBoxNormalMemoryLoop(benchmark::State& state) {
    dosbox_loop_rate(state, "normal", MEMORY_LOOP, MEMORY_LOOP_INSTRUCTIONS);
}
BENCHMARK(BM_DosBoxNormalMemoryLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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

// The tone demo of disks/test_demos (some 4.9 s of the PC's time: 440 Hz,
// then a scale, the CPU polling the tick count all along), run headless at
// the PC's clock as the reader runs it; with --audio's WAV file (state.range(0)
// 1) or no sound at all (0). The goal: the file costs at most 5%.
void BM_PlayingDemo(benchmark::State& state) {
    std::ifstream in(std::string(TEST_DEMOS_DISK) + "/ESC.EXE", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    pc::testing::ScratchDir scratch;
    uint64_t samples = 0;
    double child_seconds = 0;
    for (auto _ : state) {
        pc::testing::Rig rig;
        rig.drive_c.write("TONE.COM", bytes.str());
        rig.machine().set_trace_output(nullptr);
        std::optional<host::WavFile> wav;
        if (state.range(0)) wav.emplace(scratch.file("tone.wav"));
        pc::CpuSettings settings;
        settings.sound = wav ? &*wav : nullptr;
        pc::CpuRunner runner(settings);
        rig.machine().set_program_runner(&runner);
        exec(rig.machine(), "C:TONE.COM");
        if (wav) {
            wav->close();
            samples += wav->samples();
        }
        child_seconds += 90 * 65536 / 1193182.0;
    }
    state.counters["child_s_per_s"] =
        benchmark::Counter(child_seconds, benchmark::Counter::kIsRate);
    if (samples)
        state.counters["samples_per_s"] =
            benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
// On a busy machine the fastest of repeated runs tells most:
//   demo_runner_benchmark --benchmark_filter=PlayingDemo --benchmark_repetitions=10
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
BENCHMARK(BM_PlayingDemo)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });

// The speaker alone on the tone demo's notes (440 Hz for 18 ticks, then
// C5 to C6 for 9 each), advanced as often as the runner looks at the clock,
// its samples handed to nothing: the cost of making them, with each way of
// making a held level's decay (state.range(0): 0 the widest registers, 1
// SSE2's, 2 a sample at a time).
void BM_SpeakerTones(benchmark::State& state) {
    struct Discard final : pc::SoundOutput {
        void play(const int16_t*, size_t) override {}
    } discard;
    pc::set_decay_kernel(static_cast<pc::DecayKernel>(state.range(0)));
    const int counts[] = {2712, 2281, 2032, 1810, 1709, 1522, 1356, 1208, 1140};
    const double tick = 65536 / 1193182.0;
    uint64_t samples = 0;
    for (auto _ : state) {
        pc::Speaker speaker(&discard);
        double t = 0;
        for (int k = 0; k < 9; ++k) {
            pc::Speaker::Input note;
            note.data = note.square = true;
            note.period = counts[k] / 1193182.0;
            note.start = t;
            speaker.set(t, note);
            const double end = t + (k == 0 ? 18 : 9) * tick;
            while (t + 0.0095 < end) speaker.advance(t += 0.0095);
            t = end;
        }
        speaker.advance(t);
        speaker.flush();
        samples += speaker.samples_rendered();
    }
    pc::set_decay_kernel(pc::DecayKernel::Widest);
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeakerTones)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
