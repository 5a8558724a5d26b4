#include "machine/child/cpu_runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "machine/bytes.h"
#include "machine/control_bytes.h"
#include "machine/child/child.h"
#include "machine/child/fast_path.h"
#include "machine/child/program_loader.h"
#include "machine/drive.h"

extern "C" {
#include <x86emu.h>
}

namespace pc {

namespace {

constexpr double TICKS_PER_SECOND = 1193182.0 / 65536.0;  // 18.2 Hz
constexpr double REFRESHES_PER_SECOND = 30.0;
constexpr uint64_t MAX_SLICE = 4096;  // instructions between looks at the clock
// How far a paced child may fall behind the wall clock and catch up.
constexpr double MAX_BEHIND = 0.1;

Child* child_of(x86emu_t* emu) {
    return static_cast<Child*>(emu->_private);
}
// Reads and writes of conventional memory in one load or store here; the
// rest (video memory, the ROM, the end of the address space, ports) in
// Child::memio.
unsigned memio_callback(x86emu_t* emu, u32 address, u32* value, unsigned type) {
    Child* child = child_of(emu);
    uint8_t* const p = child->memory() + address;
    switch (type) {
        case X86EMU_MEMIO_X | X86EMU_MEMIO_8:
        case X86EMU_MEMIO_R | X86EMU_MEMIO_8:
            if (address < MEMORY_BYTES) {
                *value = *p;
                return 0;
            }
            break;
        case X86EMU_MEMIO_X | X86EMU_MEMIO_16:
        case X86EMU_MEMIO_R | X86EMU_MEMIO_16:
            if (address < MEMORY_BYTES - 1) {
                *value = get16(p);
                return 0;
            }
            break;
        case X86EMU_MEMIO_W | X86EMU_MEMIO_8:
            if (address < 0xB0000) {
                *p = static_cast<uint8_t>(*value);
                return 0;
            }
            break;
        case X86EMU_MEMIO_W | X86EMU_MEMIO_16:
            if (address < 0xB0000 - 1) {
                put16(p, *value);
                return 0;
            }
            break;
    }
    return child->memio(address, value, type);
}
int interrupt_callback(x86emu_t* emu, u8 number, unsigned type) {
    return child_of(emu)->interrupt(number, type);
}
int code_callback(x86emu_t* emu) {
    return child_of(emu)->check_instruction();
}

// First bytes of instructions the 8086 does not have (80186 and later):
// 0Fh (two-byte opcodes), 60h..6Fh (PUSHA to OUTS, the FS and GS and
// operand and address size prefixes), C0h/C1h (shifts by an immediate),
// C8h/C9h (ENTER, LEAVE).
constexpr bool lacks(uint8_t b) {
    return b == 0x0F || (b >= 0x60 && b <= 0x6F) || b == 0xC0 || b == 0xC1 || b == 0xC8 ||
           b == 0xC9;
}

}  // namespace

// The vectors the firmware (child_bios.cpp) and DOS (child_dos.cpp) serve.
constexpr bool served(int n) {
    switch (n) {
        case 0x00:
        case 0x08:
        case 0x09:
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x16:
        case 0x1A:
        case 0x1C:
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x27:
        case 0x29:
            return true;
    }
    return false;
}

uint16_t CpuRunner::run(Machine& machine, const ExecRequest& request) {
    ++runs_;
    stop_reason_.clear();
    instructions_ = 0;
    Child child(*this, machine, request);
    uint16_t code = 0;
    std::string messages;
    try {
        code = child.run();
    } catch (const InputEnded&) {
        // The keys ran out or the window was closed while the child ran:
        // the run is still logged.
        if (settings_.log)
            settings_.log(fcb_name_to_host_name(request.fcb_name), "", child.transcript());
        throw;
    }
    if (!stop_reason_.empty()) {
        // The line goes to the prompt line, standard error and the log: no
        // control bytes in it.
        stop_reason_ = escape_controls(stop_reason_);
        messages = "demo runner: " + stop_reason_ + "\n";
        closing_ += messages;
        machine.set_notice(stop_reason_);
    }
    if (settings_.log)
        settings_.log(fcb_name_to_host_name(request.fcb_name), messages, child.transcript());
    return code;
}

Child::Child(CpuRunner& runner, Machine& machine, const ExecRequest& request)
    : runner_(runner), machine_(machine), request_(request), trace_(machine.trace()) {
    started_ = std::chrono::steady_clock::now();
    clock_zero_ = started_;
    memory_ = machine.memory();
    std::memcpy(saved_vectors_, memory_, sizeof saved_vectors_);
    std::memcpy(saved_bios_data_, memory_ + 0x400, sizeof saved_bios_data_);
    saved_transfer_area_ = machine.transfer_area();
    files_open_before_ = machine.open_file_mask();
    trace_.set_prefix("child ");
    std::memcpy(saved_dos_tables_, memory_ + linear(DOS_TABLES_SEGMENT, 0),
                sizeof saved_dos_tables_);
}

Child::~Child() {
    trace_.set_prefix(nullptr);
    if (emu_) x86emu_done(emu_);
    // What the reader's DOS keeps for itself comes back as it was: the
    // vectors, the BIOS data and the reader's transfer area.
    std::memcpy(memory_, saved_vectors_, sizeof saved_vectors_);
    std::memcpy(memory_ + 0x400, saved_bios_data_, sizeof saved_bios_data_);
    machine_.restore_transfer_area(saved_transfer_area_);
    // FCB files the child left open are closed, as DOS closes a program's
    // files when it ends.
    machine_.close_files(static_cast<uint8_t>(machine_.open_file_mask() & ~files_open_before_));
    handles_.clear();  // the files the child left open are closed
    std::memcpy(memory_ + linear(DOS_TABLES_SEGMENT, 0), saved_dos_tables_,
                sizeof saved_dos_tables_);
    if (psp_base_)
        std::memcpy(memory_ + linear(static_cast<uint16_t>(psp_base_ - 1), 0),
                    saved_arena_paragraph_, sizeof saved_arena_paragraph_);
}

void Child::install_vectors() {
    uint8_t* rom = memory_ + linear(ROM_SEGMENT, 0);
    for (int n = 0; n < 256; ++n) {
        uint8_t* stub = rom + n * 8;
        if (!served(n)) {
            // Nothing serves it: IRET, as on a PC.
            const uint8_t code[] = {0xCF, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90};
            std::memcpy(stub, code, 8);
        } else if (n == 0x08 || n == 0x09 || n == 0x1C) {
            // Hardware interrupts and the user tick: the service, then IRET.
            const uint8_t code[] = {0xCD, static_cast<uint8_t>(n), 0xCF, 0x90, 0x90, 0x90, 0x90,
                                    0x90};
            std::memcpy(stub, code, 8);
        } else {
            const uint8_t code[] = {0xFB, 0xCD, static_cast<uint8_t>(n), 0xCA, 0x02, 0x00,
                                    0x90, 0x90};
            std::memcpy(stub, code, 8);
        }
        put16(memory_ + n * 4, static_cast<uint32_t>(n * 8));
        put16(memory_ + n * 4 + 2, ROM_SEGMENT);
    }
}

void Child::set_up_bios_data() {
    const ScreenView view = machine_.screen();
    uint8_t* bda = memory_ + 0x400;
    const uint16_t equipment = static_cast<uint16_t>((machine_.config().mono ? 0x0030 : 0x0020) |
                                                     (machine_.config().coprocessor ? 0x0002 : 0));
    put16(bda + 0x10, equipment);
    put16(bda + 0x13, machine_.config().memory_kib);
    bda[0x49] = machine_.video_mode();
    put16(bda + 0x4A, TEXT_COLUMNS);
    put16(bda + 0x4C, TEXT_SCREEN_BYTES);
    put16(bda + 0x4E, 0);
    bda[0x50] = view.cursor_column;
    bda[0x51] = view.cursor_row;
    bda[0x60] = view.cursor_end;
    bda[0x61] = view.cursor_start;
    bda[0x62] = 0;
    put16(bda + 0x63, machine_.config().mono ? 0x3B4 : 0x3D4);
    bda[0x66] = view.colour_select;
    // The tick count since midnight: the wall clock's in real-time runs,
    // midnight in runs whose time follows the instructions.
    uint32_t ticks = 0;
    if (runner_.settings_.real_time) {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        ticks = static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) *
                                      TICKS_PER_SECOND);
    }
    put32(bda + 0x6C, ticks);
    bda[0x70] = 0;
}

