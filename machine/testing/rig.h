// A simulated PC for tests: a machine over scratch drive directories, a key
// list, and the service log captured in memory.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "machine/drives/directory_drive.h"
#include "machine/machine.h"
#include "machine/platform/bytes.h"
#include "machine/platform/host_console.h"
#include "machine/testing/scratch_dir.h"

namespace pc::testing {

// Keys from a list; InputEnded when it runs out. Counts beeps and key waits.
class ScriptedConsole final : public HostConsole {
  public:
    std::vector<KeyPress> keys;
    size_t next = 0;
    int beeps = 0;
    // Called at every key wait with the screen as it is then.
    std::function<void(const ScreenView&)> on_wait;

    KeyPress wait_key(const ScreenView& screen) override {
        if (on_wait) on_wait(screen);
        if (next >= keys.size()) throw InputEnded();
        return keys[next++];
    }
    // As the headless front end: the next key of the list, or the end.
    bool poll_key(const ScreenView& screen, KeyPress& key) override {
        key = wait_key(screen);
        return true;
    }
    void beep() override { ++beeps; }
};

struct RigOptions {
    bool mono = false;
    uint16_t memory_kib = 640;
    bool coprocessor = false;
    uint8_t dos_major = 2;
    uint8_t current_drive = 2;
    std::vector<std::string> tail;
};

class Rig {
  public:
    explicit Rig(RigOptions options = {}) : options_(std::move(options)) {}
    ~Rig() {
        machine_.reset();
        if (trace_file_) std::fclose(trace_file_);
        std::free(trace_buffer_);
    }

    ScratchDir drive_c, drive_a;
    ScriptedConsole console;

    // Builds the machine with C: and A: mapped to the scratch directories.
    Machine& machine() {
        if (!machine_) {
            MachineConfig config;
            config.mono = options_.mono;
            config.memory_kib = options_.memory_kib;
            config.coprocessor = options_.coprocessor;
            config.dos_major = options_.dos_major;
            config.current_drive = options_.current_drive;
            config.command_tail = options_.tail;
            config.drives[0] = open_directory_drive(drive_a.path());
            config.drives[2] = open_directory_drive(drive_c.path());
            machine_ = std::make_unique<Machine>(std::move(config), console);
            trace_file_ = ::open_memstream(&trace_buffer_, &trace_size_);
            machine_->set_trace_output(trace_file_);
        }
        return *machine_;
    }

    // Runs a program until it exits or the keys are used up; true if it
    // returned to DOS.
    bool run(const std::function<void(Platform&)>& entry) {
        Machine& m = machine();
        try {
            entry(m);
        } catch (const InputEnded&) {
        }
        return m.exited();
    }

    // The service log so far, line by line.
    std::vector<std::string> trace_lines() {
        machine().trace().flush();
        std::vector<std::string> lines;
        std::istringstream in(std::string(trace_buffer_ ? trace_buffer_ : "", trace_size_));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Forgets the log so far.
    void clear_trace() {
        machine().trace().flush();
        std::fclose(trace_file_);
        std::free(trace_buffer_);
        trace_buffer_ = nullptr;
        trace_size_ = 0;
        trace_file_ = ::open_memstream(&trace_buffer_, &trace_size_);
        machine_->set_trace_output(trace_file_);
    }

    const uint8_t* cells() { return machine().video_cells(); }
    // Row `row` of the screen as characters.
    std::string row(int r) {
        std::string s;
        for (int c = 0; c < TEXT_COLUMNS; ++c)
            s += static_cast<char>(cells()[r * TEXT_ROW_BYTES + c * 2]);
        return s;
    }
    uint8_t ch(int r, int c) { return cells()[r * TEXT_ROW_BYTES + c * 2]; }
    uint8_t attr(int r, int c) { return cells()[r * TEXT_ROW_BYTES + c * 2 + 1]; }

  private:
    RigOptions options_;
    std::unique_ptr<Machine> machine_;
    std::FILE* trace_file_ = nullptr;
    char* trace_buffer_ = nullptr;
    size_t trace_size_ = 0;
};

// Cuts the reader's block as the demo launcher does (its image and 2,000
// bytes of the text buffer) and calls function 4Bh for `path` with the
// reader's own environment, command tail and FCBs.
inline DosResult exec_as_launcher(Machine& m, const char* path) {
    m.dos_resize_memory(memory_map::PSP_SEGMENT, 0x047D);
    uint8_t block[14];
    put16(block, memory_map::ENVIRONMENT_SEGMENT);
    put16(block + 2, psp::COMMAND_TAIL);
    put16(block + 4, memory_map::PSP_SEGMENT);
    put16(block + 6, psp::FIRST_FCB);
    put16(block + 8, memory_map::PSP_SEGMENT);
    put16(block + 10, psp::SECOND_FCB);
    put16(block + 12, memory_map::PSP_SEGMENT);
    return m.dos_exec(path, block);
}

// Key presses by name, as --keys takes them.
inline KeyPress F(int n) {
    return {0, static_cast<uint8_t>(0x3A + n)};
}
inline const KeyPress ESC{0x1B, 0x01};
inline const KeyPress PGUP{0, 0x49}, PGDN{0, 0x51}, HOME{0, 0x47}, END{0, 0x4F}, UP{0, 0x48},
    DOWN{0, 0x50}, PLUS{'+', 0x0D}, MINUS{'-', 0x0C}, ENTER{0x0D, 0x1C};

}  // namespace pc::testing
