// One run of a child program on the built-in 8086: the CPU, its memory and
// port callbacks, the interrupt stubs in the ROM area, the clock, and the
// BIOS (child_bios.cpp) and DOS (child_dos.cpp) services it calls.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/child/bios_keys.h"
#include "machine/child/cpu_runner.h"
#include "machine/child/dos_fcb_set.h"
#include "machine/child/dos_handles.h"
#include "machine/child/dos_volumes.h"
#include "machine/child/x87.h"
#include "machine/cpu/i8086.h"
#include "machine/machine.h"
#include "machine/pit.h"
#include "machine/speaker.h"

namespace pc {

// The ROM segment that holds one stub per interrupt vector: the stub of
// vector n at ROM_SEGMENT:n*8 is STI; INT n; RETF 2, the INT run in host
// code because it comes from this segment.
constexpr uint16_t ROM_SEGMENT = 0xF000;
// DOS's own tables (child_dos.cpp), where IO.SYS sat on a PC: the list of
// lists and the small tables in the first 100h bytes, then the chain of
// drive parameter blocks, one slot for each drive letter.
constexpr uint16_t DOS_TABLES_SEGMENT = 0x0070;
constexpr uint16_t LIST_OF_LISTS = 0x0010;  // 52h's, the first memory block's segment before it
constexpr uint16_t DPB_CHAIN = 0x0100, DPB_SLOT = 0x60;
constexpr size_t DOS_TABLES_BYTES = DPB_CHAIN + 26 * DPB_SLOT;

// Flag bits the services test and set.
constexpr uint16_t F_CF = cpu::CF, F_ZF = cpu::ZF, F_TF = cpu::TF, F_IF = cpu::IF;

class Child final : private cpu::Bus, private dos::Console {
  public:
    Child(CpuRunner& runner, Machine& machine, const ExecRequest& request);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    uint16_t run();  // 0 or a DOS error code

    uint8_t* memory() const { return memory_; }
    // What the child wrote to the console through DOS (CP437 bytes).
    const std::string& transcript() const { return transcript_; }

  private:
    enum class End { None, Exited, Stopped, InputEnded };

    // Set-up and the run loop.
    void install_vectors();
    void set_up_bios_data();
    uint16_t load();
    void loop();
    double now() const;  // child seconds since the start
    // The child's clock: 8088 clocks (at the PC's speed) or instructions,
    // and how many of them make a second.
    uint64_t work() const;
    double work_rate() const;
    // The speaker's clock: the instructions' time (also in real-time runs,
    // whose instructions come in bursts), the wall clock's at full speed.
    double sound_time() const;
    void clock_events();
    void stop(const std::string& reason);
    void exit(uint8_t code);

    // CPU helpers.
    uint16_t ax() const;
    void set_flag(uint32_t flag, bool on);
    void set_carry(bool on) { set_flag(0x0001, on); }
    void set_zero(bool on) { set_flag(0x0040, on); }
    void fail(uint16_t error);  // CF set, AX = error
    void push16(uint16_t value);
    void dispatch(uint8_t vector);  // a hardware-style interrupt through the vector table
    void set_segment(int index, uint16_t value);
    uint8_t* at(uint16_t segment, uint16_t offset, size_t bytes);  // null past the end
    std::string asciiz(uint16_t segment, uint16_t offset);
    // The ASCIIZ path at DS:DX of a handle call, and the same quoted for the
    // service log.
    struct PathArgument {
        std::string path;
        char quoted[600];
    };
    PathArgument path_argument();

    // What the CPU asks of the machine.
    uint8_t port_in(uint16_t port) override;
    void port_out(uint16_t port, uint8_t value) override;
    bool software_interrupt(cpu::Cpu& cpu, uint8_t number) override;
    void escape(cpu::Cpu& cpu, uint8_t opcode, uint8_t modrm, int32_t address) override;
    void later_cpu_opcode(cpu::Cpu& cpu, uint16_t cs, uint16_t ip) override;
    void unknown_instruction(uint16_t cs, uint16_t ip);

    // Services: one per vector; BIOS in child_bios.cpp, DOS in child_dos.cpp.
    void service(uint8_t vector);
    // A BIOS function the PC's firmware lacks: the child stops with a line.
    void bios_lacks(uint8_t vector, uint8_t function);
    void int10();
    void int16();
    void int1a();
    void timer_tick();
    void int21();
    bool dos_character(uint8_t function);
    bool dos_files(uint8_t function);
    bool dos_memory(uint8_t function);

    // The PC's ports as the child reaches them (child_ports.cpp): the
    // timer, the speaker and the keyboard's, the adapters' in the machine.
    void set_port61(uint8_t value);
    void speaker_changed();  // the timer's channel 2 or port 61h changed
    void sound_events();     // at each look at the clock: the beep's end, the samples
    void beep();             // the BIOS's: 896 Hz for half a second