uint16_t Child::load() {
    std::vector<uint8_t> file(request_.file.size);
    if (request_.drive->read(request_.file, 0, file.data(), file.size()) != file.size())
        return DOS_ERROR_BAD_FORMAT;
    LoadPlace place;
    place.psp_segment = request_.free_segment;
    place.free_paragraphs = request_.free_paragraphs;
    place.parent_psp = machine_.dos_program_segment();
    place.environment_segment = request_.environment_segment;
    place.command_tail = request_.command_tail.data();
    place.command_tail_size = request_.command_tail.size();
    place.first_fcb = request_.first_fcb;
    place.second_fcb = request_.second_fcb;
    place.terminate_address = (static_cast<uint32_t>(ROM_SEGMENT) << 16) | (0x22 * 8);
    place.break_address = (static_cast<uint32_t>(ROM_SEGMENT) << 16) | (0x23 * 8);
    place.error_address = (static_cast<uint32_t>(ROM_SEGMENT) << 16) | (0x24 * 8);
    LoadedProgram loaded;
    const uint16_t error = load_program(
        memory_, file, place,
        [this](uint8_t d) {
            const uint8_t index =
                d == 0 ? machine_.config().current_drive : static_cast<uint8_t>(d - 1);
            return machine_.drive(index) != nullptr;
        },
        loaded);
    if (error) return error;
    psp_ = loaded.psp_segment;
    block_paragraphs_ = loaded.block_paragraphs;
    top_ = static_cast<uint16_t>(request_.free_segment + request_.free_paragraphs);
    blocks_ = {{psp_, block_paragraphs_, psp_}};
    psp_base_ = psp_;
    std::memcpy(saved_arena_paragraph_, memory_ + linear(static_cast<uint16_t>(psp_ - 1), 0),
                sizeof saved_arena_paragraph_);
    write_arena();
    transfer_area_ = linear(psp_, 0x80);

    emu_ = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    emu_->_private = this;
    x86emu_set_memio_handler(emu_, memio_callback);
    x86emu_set_intr_handler(emu_, interrupt_callback);
    x86emu_set_code_handler(emu_, code_callback);
    set_segment(R_CS_INDEX, loaded.cs);
    set_segment(R_SS_INDEX, loaded.ss);
    set_segment(R_DS_INDEX, psp_);
    set_segment(R_ES_INDEX, psp_);
    emu_->x86.R_IP = loaded.ip;
    emu_->x86.R_SP = loaded.sp;
    emu_->x86.R_AX = loaded.ax;
    emu_->x86.R_BX = 0;
    emu_->x86.R_CX = 0x00FF;
    emu_->x86.R_DX = psp_;
    emu_->x86.R_SI = loaded.ip;
    emu_->x86.R_DI = loaded.sp;
    emu_->x86.R_BP = 0x091C;
    emu_->x86.R_FLG = 0x0202;  // interrupts on
    return 0;
}

