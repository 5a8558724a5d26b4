// Loading a program as DOS 2 does for function 4Bh: the program segment
// prefix at the start of the memory DOS gives the child, a .COM image at
// PSP:0100h, or an MZ image after the PSP with its relocations applied, and
// the registers the program starts with. Plain memory work, no CPU: the
// fuzz target drives it with random files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

// What the loader needs to know besides the file.
struct LoadPlace {
    uint16_t psp_segment = 0;      // first paragraph of the child's memory
    uint16_t free_paragraphs = 0;  // paragraphs from there to the top of memory
    uint16_t parent_psp = 0;
    uint16_t environment_segment = 0;
    const uint8_t* command_tail = nullptr;  // the tail's characters
    size_t command_tail_size = 0;
    const uint8_t* first_fcb = nullptr;  // 16 bytes each
    const uint8_t* second_fcb = nullptr;
    // Far pointers DOS writes into the PSP (INT 22h, 23h, 24h).
    uint32_t terminate_address = 0, break_address = 0, error_address = 0;
};

struct LoadedProgram {
    uint16_t psp_segment = 0;
    uint16_t block_paragraphs = 0;  // the child's memory block, from its PSP
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    uint16_t ax = 0;  // FCB drive validity: AL first, AH second (FFh: no such drive)
    uint16_t image_paragraphs = 0;
    uint16_t relocations = 0;
};

constexpr uint16_t DOS_ERROR_BAD_FORMAT = 11;

// True when the file starts like an MZ executable (either signature).
bool is_mz_image(const uint8_t* file, size_t size);

// Writes the PSP and the image into `memory` (MEMORY_BYTES long). Returns 0,
// DOS_ERROR_NOT_ENOUGH_MEMORY or DOS_ERROR_BAD_FORMAT; on an error nothing
// outside the child's memory has been touched. `drive_valid(d)` tells
// whether FCB drive byte d (0 = current) names a drive.
uint16_t load_program(uint8_t* memory, const std::vector<uint8_t>& file, const LoadPlace& place,
                      const std::function<bool(uint8_t)>& drive_valid, LoadedProgram& out);

}  // namespace pc
