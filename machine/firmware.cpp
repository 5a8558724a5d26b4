// The BIOS services (INT 10h, 11h, 12h, 16h) and the display adapter's ports.
#include <cstring>

#include "machine/machine.h"

namespace pc {

// ---- INT 10h

void Machine::int10_set_mode(uint8_t mode) {
    trace_.line("int10 00 mode=%02x", mode);
    apply_mode(mode);
}

void Machine::apply_mode(uint8_t mode) {
    if (config_.mono) return;  // a monochrome adapter has no colour modes
    // The CGA graphics modes: 320x200 in four colours (04h; 05h without
    // colour burst) and 640x200 in two (06h), their 16 KiB cleared. Every
    // other mode ends up as 80x25 text here.
    mode &= 0x7F;
    if (mode >= 0x04 && mode <= 0x06) {
        std::memset(memory_.data() + linear(COLOUR_SEGMENT, 0), 0, 0x4000);
        static const uint8_t controls[] = {0x2A, 0x2E, 0x1E};
        mode_control_ = controls[mode - 4];
        video_mode_ = mode;
        colour_select_ = mode == 0x06 ? 0x0F : 0x30;
    } else {
        blank_text_screen(COLOUR_SEGMENT);
        mode_control_ = MODE_03_CONTROL;
        video_mode_ = 0x03;
        colour_select_ = 0x30;
    }
    memory_[BIOS_MODE_CONTROL_BYTE] = mode_control_;
    border_ = 0;
    cursor_start_ = 0x06;
    cursor_end_ = 0x07;
    cursor_row_ = 0;
    cursor_column_ = 0;
    notify_screen();
}

void Machine::int10_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    trace_.line("int10 01 start=%02x end=%02x", start_line, end_line);
    apply_cursor_shape(start_line, end_line);
}

void Machine::apply_cursor_shape(uint8_t start_line, uint8_t end_line) {
    cursor_start_ = start_line;
    cursor_end_ = end_line;
    notify_screen();
}

void Machine::int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
    (void)page;
    trace_.line("int10 02 row=%u col=%u", row, column);
    apply_cursor_position(row, column);
}

void Machine::apply_cursor_position(uint8_t row, uint8_t column) {
    cursor_row_ = row;
    cursor_column_ = column;
    notify_screen();
}

void Machine::int10_set_palette(uint8_t palette_register, uint8_t colour) {
    (void)palette_register;
    trace_.line("int10 0b colour=%u", colour);
    apply_border(colour);
}

void Machine::apply_colour_select(uint8_t value) {
    if (config_.mono) return;
    colour_select_ = value;
    notify_screen();
}

void Machine::apply_border(uint8_t colour) {
    if (config_.mono) return;
    border_ = colour & 0x0F;
    notify_screen();
}

// ---- INT 11h, 12h, 16h

uint16_t Machine::int11_equipment() {
    uint16_t word = config_.mono ? 0x0030 : 0x0020;
    if (config_.coprocessor) word |= 0x0002;
    trace_.line("int11 -> %04x", word);
    return word;
}

uint16_t Machine::int12_memory_size() {
    trace_.line("int12 -> %u", config_.memory_kib);
    return config_.memory_kib;
}

KeyPress Machine::int16_read_key() {
    trace_.flush();
    show_notice();
    KeyPress key = console_.wait_key(screen());
    trace_.line("int16 -> ascii=%02x scan=%02x", key.ascii, key.scan);
    return key;
}

void Machine::show_notice() {
    if (notice_.empty()) return;
    const std::string line = notice_.substr(0, TEXT_COLUMNS - 2);
    notice_.clear();
    uint8_t* row = memory_.data() + linear(video_segment(), 23 * TEXT_ROW_BYTES);
    for (int c = 1; c < TEXT_COLUMNS - 1; ++c) row[c * 2] = ' ';
    const size_t start = 1 + (TEXT_COLUMNS - 2 - line.size()) / 2;
    for (size_t i = 0; i < line.size(); ++i) row[(start + i) * 2] = static_cast<uint8_t>(line[i]);
}

// ---- ports

void Machine::port_out(uint16_t port, uint8_t value) {
    trace_.line("out %x %02x", port, value);
    if (port == PORT_MODE_CONTROL) apply_mode_control(value);
    if (port == PORT_COLOUR_SELECT) apply_colour_select(value);
}

void Machine::apply_mode_control(uint8_t value) {
    if (config_.mono) return;
    bool was_lit = (mode_control_ & MODE_VIDEO_ENABLE) != 0;
    mode_control_ = value;
    bool lit = (value & MODE_VIDEO_ENABLE) != 0;
    if (lit != was_lit) notify_screen();
}

uint8_t Machine::port_in(uint16_t port) {
    trace_.port_read(port);
    if (config_.mono || port != PORT_STATUS) return 0xFF;
    // A raster that goes round every 20 reads: the display is inactive on
    // every other read (horizontal retrace), and the last two reads of a
    // round are the vertical retrace.
    const uint8_t phase = raster_phase_;
    raster_phase_ = phase == 19 ? 0 : static_cast<uint8_t>(phase + 1);
    uint8_t value = (phase & 1) ? STATUS_DISPLAY_INACTIVE : 0;
    if (phase >= 18) value |= STATUS_VERTICAL_RETRACE | STATUS_DISPLAY_INACTIVE;
    return value;
}

}  // namespace pc
