#include "machine/child/cpu_runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "machine/child/child.h"
#include "machine/child/program_loader.h"
#include "machine/control_bytes.h"
#include "machine/platform/bytes.h"
#include "machine/platform/drive.h"

namespace pc {

namespace {

constexpr double TICKS_PER_SECOND = PIT_HZ / 65536.0;  // 18.2 Hz, as the BIOS sets the timer
constexpr double REFRESHES_PER_SECOND = 30.0;
constexpr uint64_t MAX_SLICE = 4096;  // instructions between looks at the clock
// The ROM: writes there are lost.
constexpr uint32_t ROM_START = 0xF0000;
// How far a paced child may fall behind the wall clock and catch up.
constexpr double MAX_BEHIND = 0.1;
// How often the run looks at the wall clock whatever the child's clock
// says: its keys (Ctrl-], Ctrl-C), the screen and the time limit. A slice
// of instructions whose DOS calls are slow on the host ends early for it.
constexpr std::chrono::milliseconds WALL_LOOK{30};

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
    // Ctrl-C is the child's key while it runs.
    struct ChildKeys {
        HostConsole& console;
        explicit ChildKeys(HostConsole& c) : console(c) { console.child_running(true); }
        ~ChildKeys() { console.child_running(false); }
    } child_keys(machine.console());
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
    : runner_(runner),
      machine_(machine),
      request_(request),
      trace_(machine.trace()),
      cpu_(machine.memory(), *this, ROM_START) {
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
    install_video_rom();
}

void Child::set_up_bios_data() {
    // The video fields are the machine's BIOS's, kept there at every call.
    uint8_t* bda = memory_ + 0x400;
    const uint16_t equipment = static_cast<uint16_t>(
        (machine_.config().mono ? EQUIPMENT_VIDEO_MONOCHROME : EQUIPMENT_VIDEO_COLOUR_80) |
        (machine_.config().coprocessor ? EQUIPMENT_COPROCESSOR : 0));
    put16(bda + 0x10, equipment);
    put16(bda + 0x13, machine_.config().memory_kib);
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
    set_up_keyboard();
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

    regs_.cs() = loaded.cs;
    regs_.ss() = loaded.ss;
    regs_.ds() = psp_;
    regs_.es() = psp_;
    regs_.ip = loaded.ip;
    regs_.sp() = loaded.sp;
    regs_.ax() = loaded.ax;
    regs_.bx() = 0;
    regs_.cx() = 0x00FF;
    regs_.dx() = psp_;
    regs_.si() = loaded.ip;
    regs_.di() = loaded.sp;
    regs_.bp() = 0x091C;
    regs_.flags = 0xF202;  // interrupts on
    return 0;
}

uint16_t Child::run() {
    install_vectors();
    set_up_bios_data();
    const uint16_t error = load();
    if (error) return error;
    next_tick_ = tick_period_;
    if (runner_.settings_.sound) speaker_.emplace(runner_.settings_.sound);
    runner_.first_instruction_ = std::chrono::steady_clock::now() - started_;
    loop();
    if (speaker_) {
        speaker_->advance(sound_time());
        speaker_->flush();
    }
    runner_.instructions_ = cpu_.instructions;
    runner_.exit_code_ = exit_code_;
    if (end_ == End::Stopped) runner_.stop_reason_ = reason_;
    if (end_ == End::InputEnded) throw InputEnded();
    return 0;
}

uint64_t Child::work() const {
    const CpuSettings& s = runner_.settings_;
    return (s.instructions_per_second || !s.pc_clock ? cpu_.instructions : cpu_.cycles) +
           idle_work_;
}

double Child::work_rate() const {
    const CpuSettings& s = runner_.settings_;
    if (s.instructions_per_second) return s.instructions_per_second;
    return s.pc_clock ? PC_CLOCKS_PER_SECOND : 0;
}

double Child::now() const {
    if (runner_.settings_.real_time) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_zero_)
            .count();
    }
    // Headless: time follows the work done; "as fast as it goes" counts
    // instructions at the PC's typical rate.
    const double rate = work_rate();
    return static_cast<double>(work()) / (rate > 0 ? rate : PC_INSTRUCTIONS_PER_SECOND);
}

double Child::sound_time() const {
    const double rate = work_rate();
    if (rate <= 0) return now();
    return static_cast<double>(work()) / rate;
}

void Child::clock_events() {
    const double t = now();
    if (t >= next_tick_) {
        // Ticks missed meanwhile come as one.
        timer_pending_ = true;
        next_tick_ += tick_period_ * std::floor((t - next_tick_) / tick_period_ + 1);
    }
    sound_events();
    const auto wall = std::chrono::steady_clock::now();
    last_look_ = wall;
    const bool wall_due = wall >= next_wall_look_;
    if (wall_due) next_wall_look_ = wall + WALL_LOOK;
    // In real time the keys and the screen are also looked at by the wall
    // clock: a child whose calls are slow on the host, and so falls behind
    // (its clock moved on), still has them at once.
    if (t >= next_refresh_ || (wall_due && runner_.settings_.real_time)) {
        next_refresh_ = t + 1.0 / REFRESHES_PER_SECOND;
        next_wall_look_ = wall + WALL_LOOK;
        refresh();
        // Keys typed meanwhile reach the child through INT 09h. Runs whose
        // time follows the instructions take keys only when the child asks.
        KeyPress key;
        try {
            if (runner_.settings_.real_time &&
                machine_.console().poll_key(machine_.screen(), key) && !take_end_key(key)) {
                queue_key(key, t);
            }
        } catch (const InputEnded&) {
            end_ = End::InputEnded;
            return;
        }
    }
    // The limit is the child's time or the wall clock's, whichever comes
    // first: DOS calls that are slow on the host count too.
    const uint32_t limit = runner_.settings_.time_limit_seconds;
    if (limit && (t >= limit || wall - started_ >= std::chrono::seconds(limit))) {
        stop(request_.path + " was stopped after " + std::to_string(limit) +
             " s (runs nobody can watch have a time limit, see --demo-timeout)");
    }
    if (timer_pending_ && cpu_.interruptible()) {
        timer_pending_ = false;
        dispatch(0x08);
    } else {
        keyboard_events(t);
    }
}

