// The runner's quick path for the commonest 8086 instructions: register
// arithmetic and logic, moves between registers and from immediates, short
// jumps and loops. The run hook calls it before each instruction the CPU
// library would run: it runs what it can on the library's registers, as the
// library would (the same results and flags), and leaves the first
// instruction it does not take (memory operands, prefixes, strings,
// interrupts, far transfers, HLT, the escapes, whatever the 8086 lacks) to
// the library and to the checks in the hook. It reads the code afresh at
// every instruction, so code the child rewrites runs as written.
#pragma once

#include <cstdint>

struct x86emu_s;

namespace pc {

// Runs up to `budget` instructions from CS:IP in `memory` (MEMORY_BYTES);
// returns how many ran. The library's instruction counter is left to the
// caller.
uint64_t run_quick(x86emu_s* emu, const uint8_t* memory, uint64_t budget);

}  // namespace pc
