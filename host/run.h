// The common main of both readers: options, machine, front end, dumps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/platform.h"

namespace host {

struct ReaderProgram {
    std::string name;
    uint16_t image_paragraphs;
    std::function<void(pc::Platform&)> entry;
    // Whether the program starts other programs (demos): only then is a
    // real demo runner looked for.
    bool starts_programs = false;
};

int run_reader(int argc, char** argv, const ReaderProgram& program);

}  // namespace host