void Child::loop() {
    const CpuSettings& s = runner_.settings_;
    const double rate = work_rate();
    while (end_ == End::None) {
        clock_events();
        if (end_ != End::None) break;
        if (halted_) {
            // HLT: nothing runs until the next interrupt.
            if (!(regs_.flags & F_IF)) {
                if (!s.real_time && !s.time_limit_seconds) {
                    stop(request_.path + " halted with interrupts off");
                    break;
                }
            }
            if (s.real_time) {
                const double wait = std::min(next_tick_, next_refresh_) - now();
                if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
                // The time slept counts as work done: no burst after it.
                if (rate > 0) {
                    const double due = now() * rate;
                    const double done = static_cast<double>(work());
                    if (due > done) idle_work_ += static_cast<uint64_t>(due - done);
                }
            } else {
                const double r = rate > 0 ? rate : PC_INSTRUCTIONS_PER_SECOND;
                const double next = std::min(next_tick_, next_refresh_);
                const uint64_t target = static_cast<uint64_t>(std::ceil(next * r));
                const uint64_t done = work();
                idle_work_ += target > done ? target - done : 1;
            }
            continue;
        }
        uint64_t instructions = MAX_SLICE, budget = UINT64_MAX;
        if (rate > 0) {
            // Up to the next event on the child's clock, in its own units.
            const double until = std::min(next_tick_, next_refresh_) - now();
            budget = std::clamp<uint64_t>(static_cast<uint64_t>(std::max(0.0, until) * rate) + 1, 1,
                                          MAX_SLICE * 16);
            if (s.real_time) {
                // Paced: no more work than the wall clock allows.
                const double ahead = static_cast<double>(work()) / rate - now();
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
        if (s.instructions_per_second || !s.pc_clock) {
            instructions = std::min(instructions, budget);
            budget = UINT64_MAX;
        }
        cpu_.run(instructions, budget);
        if (cpu_.video_written) {
            cpu_.video_written = false;
            if (!screen_written_) {
                screen_written_ = true;
                runner_.first_screen_ = std::chrono::steady_clock::now() - started_;
            }
            screen_dirty_ = true;
        }
    }
    refresh();
}

void Child::stop(const std::string& reason) {
    if (end_ != End::None) return;
    end_ = End::Stopped;
    reason_ = reason;
    cpu_.stop();
}

void Child::exit(uint8_t code) {
    if (end_ != End::None) return;
    end_ = End::Exited;
    exit_code_ = code;
    cpu_.stop();
}

// ---- CPU helpers

uint16_t Child::ax() const {
    return regs_.ax();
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

void Child::push16(uint16_t value) {
    regs_.sp() = static_cast<uint16_t>(regs_.sp() - 2);
    if (uint8_t* p = at(regs_.ss(), regs_.sp(), 2)) put16(p, value);
}

void Child::dispatch(uint8_t vector) {
    cpu_.interrupt(vector);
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

// ---- what the CPU asks of the machine

bool Child::software_interrupt(cpu::Cpu&, uint8_t number) {
    if (end_ != End::None) {
        cpu_.stop();
        return true;
    }
    if (regs_.cs() != ROM_SEGMENT) return false;  // through the vector table
    try {
        service(number);
    } catch (const InputEnded&) {
        end_ = End::InputEnded;
        cpu_.stop();
    }
    // A slice full of calls slow on the host ends for the run's look at
    // the wall clock (the others, a fraction of a millisecond each, run as
    // the child's clock cuts them: headless runs stay deterministic).
    if (std::chrono::steady_clock::now() - last_look_ >= WALL_LOOK) cpu_.stop();
    return true;
}

void Child::later_cpu_opcode(cpu::Cpu&, uint16_t cs, uint16_t ip) {
    unknown_instruction(cs, ip);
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

void Child::escape(cpu::Cpu&, uint8_t opcode, uint8_t modrm, int32_t address) {
    // Without a coprocessor an escape does nothing, as on an 8088 alone: a
    // program's FNINIT and FNSTSW leave its status word as it was.
    if (!machine_.config().coprocessor) return;
    uint8_t* operand = nullptr;
    size_t available = 0;
    if (address >= 0) {
        // An operand that runs past the end of the address space is cut
        // there; the 8087 sees what is in it.
        operand = memory_ + address;
        available = 0x100000 - static_cast<uint32_t>(address);
    }
    uint16_t ax = regs_.ax();
    if (x87_.execute(opcode, modrm, operand, available, ax) == X87::Result::Unknown) {
        char text[64];
        std::snprintf(text, sizeof text, "the 8087 instruction %02X %02X", opcode, modrm);
        stop(request_.path + " used " + text + ", which this coprocessor lacks");
        return;
    }
    regs_.ax() = ax;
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
            bios_keyboard();
            return;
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
            // The reader's terminate address: the run ends with the code
            // DOS holds for 4Dh (a program 55h made ends through it too).
            exit(static_cast<uint8_t>(last_return_code_));
            return;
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