uint16_t Child::run() {
    install_vectors();
    set_up_bios_data();
    const uint16_t error = load();
    if (error) return error;
    // The standard handles: input, output and error on the console, then
    // the serial port and the printer.
    handles_.resize(20);
    auto con = std::make_shared<Handle>();
    con->device = Device::Con;
    handles_[0] = handles_[1] = handles_[2] = con;
    handles_[3] = std::make_shared<Handle>();
    handles_[3]->device = Device::Aux;
    handles_[4] = std::make_shared<Handle>();
    handles_[4]->device = Device::Prn;
    next_tick_ = 1.0 / TICKS_PER_SECOND;
    runner_.first_instruction_ = std::chrono::steady_clock::now() - started_;
    loop();
    runner_.instructions_ = emu_->x86.R_TSC;
    runner_.exit_code_ = exit_code_;
    if (end_ == End::Stopped) runner_.stop_reason_ = reason_;
    if (end_ == End::InputEnded) throw InputEnded();
    return 0;
}

double Child::now() const {
    if (runner_.settings_.real_time) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_zero_)
            .count();
    }
    const uint32_t rate = runner_.settings_.instructions_per_second
                              ? runner_.settings_.instructions_per_second
                              : PC_INSTRUCTIONS_PER_SECOND;
    return static_cast<double>(emu_->x86.R_TSC + idle_instructions_) / rate;
}

void Child::clock_events() {
    load_regs();
    clock_events_on_regs();
    store_regs();
}

