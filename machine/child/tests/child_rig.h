// Small nasm programs run as children of the simulated DOS on the built-in
// 8086, for the tests of the child's services.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/child/cpu_runner.h"
#include "machine/testing/rig.h"

namespace pc {

using testing::Rig;
using testing::RigOptions;

// Assembles `source` with nasm into raw bytes; "" when it could not.
inline std::string assemble(const testing::ScratchDir& dir, const std::string& source) {
    const std::string nasm = NASM;
    if (nasm.empty()) {
        ADD_FAILURE() << "nasm was not found: install Debian's nasm package";
        return "";
    }
    dir.write("prog.asm", "bits 16\n" + source + "\n");
    const std::string command =
        nasm + " -f bin -o " + dir.file("prog.bin") + " " + dir.file("prog.asm") + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "nasm failed on:\n" << source;
        return "";
    }
    return dir.read("prog.bin").value_or("");
}

// The program ends with its exit code in AL.
inline constexpr const char* EXIT_AL = "mov ah, 4Ch\nint 21h\n";

struct ChildRun {
    DosResult result;
    uint8_t exit_code = 0;
    std::string stop_reason;
    std::vector<std::string> log;
    uint64_t instructions = 0;
};

struct ChildRig {
    explicit ChildRig(RigOptions options = {}, CpuSettings settings = {})
        : rig(std::move(options)), cpu(settings) {
        rig.machine().set_program_runner(&cpu);
    }
    // Runs `source` as C:PROG.COM (or PROG.EXE) after the reader's cut.
    ChildRun run(const std::string& source, const char* name = "PROG.COM") {
        ChildRun out;
        const std::string bytes = assemble(scratch, source);
        rig.drive_c.write(name, bytes);
        Machine& m = rig.machine();
        rig.clear_trace();
        const std::string path = std::string("C:") + name;
        out.result = testing::exec_as_launcher(m, path.c_str());
        out.exit_code = cpu.exit_code();
        out.stop_reason = cpu.stop_reason();
        out.log = rig.trace_lines();
        out.instructions = cpu.instructions();
        return out;
    }
    bool logged(const ChildRun& r, const std::string& line) {
        for (const std::string& l : r.log)
            if (l == line) return true;
        return false;
    }

    Rig rig;
    CpuRunner cpu;
    testing::ScratchDir scratch;
};

}  // namespace pc
