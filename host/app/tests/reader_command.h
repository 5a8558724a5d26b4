// The readers run as a user runs them, from a shell: the status and what
// they wrote to standard output and standard error.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/testing/scratch_dir.h"

namespace host::testing {

struct Result {
    int status;
    std::string out, err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// `binary ARGS` (ARGS as the shell splits them) with `input` on standard input.
inline Result run(const std::string& binary, const std::string& args,
                  const std::string& input = "") {
    pc::testing::ScratchDir scratch;
    const std::string in = scratch.write("in", input), out = scratch.file("out"),
                      err = scratch.file("err");
    const int raw =
        std::system((binary + " " + args + " <" + in + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

}  // namespace host::testing
