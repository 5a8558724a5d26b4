// The simulated PC and DOS behind the Platform interface: text video memory,
// the colour adapter's ports, the BIOS data byte, the key queue (through the
// front end's HostConsole), the equipment word, and the DOS services over
// drives mapped to host folders or floppy images. Every call is written to
// the service log.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "machine/platform/drive.h"
#include "machine/platform/host_console.h"
#include "machine/platform/platform.h"
#include "machine/trace.h"

namespace pc {

class Machine;

// Memory layout of the simulated DOS (segments; a paragraph is 16 bytes).
//
//   0000h..05FFh  DOS (24 KiB): vectors, BIOS data, the DOS kernel, its
//                 buffers and the resident command processor; the reader's
//                 environment (512 bytes) at its top, 05E0h.
//   0600h         the reader's memory block, starting with its program
//                 segment prefix. At start it owns all memory up to the top
//                 (memory size x 64 paragraphs, at most A000h).
//   0600h..09FFh  the reader's load image, 16 KiB (IMAGE_PARAGRAPHS 0400h:
//                 PSP, code, data and stack).
//   0A00h         its text buffer, 64 KiB.
//
// At 640 KiB the block is 9A00h paragraphs, at 64 KiB 0A00h.
// Below 24 KiB the top of memory lies under the PSP: the block is empty,
// every resize beyond 0 fails, and no program can be loaded; the reader
// itself still runs in the (simulated) memory above.
// The BIOS data area's video fields (offsets from 0040h:0000h), kept there
// by the BIOS as IBM's keeps them.
namespace bios_data {
constexpr uint16_t EQUIPMENT = 0x10;   // word
constexpr uint16_t MEMORY_KIB = 0x13;  // word
constexpr uint16_t VIDEO_MODE = 0x49;
constexpr uint16_t COLUMNS = 0x4A;           // word
constexpr uint16_t VIDEO_PAGE_BYTES = 0x4C;  // word, bytes
constexpr uint16_t PAGE_OFFSET = 0x4E;       // word: the active page's offset in video memory
constexpr uint16_t CURSORS = 0x50;           // 8 pages of (column, row)
constexpr uint16_t CURSOR_END = 0x60;        // the cursor's end line, then its start line
constexpr uint16_t CURSOR_START = 0x61;
constexpr uint16_t ACTIVE_PAGE = 0x62;
constexpr uint16_t CRTC_BASE = 0x63;     // word: the CRT controller's index port
constexpr uint16_t MODE_CONTROL = 0x65;  // the last value the BIOS wrote to 3D8h
constexpr uint16_t PALETTE = 0x66;       // the last value the BIOS wrote to 3D9h
}  // namespace bios_data

// The colour adapter's CRT controller registers the display follows.
namespace crtc {
constexpr uint8_t CURSOR_START = 0x0A;  // bit 5: no cursor
constexpr uint8_t CURSOR_END = 0x0B;
constexpr uint8_t START_HIGH = 0x0C;  // where the picture starts, in words of video memory
constexpr uint8_t START_LOW = 0x0D;
constexpr uint8_t CURSOR_HIGH = 0x0E;  // the cursor's address, in words
constexpr uint8_t CURSOR_LOW = 0x0F;
constexpr int REGISTERS = 18;
}  // namespace crtc

namespace memory_map {
constexpr uint16_t DOS_TOP = 0x0600;              // DOS and its buffers below this
constexpr uint16_t ENVIRONMENT_SEGMENT = 0x05E0;  // the reader's environment (512 bytes)
constexpr uint16_t PSP_SEGMENT = DOS_TOP;         // the reader's program segment prefix
}  // namespace memory_map

struct MachineConfig {
    bool mono = false;
    uint16_t memory_kib = 640;
    bool coprocessor = false;
    uint8_t dos_major = 2;
    uint8_t current_drive = 2;  // 0 = A
    std::array<std::unique_ptr<Drive>, 26> drives{};
    std::vector<std::string> command_tail;  // words after "--"
    // Paragraphs of the reader's load image from its PSP to the end of its
    // stack (its text buffer follows).
    uint16_t image_paragraphs = 0x400;
};

// A program started by DOS function 4Bh, as DOS has found and sized it.
struct ExecRequest {
    char drive_letter = 'C';
    std::string path;  // as passed, e.g. "C:ESC.EXE"
    char fcb_name[11]{};
    Drive* drive = nullptr;
    DriveFile file{};
    bool exe = false;
    uint16_t environment_segment = 0;
    std::vector<uint8_t> command_tail;  // the tail's characters, without length byte and CR
    uint8_t first_fcb[16]{};
    uint8_t second_fcb[16]{};
    // The parameter block's far pointers to the two FCBs.
    uint16_t first_fcb_segment = 0, first_fcb_offset = 0;
    uint16_t second_fcb_segment = 0, second_fcb_offset = 0;
    uint16_t needed_paragraphs = 0;  // the program's PSP, load image and minimum extra memory
    uint16_t free_segment = 0;       // first paragraph the program may use: the end of the
                                     // caller's block
    uint16_t free_paragraphs = 0;    // how many, up to the top of memory
};

// What runs a program once DOS has loaded it: the simulated run, or a real
// DOS emulator on the host.
class ProgramRunner {
  public:
    virtual ~ProgramRunner() = default;
    // Runs the program to its end. Returns 0, or a DOS error code for a
    // program that could not be started.
    virtual uint16_t run(Machine& machine, const ExecRequest& request) = 0;
};

class Machine final : public Platform {
  public:
    Machine(MachineConfig config, HostConsole& console);
    ~Machine() override;