void Child::clock_events_on_regs() {
    const double t = now();
    while (t >= next_tick_) {
        timer_pending_ = true;
        next_tick_ += 1.0 / TICKS_PER_SECOND;
    }
    if (t >= next_refresh_) {
        next_refresh_ = t + 1.0 / REFRESHES_PER_SECOND;
        refresh();
        // Keys typed meanwhile reach the child through INT 09h. Runs whose
        // time follows the instructions take keys only when the child asks.
        KeyPress key;
        try {
            if (runner_.settings_.real_time &&
                machine_.console().poll_key(machine_.screen(), key) && !take_end_key(key)) {
                keys_.push_back(key);
                last_scan_ = key.scan;
                keyboard_interrupt();
            }
        } catch (const InputEnded&) {
            end_ = End::InputEnded;
            return;
        }
    }
    const uint32_t limit = runner_.settings_.time_limit_seconds;
    if (limit && t >= limit) {
        stop(request_.path + " was stopped after " + std::to_string(limit) +
             " s (runs nobody can watch have a time limit, see --demo-timeout)");
    }
    if (timer_pending_ && (regs_.flags & F_IF)) {
        timer_pending_ = false;
        halted_ = false;
        dispatch(0x08);
    }
}

void Child::loop() {
    const CpuSettings& s = runner_.settings_;
    while (end_ == End::None) {
        clock_events();
        if (end_ != End::None) break;
        if (halted_) {
            // HLT: nothing runs until the next interrupt.
            if (!(emu_->x86.R_FLG & F_IF)) {
                if (!s.real_time && !s.time_limit_seconds) {
                    stop(request_.path + " halted with interrupts off");
                    break;
                }
            }
            if (s.real_time) {
                const double wait = std::min(next_tick_, next_refresh_) - now();
                if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
                // The time slept counts as instructions done: no burst after it.
                if (s.instructions_per_second) {
                    const double due = now() * s.instructions_per_second;
                    const double done = static_cast<double>(emu_->x86.R_TSC + idle_instructions_);
                    if (due > done) idle_instructions_ += static_cast<uint64_t>(due - done);
                }
            } else {
                const uint32_t rate = s.instructions_per_second ? s.instructions_per_second
                                                                : PC_INSTRUCTIONS_PER_SECOND;
                const double next = std::min(next_tick_, next_refresh_);
                const uint64_t target = static_cast<uint64_t>(std::ceil(next * rate));
                const uint64_t done = emu_->x86.R_TSC + idle_instructions_;
                idle_instructions_ += target > done ? target - done : 1;
            }
            continue;
        }
        uint64_t slice = MAX_SLICE;
        if (s.instructions_per_second) {
            const double until = std::min(next_tick_, next_refresh_) - now();
            slice = std::clamp<uint64_t>(
                static_cast<uint64_t>(std::max(0.0, until) * s.instructions_per_second) + 1, 1,
                MAX_SLICE);
            if (s.real_time) {
                // Paced: no more instructions than the wall clock allows.
                const double ahead = static_cast<double>(emu_->x86.R_TSC + idle_instructions_) /
                                         s.instructions_per_second -
                                     now();
                if (ahead > 0.002) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
                } else if (-ahead > MAX_BEHIND) {
                    // Far behind the wall clock: the reader was stopped as a
                    // job (Ctrl-Z) or the host was busy. The time lost is
                    // not made up in a burst; the child's clock moves on
                    // from where it was.
                    clock_zero_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(-ahead - MAX_BEHIND));
                }
            }
        }
        emu_->max_instr = emu_->x86.R_TSC + slice;
        const unsigned why = x86emu_run(emu_, X86EMU_RUN_MAX_INSTR);
        if (end_ != End::None) break;
        if (!(why & X86EMU_RUN_MAX_INSTR)) {
            const uint8_t* last = at(emu_->x86.R_CS, static_cast<uint16_t>(emu_->x86.R_IP - 1), 1);
            if (last && *last == 0xF4) {
                halted_ = true;
            } else {
                stop(request_.path + " stopped at " + std::to_string(emu_->x86.R_CS) + ":" +
                     std::to_string(emu_->x86.R_IP) + " for a reason the 8086 does not know");
            }
        }
    }
    refresh();
}

void Child::stop(const std::string& reason) {
    if (end_ != End::None) return;
    end_ = End::Stopped;
    reason_ = reason;
    x86emu_stop(emu_);
}

void Child::exit(uint8_t code) {
    if (end_ != End::None) return;
    end_ = End::Exited;
    exit_code_ = code;
    x86emu_stop(emu_);
}

// ---- CPU helpers

