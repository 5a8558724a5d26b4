// The services of the PC firmware, the display hardware and DOS that the
// readers use. The engine sees the machine through this interface only; the
// simulated PC (machine.h) implements it for the headless and terminal runs.
#pragma once

#include <cstdint>

namespace pc {

// One key press as the keyboard firmware delivers it.
struct KeyPress {
    uint8_t ascii = 0;  // 00h for an extended key
    uint8_t scan = 0;
};

// Linear address of segment:offset.
constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return static_cast<uint32_t>(segment) * 16u + offset;
}

// Size of the machine's address space: 1 MiB and the 64 KiB above it that
// segment:offset arithmetic can reach.
constexpr uint32_t MEMORY_BYTES = 0x110000;

// The 80x25 text screen: cells of two bytes (character, attribute), row by
// row; cell (row, column) at row * TEXT_ROW_BYTES + column * 2.
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int TEXT_ROW_BYTES = TEXT_COLUMNS * 2;
constexpr int TEXT_CELLS = TEXT_COLUMNS * TEXT_ROWS;
constexpr int TEXT_SCREEN_BYTES = TEXT_CELLS * 2;

constexpr uint16_t MONO_SEGMENT = 0xB000;
constexpr uint16_t COLOUR_SEGMENT = 0xB800;
constexpr uint16_t PORT_MODE_CONTROL = 0x3D8;
constexpr uint16_t PORT_COLOUR_SELECT = 0x3D9;
constexpr uint16_t PORT_STATUS = 0x3DA;
// The colour adapter's CRT controller (a 6845): register index, then data.
constexpr uint16_t PORT_CRTC_INDEX = 0x3D4;
constexpr uint16_t PORT_CRTC_DATA = 0x3D5;
constexpr uint32_t BIOS_MODE_CONTROL_BYTE = linear(0x0040, 0x0065);

// Status port bits.
constexpr uint8_t STATUS_DISPLAY_INACTIVE = 0x01;
constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08;

// Mode-control port: bit 3 enables the video signal.
constexpr uint8_t MODE_VIDEO_ENABLE = 0x08;

// DOS function results.
// The equipment word's bits (INT 11h, and the BIOS data area's word at
// 0040:0010h).
constexpr uint16_t EQUIPMENT_COPROCESSOR = 0x0002;       // bit 1: a maths coprocessor
constexpr uint16_t EQUIPMENT_VIDEO_MASK = 0x0030;        // bits 4-5: the initial video mode
constexpr uint16_t EQUIPMENT_VIDEO_COLOUR_80 = 0x0020;   // 80x25 on the colour adapter
constexpr uint16_t EQUIPMENT_VIDEO_MONOCHROME = 0x0030;  // 80x25 on the monochrome adapter

constexpr uint8_t FCB_OK = 0x00;
constexpr uint8_t FCB_NOT_FOUND = 0xFF;
constexpr uint8_t READ_OK = 0x00;
constexpr uint8_t READ_END_OF_FILE = 0x01;
constexpr uint8_t READ_DTA_TOO_SMALL = 0x02;
constexpr uint8_t READ_PARTIAL = 0x03;

constexpr uint16_t DOS_ERROR_FILE_NOT_FOUND = 2;
constexpr uint16_t DOS_ERROR_NOT_ENOUGH_MEMORY = 8;

// Answer of functions 4Ah and 4Bh: carry clear (ok) or an error code in AX;
// function 4Ah also gives the largest possible size in BX on failure.
struct DosResult {
    bool ok = true;
    uint16_t error = 0;
    uint16_t max_paragraphs = 0;
};

// Offsets of the file control block fields.
namespace fcb {
constexpr int SIZE = 37;
constexpr int DRIVE = 0;
constexpr int NAME = 1;       // 8 bytes
constexpr int EXTENSION = 9;  // 3 bytes
constexpr int CURRENT_BLOCK = 12;
constexpr int RECORD_SIZE = 14;
constexpr int FILE_SIZE = 16;  // 4 bytes
constexpr int DATE = 20;       // 2 bytes
constexpr int TIME = 22;       // 2 bytes
constexpr int RESERVED = 24;   // 8 bytes, DOS's own
constexpr int CURRENT_RECORD = 32;
constexpr int RANDOM_RECORD = 33;  // 4 bytes
}  // namespace fcb

// Offsets in the program segment prefix.
namespace psp {
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x2C;
constexpr uint16_t FIRST_FCB = 0x5C;
constexpr uint16_t SECOND_FCB = 0x6C;
constexpr uint16_t COMMAND_TAIL = 0x80;
}  // namespace psp

class Platform {
  public:
    virtual ~Platform() = default;

    // INT 10h video services.
    virtual void int10_set_mode(uint8_t mode) = 0;                                          // 00h
    virtual void int10_set_cursor_shape(uint8_t start_line, uint8_t end_line) = 0;          // 01h
    virtual void int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column) = 0;  // 02h
    virtual void int10_set_palette(uint8_t palette_register, uint8_t colour) = 0;           // 0Bh
    // INT 11h equipment word, INT 12h memory size in KiB.
    virtual uint16_t int11_equipment() = 0;
    virtual uint16_t int12_memory_size() = 0;
    // INT 16h function 00h: waits for a key.
    virtual KeyPress int16_read_key() = 0;

    // Display hardware.
    virtual void port_out(uint16_t port, uint8_t value) = 0;
    virtual uint8_t port_in(uint16_t port) = 0;
    // The whole address space (MEMORY_BYTES): conventional memory, the text
    // video memory at B000h/B800h and the BIOS data area at 0040h.
    virtual uint8_t* memory() = 0;

    // INT 21h.
    virtual void dos_display_string(const uint8_t* text) = 0;  // 09h, "$"-terminated
    virtual uint8_t dos_open_file(uint8_t* fcb) = 0;           // 0Fh
    virtual uint8_t dos_close_file(uint8_t* fcb) = 0;          // 10h
    virtual uint8_t dos_sequential_read(uint8_t* fcb) = 0;     // 14h
    virtual void dos_set_transfer_area(uint8_t* buffer) = 0;   // 1Ah
    virtual uint8_t dos_current_drive() = 0;                   // 19h, 0 = A
    virtual uint8_t dos_version() = 0;                         // 30h, major version (0 on 1.x)
    virtual DosResult dos_resize_memory(uint16_t segment, uint16_t paragraphs) = 0;  // 4Ah
    // 4Bh subfunction 00h: path is ASCIIZ, parameter_block the 14-byte block
    // (environment segment, far pointers to command tail, first and second FCB).
    virtual DosResult dos_exec(const char* path, const uint8_t* parameter_block) = 0;

    // Program start and end: the PSP segment that DOS leaves in DS at entry,
    // and the far return to PSP:0000.
    virtual uint16_t dos_program_segment() = 0;
    virtual void dos_exit() = 0;
};

}  // namespace pc