    // Platform.
    void int10_set_mode(uint8_t mode) override;
    void int10_set_cursor_shape(uint8_t start_line, uint8_t end_line) override;
    void int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column) override;
    void int10_set_palette(uint8_t palette_register, uint8_t colour) override;
    uint16_t int11_equipment() override;
    uint16_t int12_memory_size() override;
    KeyPress int16_read_key() override;
    void port_out(uint16_t port, uint8_t value) override;
    uint8_t port_in(uint16_t port) override;
    uint8_t* memory() override { return memory_.data(); }
    void dos_display_string(const uint8_t* text) override;
    uint8_t dos_open_file(uint8_t* fcb) override;
    uint8_t dos_close_file(uint8_t* fcb) override;
    uint8_t dos_sequential_read(uint8_t* fcb) override;
    void dos_set_transfer_area(uint8_t* buffer) override;
    uint8_t dos_current_drive() override;
    uint8_t dos_version() override;
    DosResult dos_resize_memory(uint16_t segment, uint16_t paragraphs) override;
    DosResult dos_exec(const char* path, const uint8_t* parameter_block) override;
    uint16_t dos_program_segment() override { return memory_map::PSP_SEGMENT; }
    void dos_exit() override;

    // The same effects without a line in the service log, for what runs on
    // the machine other than the reader (a demo program). A mode set is the
    // BIOS's: the adapter's registers, video memory cleared, the BIOS data
    // area's video fields.
    void apply_mode(uint8_t mode);
    void apply_cursor_shape(uint8_t start_line, uint8_t end_line);
    void apply_cursor_position(uint8_t page, uint8_t row, uint8_t column);
    // BIOS function 0Bh with BH = 0: the border (text) or background
    // (320x200) colour, bit 4 the graphics palette's intensity.
    void apply_border(uint8_t colour);
    void apply_mode_control(uint8_t value);
    void apply_colour_select(uint8_t value);
    // The BIOS's pages: the active one shown (function 05h), the cursor of
    // each in the BIOS data area.
    void apply_active_page(uint8_t page);
    uint8_t active_page() const { return memory_[linear(0x40, bios_data::ACTIVE_PAGE)] & 7; }
    uint8_t pages() const;         // 8 in 40-column text, 4 in 80, else 1
    uint8_t text_columns() const;  // of the BIOS mode: 40 or 80
    uint16_t page_bytes() const;   // a page's size in video memory
    void cursor_of(uint8_t page, uint8_t& row, uint8_t& column) const;
    // Moves a page's cursor without telling the front end (text written a
    // character at a time; the next refresh shows it).
    void move_cursor(uint8_t page, uint8_t row, uint8_t column);
    // The CRT controller's registers, as the ports reach them.
    void crtc_write(uint8_t index, uint8_t value);
    uint8_t crtc_read(uint8_t index) const;
    // The transfer area of the FCB reads, kept across a child's run.
    uint8_t* transfer_area() const { return transfer_area_; }
    void restore_transfer_area(uint8_t* buffer) { transfer_area_ = buffer; }
    // A line the reader's DOS shows on the prompt line (row 23) at the next
    // key wait, over whatever is there: why a child program was stopped.
    void set_notice(std::string line) { notice_ = std::move(line); }
    uint8_t video_mode() const { return video_mode_; }
    // The FCB files open now, one bit per slot; closing those of a mask (a
    // child's that it left open when it ended).
    uint8_t open_file_mask() const;
    void close_files(uint8_t mask);