    // The keyboard as the PC delivers it (child_keyboard.cpp): scan codes
    // at port 60h through INT 09h, the BIOS's handler filling the buffer.
    struct ScanEvent {
        double due = 0;
        uint8_t code = 0;
        KeyPress key{};       // what the BIOS buffers for this make code
        bool buffer = false;  // whether it does
    };
    void set_up_keyboard();
    void queue_key(const KeyPress& key, double t, bool buffer = true);
    bool make_pending() const;
    bool int09_hooked() const;
    void keyboard_events(double t);  // delivers the scan codes that are due
    void deliver_without_cpu(double t);
    void bios_keyboard();  // the BIOS's INT 09h handler

    // DOS's Ctrl-C check (child_break.cpp): function 33h, the check before
    // a call, and the break itself (^C, then INT 23h; an IRET from it
    // makes the call again). True when the call is not to go on.
    bool dos_break(uint8_t function);
    bool break_check();

    // The keyboard.
    bool poll_key(KeyPress& key);  // a key from the queue or the console, without waiting
    KeyPress wait_key();
    bool take_end_key(const KeyPress& key);

    // The screen (child_video.cpp).
    void install_video_rom();  // the 8x8 character set, INT 1Fh's vector
    void refresh();
    // Function 0Eh; DOS's console output passes the colour 07h, as DOS does.
    void teletype(uint8_t ch, uint8_t colour = 0x07);
    void write_characters(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count, bool with_attr);
    void scroll(bool up, uint8_t lines, uint8_t attr, uint8_t top, uint8_t left, uint8_t bottom,
                uint8_t right);
    void put_pixel(uint16_t x, uint16_t y, uint8_t colour);
    uint8_t get_pixel(uint16_t x, uint16_t y);
    uint8_t* text_cell(uint8_t page, uint8_t row, uint8_t column);
    const uint8_t* glyph(uint8_t ch);
    uint8_t* graphics_byte(uint8_t row, uint8_t column, int line);
    void draw_glyph(uint8_t row, uint8_t column, uint8_t ch, uint8_t colour);
    uint8_t read_glyph(uint8_t row, uint8_t column);

    // Files: the handle calls (child_dos.cpp) and the FCB calls
    // (dos_fcb.cpp) move registers to and from the services of
    // dos_volumes.h, dos_handles.h and dos_fcb_set.h.
    bool dos_fcb(uint8_t function);
    bool dos_folders(uint8_t function);
    // Programs the child starts (dos_exec.cpp).
    struct Frame {
        cpu::Registers regs;  // the parent's, at its 4Bh
        uint16_t psp = 0;
        uint32_t transfer_area = 0;
        dos::HandleTable handles;
    };
    uint16_t last_return_code_ = 0;  // 4Dh
    void dos_exec();
    bool read_whole(const std::string& path, std::vector<uint8_t>& bytes, uint16_t& error);
    uint16_t load_overlay(const std::vector<uint8_t>& file, uint16_t segment, uint16_t relocation);
    uint16_t start_program(const std::vector<uint8_t>& file, const uint8_t* block);
    // The end of the running program: back to its parent, or the end of
    // the run. type: 0 normal, 3 kept resident.
    void terminate(uint8_t code, uint8_t type = 0, uint16_t keep_paragraphs = 0);
    // The ending program's memory blocks freed, or its PSP's kept.
    void release_memory(uint16_t ended, uint8_t type, uint16_t keep_paragraphs);
    // The end of a program whose PSP 55h made: back to its parent (PSP
    // 16h) at its terminate address (PSP 0Ah); false for any other.
    bool return_through_psp(uint8_t code, uint8_t type, uint16_t keep_paragraphs);
    std::vector<uint16_t> made_by_55h_;               // the PSPs 55h made, until they end
    void parse_filename();                            // 29h
    void create_psp(uint16_t segment, uint16_t top);  // 26h, 55h
    dos::TransferArea fcb_transfer_area() const;
    // The CON device for the handle calls.
    size_t read(uint8_t* out, size_t count, bool raw) override;
    void write(const uint8_t* data, size_t count) override;
    bool input_ready() override;
    bool dos_handles(uint8_t function);
    bool dos_system(uint8_t function);
    void dos_ioctl();                  // 44h
    bool dos_disks(uint8_t function);  // 1Fh, 32h, 53h: drive parameter blocks
    // Every drive's block in DOS's chain, each linked to the next (FFFF:FFFF
    // after the last), the list of lists pointing at the first: the offset
    // of drive `index`'s block in DOS's tables (0 for no such drive).
    uint16_t drive_parameter_chain(uint8_t index);
    uint16_t first_block_segment();  // the memory block chain's first, for 52h
    size_t read_console(uint8_t* out, size_t count, bool raw);
    // DOS's console output: the screen, and the run's transcript.
    void console_out(uint8_t ch);
    // One line of buffered input (0Ah) into `line`, at most max-1
    // characters; false when the run ended meanwhile.
    // The template is DOS's last line unless given.
    bool read_line(uint8_t max, std::string& line, const std::string* template_line = nullptr);
    void put_found(const dos::Found& f);  // a found file into the transfer area
    static constexpr size_t TRANSCRIPT_LIMIT = 256 * 1024;