uint16_t Child::ax() const {
    return regs_.ax();
}

void Child::load_regs() {
    const auto& x = emu_->x86;
    regs_.ax() = x.R_AX;
    regs_.bx() = x.R_BX;
    regs_.cx() = x.R_CX;
    regs_.dx() = x.R_DX;
    regs_.si() = x.R_SI;
    regs_.di() = x.R_DI;
    regs_.bp() = x.R_BP;
    regs_.sp() = x.R_SP;
    regs_.cs() = x.R_CS;
    regs_.ds() = x.R_DS;
    regs_.es() = x.R_ES;
    regs_.ss() = x.R_SS;
    regs_.ip = x.R_IP;
    regs_.flags = static_cast<uint16_t>(x.R_FLG);
}

void Child::store_regs() {
    auto& x = emu_->x86;
    x.R_AX = regs_.ax();
    x.R_BX = regs_.bx();
    x.R_CX = regs_.cx();
    x.R_DX = regs_.dx();
    x.R_SI = regs_.si();
    x.R_DI = regs_.di();
    x.R_BP = regs_.bp();
    x.R_SP = regs_.sp();
    if (x.R_CS != regs_.cs()) set_segment(R_CS_INDEX, regs_.cs());
    if (x.R_DS != regs_.ds()) set_segment(R_DS_INDEX, regs_.ds());
    if (x.R_ES != regs_.es()) set_segment(R_ES_INDEX, regs_.es());
    if (x.R_SS != regs_.ss()) set_segment(R_SS_INDEX, regs_.ss());
    x.R_IP = regs_.ip;
    x.R_FLG = regs_.flags;
}

void Child::set_flag(uint32_t flag, bool on) {
    if (on) {
        regs_.flags = static_cast<uint16_t>(regs_.flags | flag);
    } else {
        regs_.flags = static_cast<uint16_t>(regs_.flags & ~flag);
    }
}

void Child::fail(uint16_t error) {
    regs_.ax() = error;
    set_carry(true);
}

void Child::set_segment(int index, uint16_t value) {
    x86emu_set_seg_register(emu_, emu_->x86.seg + index, value);
}

void Child::push16(uint16_t value) {
    regs_.sp() = static_cast<uint16_t>(regs_.sp() - 2);
    if (uint8_t* p = at(regs_.ss(), regs_.sp(), 2)) put16(p, value);
}

void Child::dispatch(uint8_t vector) {
    push16(regs_.flags);
    push16(regs_.cs());
    push16(regs_.ip);
    set_flag(F_IF | F_TF, false);
    regs_.cs() = get16(memory_ + vector * 4 + 2);
    regs_.ip = get16(memory_ + vector * 4);
}

uint8_t* Child::at(uint16_t segment, uint16_t offset, size_t bytes) {
    const uint32_t address = linear(segment, offset);
    if (address + bytes > MEMORY_BYTES) return nullptr;
    return memory_ + address;
}

std::string Child::asciiz(uint16_t segment, uint16_t offset) {
    std::string s;
    for (int i = 0; i < 128; ++i) {
        const uint8_t* p = at(segment, static_cast<uint16_t>(offset + i), 1);
        if (!p || *p == 0) break;
        s += static_cast<char>(*p);
    }
    return s;
}

// ---- memory and ports