    // Host side.
    void set_trace_output(std::FILE* out) { trace_.set_output(out); }
    Trace& trace() { return trace_; }
    void set_program_runner(ProgramRunner* runner) { runner_ = runner; }
    const MachineConfig& config() const { return config_; }
    HostConsole& console() { return console_; }
    ScreenView screen() const;
    const uint8_t* video_cells() const;
    bool exited() const { return exited_; }
    uint16_t video_segment() const { return config_.mono ? MONO_SEGMENT : COLOUR_SEGMENT; }
    uint8_t mode_control() const { return mode_control_; }
    uint8_t border() const { return screen().border; }
    uint16_t block_paragraphs() const { return block_paragraphs_; }
    uint16_t top_paragraph() const;
    Drive* drive(uint8_t index) const { return index < 26 ? config_.drives[index].get() : nullptr; }

  private:
    struct OpenFile {
        bool used = false;
        Drive* drive = nullptr;
        DriveFile file{};
    };
    static constexpr uint8_t MODE_03_CONTROL = 0x29;  // 80x25 text, video on, blink

    void set_up_program_segment();
    void blank_text_screen(uint16_t segment, int bytes);
    void set_mode_state(uint8_t mode);  // a mode set without telling the front end
    uint8_t* bios_data() { return memory_.data() + linear(0x40, 0); }
    void set_crtc_cursor(uint8_t row, uint8_t column);
    uint16_t crtc_word(uint8_t high) const {
        return static_cast<uint16_t>(crtc_[high] << 8 | crtc_[high + 1]);
    }
    void show_notice();
    // The steps of function 4Bh.
    ExecRequest read_exec_parameters(const char* path, const uint8_t* parameter_block) const;
    bool find_program(ExecRequest& request) const;
    void size_program(ExecRequest& request) const;
    DosResult run_program(const ExecRequest& request);
    void log_exec(const ExecRequest& request, const DosResult& result);
    Drive* drive_for_fcb_byte(uint8_t drive_byte, uint8_t& index) const;
    OpenFile* open_file_of(const uint8_t* fcb);
    void notify_screen() { console_.screen_changed(screen()); }

    MachineConfig config_;
    HostConsole& console_;
    ProgramRunner* runner_ = nullptr;
    Trace trace_;
    // The address space, zero at power-on. Allocated zeroed by the system,
    // so that only the pages a program touches are ever mapped in.
    class AddressSpace {
      public:
        AddressSpace() : bytes_(static_cast<uint8_t*>(std::calloc(MEMORY_BYTES, 1))) {
            if (!bytes_) throw std::bad_alloc();
        }
        ~AddressSpace() { std::free(bytes_); }
        AddressSpace(const AddressSpace&) = delete;
        AddressSpace& operator=(const AddressSpace&) = delete;
        uint8_t* data() const { return bytes_; }
        size_t size() const { return MEMORY_BYTES; }
        uint8_t& operator[](size_t i) const { return bytes_[i]; }

      private:
        uint8_t* bytes_;
    };
    AddressSpace memory_;
    uint8_t mode_control_ = 0;
    uint8_t video_mode_ = 0x03;
    uint8_t colour_select_ = 0x30;
    std::string notice_;
    std::array<uint8_t, crtc::REGISTERS> crtc_{};
    uint8_t crtc_index_ = 0;
    // The picture from a start address other than 0, wrapped round the end
    // of video memory as the adapter wraps it (screen() fills it).
    mutable std::array<uint8_t, 0x4000> shown_{};
    uint8_t raster_phase_ = 0;  // 0..19, one step per status read
    uint8_t* transfer_area_ = nullptr;
    std::array<OpenFile, 8> open_files_{};
    uint16_t block_paragraphs_ = 0;
    bool exited_ = false;
};

}  // namespace pc
