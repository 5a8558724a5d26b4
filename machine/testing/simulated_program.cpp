#include "machine/testing/simulated_program.h"

#include <algorithm>
#include <cstring>

namespace pc {

uint16_t SimulatedProgram::run(Machine& machine, const ExecRequest& request) {
    ++runs_;
    last_tail_.assign(request.command_tail.begin(), request.command_tail.end());
    uint8_t* memory = machine.memory();

    // Everything DOS gave the program is its own: fill it.
    uint32_t start = linear(request.free_segment, 0);
    uint32_t end = std::min<uint32_t>(start + static_cast<uint32_t>(request.free_paragraphs) * 16,
                                      linear(0xA000, 0));
    for (uint32_t a = start; a < end; ++a) memory[a] = static_cast<uint8_t>(0xA5 ^ (a & 0xFF));

    // Its own screen: a colour mode, a pattern in bright attributes, the
    // command tail on the top line, a visible cursor and a new border.
    machine.apply_mode(0x03);
    const ScreenView before = machine.screen();
    uint8_t* video = memory + linear(machine.video_segment(), 0);
    for (int i = 0; i < TEXT_CELLS; ++i) {
        video[i * 2] = static_cast<uint8_t>(0xB0 + i % 3);
        video[i * 2 + 1] = static_cast<uint8_t>(before.mono ? 0x70 : 0x1E + (i % 7) * 0x10);
    }
    std::string banner = std::string(" DEMO ") +
                         std::string(request.fcb_name, sizeof request.fcb_name) +
                         " tail:" + last_tail_;
    for (size_t i = 0; i < banner.size() && i < TEXT_COLUMNS; ++i)
        video[i * 2] = static_cast<uint8_t>(banner[i]);
    machine.apply_border(5);
    machine.apply_cursor_shape(0x06, 0x07);
    machine.apply_cursor_position(0, 3, 10);
    return 0;
}

}  // namespace pc
