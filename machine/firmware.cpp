// The BIOS services (INT 10h, 11h, 12h, 16h) and the display adapter's ports.
#include <cstring>

#include "machine/machine.h"
#include "machine/platform/bytes.h"

namespace pc {

// ---- INT 10h

namespace {

// The mode control register's value for each BIOS mode 00h..06h.
constexpr uint8_t MODE_CONTROLS[] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E};

bool graphics(uint8_t mode) {
    return mode >= 0x04 && mode <= 0x06;
}

}  // namespace

void Machine::int10_set_mode(uint8_t mode) {
    trace_.line("int10 00 mode=%02x", mode);
    apply_mode(mode);
}

void Machine::apply_mode(uint8_t mode) {
    if (config_.mono) return;  // a monochrome adapter has no colour modes
    set_mode_state(mode);
    notify_screen();
}

void Machine::set_mode_state(uint8_t mode) {
    // Text in 40 (00h, 01h) or 80 columns (02h, 03h), the CGA graphics
    // modes 320x200 in four colours (04h; 05h without colour burst) and
    // 640x200 in two (06h). Every other mode ends up as 03h here. All 16 KiB
    // of video memory are cleared.
    mode &= 0x7F;
    if (mode > 0x06) mode = 0x03;
    if (graphics(mode)) {
        std::memset(memory_.data() + linear(COLOUR_SEGMENT, 0), 0, CGA_GRAPHICS_BYTES);
    } else {
        blank_text_screen(COLOUR_SEGMENT, CGA_GRAPHICS_BYTES);
    }
    video_mode_ = mode;
    mode_control_ = MODE_CONTROLS[mode];
    colour_select_ = mode == 0x06 ? 0x3F : 0x30;
    crtc_.fill(0);
    crtc_[crtc::CURSOR_START] = 0x06;
    crtc_[crtc::CURSOR_END] = 0x07;
    uint8_t* bda = bios_data();
    bda[bios_data::VIDEO_MODE] = mode;
    put16(bda + bios_data::COLUMNS, text_columns());
    put16(bda + bios_data::VIDEO_PAGE_BYTES, page_bytes());
    put16(bda + bios_data::PAGE_OFFSET, 0);
    std::memset(bda + bios_data::CURSORS, 0, 16);
    bda[bios_data::CURSOR_END] = 0x07;
    bda[bios_data::CURSOR_START] = 0x06;
    bda[bios_data::ACTIVE_PAGE] = 0;
    put16(bda + bios_data::CRTC_BASE, PORT_CRTC_INDEX);
    bda[bios_data::MODE_CONTROL] = mode_control_;
    bda[bios_data::PALETTE] = colour_select_;
}

uint8_t Machine::text_columns() const {
    if (config_.mono) return TEXT_COLUMNS;
    return video_mode_ <= 0x01 || video_mode_ == 0x04 || video_mode_ == 0x05 ? 40 : 80;
}

uint16_t Machine::page_bytes() const {
    if (config_.mono) return 0x1000;
    if (graphics(video_mode_)) return CGA_GRAPHICS_BYTES;
    return video_mode_ <= 0x01 ? 0x0800 : 0x1000;
}

uint8_t Machine::pages() const {
    if (config_.mono || graphics(video_mode_)) return 1;
    return static_cast<uint8_t>(CGA_GRAPHICS_BYTES / page_bytes());
}

void Machine::int10_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    trace_.line("int10 01 start=%02x end=%02x", start_line, end_line);
    apply_cursor_shape(start_line, end_line);
}

void Machine::apply_cursor_shape(uint8_t start_line, uint8_t end_line) {
    crtc_[crtc::CURSOR_START] = start_line;
    crtc_[crtc::CURSOR_END] = end_line;
    uint8_t* bda = bios_data();
    bda[bios_data::CURSOR_START] = start_line;
    bda[bios_data::CURSOR_END] = end_line;
    notify_screen();
}

void Machine::int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
    trace_.line("int10 02 row=%u col=%u", row, column);
    apply_cursor_position(page, row, column);
}

void Machine::apply_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
    move_cursor(page, row, column);
    notify_screen();
}

void Machine::move_cursor(uint8_t page, uint8_t row, uint8_t column) {
    page &= 7;
    uint8_t* cursor = bios_data() + bios_data::CURSORS + page * 2;
    cursor[0] = column;
    cursor[1] = row;
    if (page == active_page()) set_crtc_cursor(row, column);
}

void Machine::cursor_of(uint8_t page, uint8_t& row, uint8_t& column) const {
    const uint8_t* cursor = memory_.data() + linear(0x40, bios_data::CURSORS) + (page & 7) * 2;
    column = cursor[0];
    row = cursor[1];
}

// The CRT controller's cursor address for a position on the active page.
void Machine::set_crtc_cursor(uint8_t row, uint8_t column) {
    const uint16_t offset = get16(bios_data() + bios_data::PAGE_OFFSET);
    const uint16_t address =
        static_cast<uint16_t>(offset / 2 + row * text_columns() + column) & 0x3FFF;
    crtc_[crtc::CURSOR_HIGH] = static_cast<uint8_t>(address >> 8);
    crtc_[crtc::CURSOR_LOW] = static_cast<uint8_t>(address);
}

void Machine::apply_active_page(uint8_t page) {
    if (config_.mono || page >= pages()) return;
    uint8_t* bda = bios_data();
    bda[bios_data::ACTIVE_PAGE] = page;
    const uint16_t offset = static_cast<uint16_t>(page * page_bytes());
    put16(bda + bios_data::PAGE_OFFSET, offset);
    crtc_[crtc::START_HIGH] = static_cast<uint8_t>((offset / 2) >> 8);
    crtc_[crtc::START_LOW] = static_cast<uint8_t>(offset / 2);
    uint8_t row, column;
    cursor_of(page, row, column);
    set_crtc_cursor(row, column);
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
    colour_select_ = static_cast<uint8_t>((colour_select_ & 0xE0) | (colour & 0x1F));
    bios_data()[bios_data::PALETTE] = colour_select_;
    notify_screen();
}

// ---- INT 11h, 12h, 16h

uint16_t Machine::int11_equipment() {
    uint16_t word = config_.mono ? EQUIPMENT_VIDEO_MONOCHROME : EQUIPMENT_VIDEO_COLOUR_80;
    if (config_.coprocessor) word |= EQUIPMENT_COPROCESSOR;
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
    if (config_.mono) return;
    if (port == PORT_CRTC_INDEX) crtc_index_ = value & 0x1F;
    if (port == PORT_CRTC_DATA) crtc_write(crtc_index_, value);
}

void Machine::crtc_write(uint8_t index, uint8_t value) {
    if (index < crtc::REGISTERS) crtc_[index] = value;
}

// Of the 6845's registers only the cursor's address and the start address
// read back here; the others read as 0, the index port as FFh.
uint8_t Machine::crtc_read(uint8_t index) const {
    return index >= crtc::START_HIGH && index <= crtc::CURSOR_LOW ? crtc_[index] : 0;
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
    if (!config_.mono && port == PORT_CRTC_DATA) return crtc_read(crtc_index_);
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
