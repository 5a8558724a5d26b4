// The built-in demo runner: the PC's 8086 (machine/cpu/) inside the simulated PC.
// Function 4Bh loads the child's .COM or MZ image into the machine's own
// address space after the caller's block and runs it there; its BIOS and
// DOS calls are served by the same machine and written to the same service
// log, each line marked "child ". When the child ends (INT 20h, INT 21h 00h
// or 4Ch) the call returns to the reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/child/speed.h"
#include "machine/machine.h"
#include "machine/speaker.h"

namespace pc {

struct CpuSettings {
    // Instructions per second, when not 0. Otherwise the 8088's clocks at
    // 4.77 MHz when `pc_clock`, or as fast as the host can (real-time runs
    // only: time then follows the wall clock).
    uint32_t instructions_per_second = 0;
    bool pc_clock = true;
    // True: the child's clock is the wall clock and it is paced to it (the
    // terminal). False: time follows the instructions executed, so that runs
    // are deterministic (headless).
    bool real_time = false;
    // Child time after which a run is stopped; 0: none.
    uint32_t time_limit_seconds = 0;
    // Files the child creates or writes go to the folder drive itself
    // rather than to a private overlay kept for the run.
    bool writable = false;
    // Where the runner's messages go (--demo-log, a file the host owns):
    // called once a run with the program's name ("ESC.EXE"), the run's
    // messages, one line each ("" when it had none), and what the child
    // wrote to the console through DOS (02h, 06h, 09h, 40h to the console,
    // ...) as the code page 437 bytes it wrote, at most 256 KiB. Null for
    // none.
    std::function<void(const std::string& program, const std::string& messages,
                       const std::string& console)>
        log;
    // Where the speaker's sound goes (a file, a device, both; the host owns
    // it); null: none is made.
    SoundOutput* sound = nullptr;
    // No sound at all: without an output the BIOS beep is not even the
    // console's bell.
    bool mute = false;
};

// The key that ends the child and returns to the reader; the child never
// sees it: Ctrl-] (ASCII 1Dh).
constexpr uint8_t END_CHILD_KEY_ASCII = 0x1D;

class CpuRunner final : public ProgramRunner {
  public:
    explicit CpuRunner(CpuSettings settings) : settings_(std::move(settings)) {}
    uint16_t run(Machine& machine, const ExecRequest& request) override;

    // Why the last run was stopped ("" when the child ended by itself).
    const std::string& stop_reason() const { return stop_reason_; }
    // What to print on standard error at the end.
    const std::string& closing_messages() const { return closing_; }
    uint8_t exit_code() const { return exit_code_; }
    uint64_t instructions() const { return instructions_; }
    int runs() const { return runs_; }
    // Host time from run() to the child's first instruction and to its
    // first write to video memory, of the last run.
    std::chrono::nanoseconds to_first_instruction() const { return first_instruction_; }
    std::chrono::nanoseconds to_first_screen() const { return first_screen_; }

  private:
    friend class Child;
    CpuSettings settings_;
    std::string stop_reason_;
    std::string closing_;
    uint8_t exit_code_ = 0;
    uint64_t instructions_ = 0;
    int runs_ = 0;
    std::chrono::nanoseconds first_instruction_{0}, first_screen_{0};
};

}  // namespace pc
