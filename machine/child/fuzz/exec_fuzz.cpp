// Fuzz target: DOS function 4Bh with a random program file, as a .COM or
// (with an MZ signature) an executable, loaded and run on the built-in 8086
// for a bounded number of instructions and a bounded time. Whatever the
// file holds, the call returns, and nothing outside the machine's memory
// is touched.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "machine/child/cpu_runner.h"
#include "machine/machine.h"
#include "machine/platform/bytes.h"
#include "machine/testing/rig.h"

namespace {

// A drive holding the one program under any name.
class OneFileDrive final : public pc::Drive {
  public:
    explicit OneFileDrive(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool open(const char[11], pc::DriveFile& file) override {
        file.id = 1;
        file.size = static_cast<uint32_t>(bytes_.size());
        return true;
    }
    size_t read(const pc::DriveFile&, uint32_t offset, uint8_t* out, size_t count) override {
        if (offset >= bytes_.size()) return 0;
        const size_t n = std::min(count, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, n);
        return n;
    }
    void close(const pc::DriveFile&) override {}
    bool extract(const pc::DriveFile&, const std::string&) override { return false; }
    std::string host_directory() const override { return ""; }
    std::string describe() const override { return "fuzz input"; }

  private:
    std::vector<uint8_t> bytes_;
};

class NoKeys final : public pc::HostConsole {
  public:
    pc::KeyPress wait_key(const pc::ScreenView&) override { throw pc::InputEnded(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NoKeys console;
    pc::MachineConfig config;
    config.coprocessor = size > 0 && (data[0] & 1);
    config.drives[2] = std::make_unique<OneFileDrive>(std::vector<uint8_t>(data, data + size));
    pc::Machine machine(std::move(config), console);
    pc::CpuSettings settings;
    // A limit of one second: 20,000 instructions, or a second of the wall
    // clock for a program whose calls are slow on the host.
    settings.instructions_per_second = 20000;
    settings.time_limit_seconds = 1;
    pc::CpuRunner runner(settings);
    machine.set_program_runner(&runner);
    try {
        pc::testing::exec_as_launcher(machine, "C:PROG.EXE");
    } catch (const pc::InputEnded&) {
        // the child waited for a key that never comes
    }
    return 0;
}