    CpuRunner& runner_;
    Machine& machine_;
    const ExecRequest& request_;
    Trace& trace_;
    uint8_t* memory_ = nullptr;
    // The PC's 8086 (its ports: child_ports.cpp) and the registers as the
    // services see and change them.
    cpu::Cpu cpu_;
    cpu::Registers& regs_ = cpu_.regs;
    X87 x87_;
    uint16_t psp_ = 0;
    uint16_t block_paragraphs_ = 0;
    uint16_t top_ = 0;
    struct Block {
        uint16_t segment, paragraphs, owner;
    };
    uint16_t psp_base_ = 0;                   // the first program's PSP: its MCB starts the arena
    uint8_t saved_arena_paragraph_[16] = {};  // what the first MCB covers of the caller's
    uint8_t saved_dos_tables_[DOS_TABLES_BYTES] = {};
    void write_arena();  // every MCB, after any change to blocks_
    // The MCBs from the end of block from-1 (the arena's start for 0) to
    // the MCB of block `to` (the top for the last): after a change there.
    void write_arena_part(size_t from, size_t to);
    std::vector<Block> blocks_;  // the child's memory blocks, in address order
    size_t first_gap_ = 0;       // no free paragraph before blocks_[i] for i < first_gap_
    uint8_t saved_vectors_[0x400];
    uint8_t saved_bios_data_[0x100];
    uint8_t* saved_transfer_area_ = nullptr;
    uint8_t files_open_before_ = 0;  // the reader's FCB files
    uint32_t transfer_area_ = 0;     // the child's own, linear

    End end_ = End::None;
    std::string reason_;
    uint8_t exit_code_ = 0;
    std::chrono::steady_clock::time_point started_;
    // Child time zero on the wall clock (real-time runs); moved on past a
    // stop of the reader, so that the time stopped is not made up.
    std::chrono::steady_clock::time_point clock_zero_;
    std::chrono::steady_clock::time_point next_wall_look_;  // keys and limit by the wall clock
    std::chrono::steady_clock::time_point last_look_;       // the last look at the clocks
    uint64_t idle_work_ = 0;  // time spent halted, in the clock's units (work())
    double next_tick_ = 0, next_refresh_ = 0;
    bool timer_pending_ = false;
    bool screen_written_ = false;
    bool screen_dirty_ = false;
    bool& halted_ = cpu_.halted;         // HLT: nothing runs until the next interrupt
    BiosKeyBuffer keys_;                 // the BIOS keyboard buffer
    uint8_t last_scan_ = 0;              // port 60h
    std::deque<ScanEvent> scan_events_;  // on their way, by time
    ScanEvent current_scan_;             // the last delivered
    bool break_flag_ = false;            // DOS's BREAK (function 33h)
    // The timer, the speaker and port 61h.
    Pit pit_;
    double tick_period_ = 65536 / PIT_HZ;
    uint8_t port61_ = 0;
    std::optional<Speaker> speaker_;  // with a sound output only
    double beep_end_ = -1;            // the BIOS beep sounds until then
    uint8_t beep_saved61_ = 0;
    uint8_t pending_scan_ = 0;  // the second half of an extended key (21h 01h, 06h..08h)

    // The child's drives, folders and files, its handles, its FCB files,
    // and the parents' tables of the programs it started.
    dos::Volumes volumes_{[this](uint8_t index) { return machine_.drive(index); },
                          machine_.config().current_drive, runner_.settings_.writable};
    dos::HandleTable handles_{volumes_, *this};
    dos::FcbSet fcbs_{volumes_};
    std::vector<Frame> frames_;
    std::string console_line_;   // what a read of the console has left of its line
    std::string line_template_;  // the last line typed, the template of the next
    std::string transcript_;     // the console output, at most TRANSCRIPT_LIMIT bytes
    bool transcript_cut_ = false;
    bool echo_on_screen_only_ = false;  // the console device's own echo
    bool break_check_ = false;          // 33h
    uint8_t switch_char_ = '/';         // 37h
    bool verify_ = false;               // 2Eh, 54h
};

}  // namespace pc