unsigned Child::memio(uint32_t address, uint32_t* value, unsigned type) {
    const unsigned size = type & 0xFF;
    const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
    switch (type & ~0xFFu) {
        case X86EMU_MEMIO_R:
        case X86EMU_MEMIO_X: {
            if (address < MEMORY_BYTES - 4) {  // the usual case, in one load
                const uint8_t* p = memory_ + address;
                *value = bytes == 1 ? p[0] : bytes == 2 ? get16(p) : get32(p);
                return 0;
            }
            uint32_t v = 0;
            for (unsigned i = 0; i < bytes; ++i) {
                const uint32_t a = address + i;
                v |= static_cast<uint32_t>(a < MEMORY_BYTES ? memory_[a] : 0xFF) << (8 * i);
            }
            *value = v;
            return 0;
        }
        case X86EMU_MEMIO_W:
            if (address < 0xB0000) {  // conventional memory, in one store
                uint8_t* p = memory_ + address;
                if (bytes == 1) {
                    p[0] = static_cast<uint8_t>(*value);
                } else if (bytes == 2) {
                    put16(p, *value);
                } else {
                    put32(p, *value);
                }
                return 0;
            }
            for (unsigned i = 0; i < bytes; ++i) {
                const uint32_t a = address + i;
                // The ROM (F0000h up) cannot be written.
                if (a >= 0xF0000) continue;
                memory_[a] = static_cast<uint8_t>(*value >> (8 * i));
            }
            if (address >= 0xB0000 && address < 0xC0000) {
                if (!screen_written_) {
                    screen_written_ = true;
                    runner_.first_screen_ = std::chrono::steady_clock::now() - started_;
                }
                screen_dirty_ = true;
            }
            return 0;
        case X86EMU_MEMIO_I: {
            uint32_t v = 0;
            for (unsigned i = 0; i < bytes; ++i) {
                const uint8_t b = port_in(static_cast<uint16_t>(address + i));
                v |= static_cast<uint32_t>(b) << (8 * i);
            }
            *value = v;
            return 0;
        }
        case X86EMU_MEMIO_O:
            for (unsigned i = 0; i < bytes; ++i)
                port_out(static_cast<uint16_t>(address + i), static_cast<uint8_t>(*value >> (8 * i)));
            return 0;
    }
    *value = 0xFF;
    return 0;
}

// ---- interrupts

int Child::interrupt(uint8_t number, unsigned type) {
    if (end_ != End::None) return 1;
    if ((type & 0xFF) == INTR_TYPE_FAULT) {
        if (number == 6) {
            if (!escape_instruction())
                unknown_instruction(emu_->x86.saved_cs, static_cast<uint16_t>(emu_->x86.saved_eip));
            return 1;
        }
        if (number == 0) {
            stop(request_.path + " was stopped: divide overflow");
            return 1;
        }
        stop(request_.path + " was stopped by CPU exception " + std::to_string(number));
        return 1;
    }
    if (emu_->x86.R_CS != ROM_SEGMENT) return 0;  // through the vector table
    load_regs();
    try {
        service(number);
    } catch (const InputEnded&) {
        end_ = End::InputEnded;
        x86emu_stop(emu_);
    }
    store_regs();
    return 1;
}

int Child::check_instruction() {
    // What the quick path takes runs there, all but the last instruction
    // of the slice, which the library runs and counts itself.
    const uint64_t tsc = emu_->x86.R_TSC;
    if (quick_ && emu_->max_instr > tsc + 1) {
        if (const uint64_t ran = run_quick(emu_, memory_, emu_->max_instr - tsc - 1)) {
            emu_->x86.R_TSC = tsc + ran;
            emu_->x86.saved_eip = emu_->x86.R_EIP;
        }
    }
    const uint32_t base = emu_->x86.R_CS_BASE;
    uint16_t ip = emu_->x86.R_IP;
    // At most four prefixes: no program needs more, and the CPU library's
    // decoder keeps the bytes of one instruction in a small buffer.
    for (int i = 0; i < 5; ++i, ++ip) {
        const uint32_t at = (base + ip) & 0xFFFFF;
        const uint8_t b = memory_[at];
        switch (b) {
            case 0x26:
            case 0x2E:
            case 0x36:
            case 0x3E:
            case 0xF0:
            case 0xF2:
            case 0xF3:
                continue;  // prefixes
            case 0xD4:
                // AAM 0 divides by zero: the 8086's divide error.
                if (memory_[(at + 1) & 0xFFFFF] != 0) return 0;
                stop(request_.path + " was stopped: divide overflow");
                return 1;
            default:
                if (!lacks(b)) return 0;
                unknown_instruction(emu_->x86.R_CS, emu_->x86.R_IP);
                return 1;
        }
    }
    unknown_instruction(emu_->x86.R_CS, emu_->x86.R_IP);
    return 1;
}

void Child::unknown_instruction(uint16_t cs, uint16_t ip) {
    char bytes[40] = "";
    size_t n = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = at(cs, static_cast<uint16_t>(ip + i), 1);
        if (p)
            n += static_cast<size_t>(
                std::snprintf(bytes + n, sizeof bytes - n, i ? " %02X" : "%02X", *p));
    }
    char where[16];
    std::snprintf(where, sizeof where, "%04X:%04X", cs, ip);
    trace_.line("stop instruction=%s at=%s", bytes, where);
    stop(request_.path + " used an instruction the 8086 lacks: " + bytes + " at " + where);
}

