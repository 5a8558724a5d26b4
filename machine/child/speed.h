// The built-in runner's reference speed.
#pragma once

#include <cstdint>

namespace pc {

// An IBM PC's 8088 at 4.77 MHz, in instructions per second: the speed the
// child is paced to by default, and the clock of runs that follow the
// instructions executed.
constexpr uint32_t PC_INSTRUCTIONS_PER_SECOND = 330000;

}  // namespace pc
