// A simulated PC for running programs through DOS function 4Bh with a real
// runner: a scratch drive C, a key list, and a parameter block that hands on
// the machine's own command tail and FCBs, as the showcase reader does.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "machine/drives/directory_drive.h"
#include "machine/machine.h"
#include "machine/testing/scratch_dir.h"

namespace host::testing {

class Console final : public pc::HostConsole {
  public:
    std::vector<pc::KeyPress> keys;
    size_t next = 0;
    int beeps = 0, waits = 0, suspends = 0, resumes = 0;
    std::function<void()> on_wait;  // called at every key wait
    pc::KeyPress wait_key(const pc::ScreenView&) override {
        ++waits;
        if (on_wait) on_wait();
        if (next >= keys.size()) throw pc::InputEnded();
        return keys[next++];
    }
    void beep() override { ++beeps; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
};

using Scratch = pc::testing::ScratchDir;

// Sets an environment variable for the life of the object ("" unsets it).
class EnvVar {
  public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) old_ = old;
        if (value.empty()) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~EnvVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Rig {
    Scratch drive_c;
    Console console;
    std::unique_ptr<pc::Machine> machine;

    explicit Rig(std::vector<std::string> tail = {}, std::unique_ptr<pc::Drive> c = nullptr) {
        pc::MachineConfig config;
        config.command_tail = std::move(tail);
        config.drives[2] = c ? std::move(c) : pc::open_directory_drive(drive_c.path());
        machine = std::make_unique<pc::Machine>(std::move(config), console);
        machine->set_trace_output(nullptr);
        // The reader keeps a small block, as before a demo run.
        machine->dos_resize_memory(pc::memory_map::PSP_SEGMENT, 0x500);
    }

    // DOS function 4Bh with the reader's environment, tail and FCBs.
    pc::DosResult exec(const std::string& path) {
        const uint16_t psp = pc::memory_map::PSP_SEGMENT;
        uint8_t block[14];
        auto put = [&](int at, uint16_t v) {
            block[at] = static_cast<uint8_t>(v);
            block[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        put(0, pc::memory_map::ENVIRONMENT_SEGMENT);
        put(2, pc::psp::COMMAND_TAIL);
        put(4, psp);
        put(6, pc::psp::FIRST_FCB);
        put(8, psp);
        put(10, pc::psp::SECOND_FCB);
        put(12, psp);
        return machine->dos_exec(path.c_str(), block);
    }

    std::string row(int r) const {
        const uint8_t* cells = machine->video_cells();
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(cells[r * 160 + c * 2]);
        return s;
    }
};

}  // namespace host::testing