bool Child::escape_instruction() {
    const uint16_t cs = emu_->x86.saved_cs;
    uint16_t ip = static_cast<uint16_t>(emu_->x86.saved_eip);
    // Prefixes: a segment override picks the operand's segment.
    int segment = -1;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = at(cs, ip, 1);
        if (!p) return false;
        if (*p == 0x26)
            segment = R_ES_INDEX;
        else if (*p == 0x2E)
            segment = R_CS_INDEX;
        else if (*p == 0x36)
            segment = R_SS_INDEX;
        else if (*p == 0x3E)
            segment = R_DS_INDEX;
        else
            break;
        ++ip;
    }
    const uint8_t* op = at(cs, ip, 4);
    if (!op || op[0] < 0xD8 || op[0] > 0xDF) return false;
    const uint8_t opcode = op[0], modrm = op[1];
    const int mod = modrm >> 6, rm = modrm & 7;
    uint16_t length = 2;
    uint8_t* operand = nullptr;
    size_t available = 0;
    if (mod != 3) {
        const auto& r = emu_->x86;
        uint16_t ea = 0;
        bool bp_based = false;
        switch (rm) {
            case 0:
                ea = static_cast<uint16_t>(r.R_BX + r.R_SI);
                break;
            case 1:
                ea = static_cast<uint16_t>(r.R_BX + r.R_DI);
                break;
            case 2:
                ea = static_cast<uint16_t>(r.R_BP + r.R_SI);
                bp_based = true;
                break;
            case 3:
                ea = static_cast<uint16_t>(r.R_BP + r.R_DI);
                bp_based = true;
                break;
            case 4:
                ea = r.R_SI;
                break;
            case 5:
                ea = r.R_DI;
                break;
            case 6:
                ea = r.R_BP;
                bp_based = true;
                break;
            case 7:
                ea = r.R_BX;
                break;
        }
        if (mod == 0 && rm == 6) {
            ea = get16(op + 2);
            bp_based = false;
            length = 4;
        } else if (mod == 1) {
            ea = static_cast<uint16_t>(ea + static_cast<int8_t>(op[2]));
            length = 3;
        } else if (mod == 2) {
            ea = static_cast<uint16_t>(ea + get16(op + 2));
            length = 4;
        }
        if (segment < 0) segment = bp_based ? R_SS_INDEX : R_DS_INDEX;
        const uint32_t address = linear(emu_->x86.seg[segment].sel, ea);
        if (address < MEMORY_BYTES) {
            operand = memory_ + address;
            available = MEMORY_BYTES - address;
        }
    }
    if (machine_.config().coprocessor) {
        uint16_t ax = emu_->x86.R_AX;
        if (x87_.execute(opcode, modrm, operand, available, ax) == X87::Result::Unknown) {
            char text[64];
            std::snprintf(text, sizeof text, "the 8087 instruction %02X %02X", opcode, modrm);
            stop(request_.path + " used " + text + ", which this coprocessor lacks");
            return true;
        }
        emu_->x86.R_AX = ax;
    }
    // Without a coprocessor an escape does nothing, as on an 8088 alone.
    emu_->x86.R_IP = static_cast<uint16_t>(ip + length);
    return true;
}

void Child::service(uint8_t vector) {
    switch (vector) {
        case 0x00:
            stop(request_.path + " was stopped: divide overflow");
            return;
        case 0x08:
            timer_tick();
            return;
        case 0x09:
            return;  // the key is already in the buffer
        case 0x10:
            int10();
            return;
        case 0x11:
            regs_.ax() = machine_.int11_equipment();
            return;
        case 0x12:
            regs_.ax() = machine_.int12_memory_size();
            return;
        case 0x16:
            int16();
            return;
        case 0x1A:
            int1a();
            return;
        case 0x1C:
            return;
        case 0x20:
            trace_.line("int20");
            terminate(0);
            return;
        case 0x21:
            int21();
            return;
        case 0x22:
        case 0x23:
        case 0x24:
            exit(0);
            return;
        case 0x27:
            // DX: the bytes to keep from the PSP on.
            trace_.line("int27");
            terminate(0, 3, static_cast<uint16_t>((regs_.dx() + 15u) >> 4));
            return;
        case 0x29:
            console_out(regs_.al());
            return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT %02Xh, which this PC's firmware and DOS lack", vector);
    trace_.line("int%02x -> unknown", vector);
    stop(request_.path + " called " + text);
}

}  // namespace pc
