// The machine's power-on state and what the front ends see of it; the
// services are in firmware.cpp (BIOS and ports), dos_files.cpp (console and
// FCB file services) and dos_exec.cpp (version, memory, exec, exit, PSP).
#include "machine/machine.h"

#include <algorithm>

#include "machine/platform/bytes.h"

namespace pc {

Machine::Machine(MachineConfig config, HostConsole& console)
    : config_(std::move(config)), console_(console) {
    // The firmware leaves a colour adapter in mode 03h, a monochrome one in
    // mode 07h, both with the screen blank, and the BIOS data area's video
    // fields as its mode set writes them.
    if (config_.mono) {
        blank_text_screen(MONO_SEGMENT, TEXT_SCREEN_BYTES);
        video_mode_ = 0x07;
        crtc_[crtc::CURSOR_START] = 0x0B;
        crtc_[crtc::CURSOR_END] = 0x0C;
        uint8_t* bda = bios_data();
        bda[bios_data::VIDEO_MODE] = 0x07;
        put16(bda + bios_data::COLUMNS, TEXT_COLUMNS);
        put16(bda + bios_data::VIDEO_PAGE_BYTES, 0x1000);
        bda[bios_data::CURSOR_END] = 0x0C;
        bda[bios_data::CURSOR_START] = 0x0B;
        put16(bda + bios_data::CRTC_BASE, 0x3B4);
    } else {
        set_mode_state(0x03);
    }
    memory_[BIOS_MODE_CONTROL_BYTE] = mode_control_;
    uint16_t top = top_paragraph();
    block_paragraphs_ =
        top > memory_map::PSP_SEGMENT ? static_cast<uint16_t>(top - memory_map::PSP_SEGMENT) : 0;
    set_up_program_segment();
}

Machine::~Machine() {
    trace_.flush();
}

void Machine::blank_text_screen(uint16_t segment, int bytes) {
    uint8_t* video = memory_.data() + linear(segment, 0);
    for (int i = 0; i < bytes; i += 2) {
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
    view.cursor_start = crtc_[crtc::CURSOR_START];
    view.cursor_end = crtc_[crtc::CURSOR_END];
    view.colour_select = colour_select_;
    uint16_t start = 0;
    if (config_.mono) {
        view.mode = video_mode_;
    } else {
        // What the mode control register selects: graphics (bit 1) in
        // 640x200 (bit 4) or 320x200, without colour (bit 2); text in 80
        // columns (bit 0) or 40. The border is the colour select register's
        // colour, but in 640x200, where that colour is the foreground's.
        if (mode_control_ & 0x02) {
            view.mode = (mode_control_ & 0x10) ? 0x06 : (mode_control_ & 0x04) ? 0x05 : 0x04;
        } else {
            view.mode = (mode_control_ & 0x01) ? 0x03 : 0x01;
            view.columns = (mode_control_ & 0x01) ? TEXT_COLUMNS : 40;
        }
        view.border = view.mode == 0x06 ? 0 : colour_select_ & 0x0F;
        start = crtc_word(crtc::START_HIGH) & 0x1FFF;
    }
    // The cursor where the controller's cursor address falls in the picture;
    // off it, none (row 25).
    const uint16_t cursor = static_cast<uint16_t>((crtc_word(crtc::CURSOR_HIGH) - start) & 0x1FFF);
    view.cursor_row = static_cast<uint8_t>(std::min(cursor / view.columns, TEXT_ROWS));
    view.cursor_column = static_cast<uint8_t>(cursor % view.columns);
    if (start != 0) {
        // A picture that starts elsewhere: from there on, round the end of
        // the 16 KiB (of each 8 KiB bank in graphics, which counts the
        // address in bytes of a bank).
        const uint8_t* video = video_cells();
        if (shown_bytes(view) == CGA_GRAPHICS_BYTES) {
            for (int bank = 0; bank < 2; ++bank)
                for (int i = 0; i < 0x2000; ++i)
                    shown_[bank * 0x2000 + i] = video[bank * 0x2000 + ((start * 2 + i) & 0x1FFF)];
        } else {
            for (int i = 0; i < TEXT_SCREEN_BYTES; ++i) shown_[i] = video[(start * 2 + i) & 0x3FFF];
        }
        view.cells = shown_.data();
    }
    return view;
}

const uint8_t* Machine::video_cells() const {
    return memory_.data() + linear(video_segment(), 0);
}

}  // namespace pc
