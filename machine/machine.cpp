// The machine's power-on state and what the front ends see of it; the
// services are in firmware.cpp (BIOS and ports), dos_files.cpp (console and
// FCB file services) and dos_exec.cpp (version, memory, exec, exit, PSP).
#include "machine/machine.h"

#include <algorithm>

namespace pc {

Machine::Machine(MachineConfig config, HostConsole& console)
    : config_(std::move(config)), console_(console) {
    // The firmware leaves a colour adapter in mode 03h, a monochrome one in
    // mode 07h, both with the screen blank.
    blank_text_screen(video_segment());
    mode_control_ = config_.mono ? 0 : MODE_03_CONTROL;
    video_mode_ = config_.mono ? 0x07 : 0x03;
    memory_[BIOS_MODE_CONTROL_BYTE] = mode_control_;
    if (config_.mono) {
        cursor_start_ = 0x0B;
        cursor_end_ = 0x0C;
    }
    uint16_t top = top_paragraph();
    block_paragraphs_ =
        top > memory_map::PSP_SEGMENT ? static_cast<uint16_t>(top - memory_map::PSP_SEGMENT) : 0;
    set_up_program_segment();
}

Machine::~Machine() {
    trace_.flush();
}

void Machine::blank_text_screen(uint16_t segment) {
    uint8_t* video = memory_.data() + linear(segment, 0);
    for (int i = 0; i < TEXT_SCREEN_BYTES; i += 2) {
        video[i] = ' ';
        video[i + 1] = 0x07;
    }
}

uint16_t Machine::top_paragraph() const {
    uint32_t top = static_cast<uint32_t>(config_.memory_kib) * 64u;
    return static_cast<uint16_t>(std::min<uint32_t>(top, 0xA000));
}

ScreenView Machine::screen() const {
    ScreenView view;
    view.cells = video_cells();
    view.mono = config_.mono;
    view.lit = config_.mono || (mode_control_ & MODE_VIDEO_ENABLE) != 0;
    view.blink = config_.mono || (mode_control_ & 0x20) != 0;
    view.border = border_;
    view.cursor_start = cursor_start_;
    view.cursor_end = cursor_end_;
    view.cursor_row = cursor_row_;
    view.cursor_column = cursor_column_;
    view.mode = video_mode_;
    view.colour_select = colour_select_;
    return view;
}

const uint8_t* Machine::video_cells() const {
    return memory_.data() + linear(video_segment(), 0);
}

}  // namespace pc
