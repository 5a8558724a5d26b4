// The built-in runner's reference speed.
#pragma once

#include <cstdint>

namespace pc {

// An IBM PC's 8088 runs at 4.77 MHz (the 14.31818 MHz crystal divided by
// three): the child is paced to it by default, each instruction taking the
// 8088's own clock count, and runs whose time follows the instructions
// count time in its clocks.
constexpr uint32_t PC_CLOCKS_PER_SECOND = 4772727;
// What that makes in instructions a second on a typical mix, for figures.
constexpr uint32_t PC_INSTRUCTIONS_PER_SECOND = 330000;

}  // namespace pc
