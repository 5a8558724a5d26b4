// The child's DOS (INT 21h): console input and output, the FCB services the
// reader has, the handle file services, vectors, date and time, version,
// memory blocks and the end of the program. Files the child writes go to a
// private overlay for the run (or, with --demo-writable, to the folder
// drive itself): images, archives and the user's files stay as they were.
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "machine/child/child.h"
#include "machine/child/dos_services.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {
constexpr uint16_t ERROR_BAD_BLOCK = 9;
}  // namespace

void Child::int21() {
    auto& r = regs_;
    const uint8_t function = r.ah();
    // The caller's stack, kept in its PSP (2Eh) as DOS 2.x keeps it: a
    // program 55h made returns to its parent on it.
    if (uint8_t* psp = at(psp_, 0x2E, 4)) {
        put16(psp, r.sp());
        put16(psp + 2, r.ss());
    }
    set_carry(false);
    if (dos_break(function)) return;
    if (dos_character(function) || dos_files(function) || dos_folders(function) ||
        dos_fcb(function) || dos_handles(function) || dos_memory(function) ||
        dos_system(function) || dos_disks(function))
        return;
    switch (function) {
        case 0x00:
            trace_.line("int21 00");
            terminate(0);
            return;
        case 0x4C:
            trace_.line("int21 4c code=%02x", r.al());
            terminate(r.al());
            return;
        case 0x31:
            trace_.line("int21 31 code=%02x", r.al());
            terminate(r.al(), 3, r.dx());
            return;
        case 0x25:
            trace_.line("int21 25 vector=%02x to=%04x:%04x", r.al(), r.ds(), r.dx());
            put16(memory_ + r.al() * 4, r.dx());
            put16(memory_ + r.al() * 4 + 2, r.ds());
            return;
        case 0x35:
            r.es() = get16(memory_ + r.al() * 4 + 2);
            r.bx() = get16(memory_ + r.al() * 4);
            trace_.line("int21 35 vector=%02x -> %04x:%04x", r.al(), r.es(), r.bx());
            return;
        case 0x2A: {
            // The host's date when the child runs in real time; a fixed one
            // (Monday 1 October 1984) when its time follows the instructions.
            std::tm d{};
            d.tm_year = 84;
            d.tm_mon = 9;
            d.tm_mday = 1;
            d.tm_wday = 1;
            if (runner_.settings_.real_time) {
                const std::time_t t = std::time(nullptr);
                localtime_r(&t, &d);
            }
            r.cx() = static_cast<uint16_t>(d.tm_year + 1900);
            r.dh() = static_cast<uint8_t>(d.tm_mon + 1);
            r.dl() = static_cast<uint8_t>(d.tm_mday);
            r.al() = static_cast<uint8_t>(d.tm_wday);
            trace_.line("int21 2a -> %04u-%02u-%02u", r.cx(), r.dh(), r.dl());
            return;
        }
        case 0x2C: {
            // From the tick count, as DOS does.
            const uint32_t ticks = get32(memory_ + 0x46C);
            const uint64_t centis = static_cast<uint64_t>(ticks) * 1000000 / 1820648;
            r.ch() = static_cast<uint8_t>(centis / 360000 % 24);
            r.cl() = static_cast<uint8_t>(centis / 6000 % 60);
            r.dh() = static_cast<uint8_t>(centis / 100 % 60);
            r.dl() = static_cast<uint8_t>(centis % 100);
            trace_.line("int21 2c -> %02u:%02u:%02u.%02u", r.ch(), r.cl(), r.dh(), r.dl());
            return;
        }
        case 0x30:
            r.al() = machine_.dos_version();
            r.ah() = 0;
            r.bx() = 0;
            r.cx() = 0;
            return;
        case 0x4D:
            // The code of the last program this one started, given once.
            r.ax() = last_return_code_;
            last_return_code_ = 0;
            trace_.line("int21 4d -> %04x", r.ax());
            return;
        case 0x51:
            trace_.line("int21 %02x -> %04x", function, psp_);
            r.bx() = psp_;
            return;
    }
    // Every DOS 2.x function is served above; the numbers it does not
    // have answer AL = 0, as it answers them.
    trace_.line("int21 %02x -> none", function);
    r.al() = 0;
}

void Child::console_out(uint8_t ch) {
    if (!echo_on_screen_only_ && transcript_.size() < TRANSCRIPT_LIMIT) {
        transcript_ += static_cast<char>(ch);
    } else if (!echo_on_screen_only_) {
        transcript_cut_ = true;
    }
    if (ch == 0x09) {
        // DOS expands a tab on the console to the next multiple of 8.
        do teletype(' ');
        while (machine_.screen().cursor_column % 8 != 0);
        return;
    }
    teletype(ch);
}

bool Child::read_line(uint8_t max, std::string& line, const std::string* template_line) {
    dos::LineEditor editor(max, template_line ? *template_line : line_template_);
    for (;;) {
        if (pending_scan_) pending_scan_ = 0;
        const KeyPress key = wait_key();
        if (end_ != End::None) return false;
        std::string echo;
        bool done = false;
        if (key.ascii == 0) {
            editor.extended(key.scan, echo);
        } else {
            done = editor.key(key.ascii, echo);
        }
        for (const char c : echo) console_out(static_cast<uint8_t>(c));
        if (done) break;
    }
    line = editor.line();
    line_template_ = line;
    return true;
}

size_t Child::read_console(uint8_t* out, size_t count, bool raw) {
    if (raw) {
        // Binary mode: the keys as they come, no echo, no line.
        size_t got = 0;
        while (got < count) {
            const KeyPress key = wait_key();
            if (end_ != End::None) return got;
            if (key.ascii == 0) continue;
            out[got++] = key.ascii;
        }
        return got;
    }
    // Cooked: a whole line is read and edited first, then handed out over
    // as many reads as take it, CR LF at its end. Ctrl-Z ends the input:
    // the line stops before it, and a read that meets it first gets 0.
    // The console device echoes the line itself, on the screen: it is not
    // the program's output.
    if (console_line_.empty()) {
        std::string line;
        echo_on_screen_only_ = true;
        const bool read = read_line(128, line);
        if (read) console_out(0x0A);
        echo_on_screen_only_ = false;
        if (!read) return 0;
        const size_t end = line.find('\x1A');
        console_line_ = end == std::string::npos ? line + "\r\n" : line.substr(0, end);
        if (console_line_.empty()) return 0;
    }
    const size_t n = std::min(count, console_line_.size());
    std::memcpy(out, console_line_.data(), n);
    console_line_.erase(0, n);
    return n;
}

bool Child::dos_character(uint8_t function) {
    auto& r = regs_;
    // A key for the character functions: an extended key comes as 00h,
    // then its scan code at the next call.
    auto next_char = [&]() -> int {
        if (pending_scan_) {
            const uint8_t scan = pending_scan_;
            pending_scan_ = 0;
            return scan;
        }
        const KeyPress key = wait_key();
        if (end_ != End::None) return -1;
        if (key.ascii == 0x03 && function != 0x07 && break_check()) return -1;
        if (key.ascii == 0) pending_scan_ = key.scan;
        return key.ascii;
    };
    switch (function) {
        case 0x01:
        case 0x07:
        case 0x08: {
            const int c = next_char();
            if (c < 0) return true;
            r.al() = static_cast<uint8_t>(c);
            trace_.line("int21 %02x -> %02x", function, r.al());
            if (function == 0x01) console_out(r.al());
            return true;
        }
        case 0x02:
            trace_.line("int21 02 char=%02x", r.dl());
            console_out(r.dl());
            return true;
        case 0x03:
            // The serial port has nothing connected: end of file.
            trace_.line("int21 03 -> 1a");
            r.al() = 0x1A;
            return true;
        case 0x04:
        case 0x05:
            // Nothing is connected to the serial port or the printer.
            trace_.line("int21 %02x char=%02x", function, r.dl());
            return true;
        case 0x06:
            if (r.dl() != 0xFF) {
                trace_.line("int21 06 char=%02x", r.dl());
                console_out(r.dl());
                return true;
            }
            {
                KeyPress key;
                if (pending_scan_) {
                    r.al() = pending_scan_;
                    pending_scan_ = 0;
                    set_zero(false);
                } else if (poll_key(key)) {
                    keys_.pop_front();
                    if (key.ascii == 0) pending_scan_ = key.scan;
                    r.al() = key.ascii;
                    set_zero(false);
                } else {
                    r.al() = 0;
                    set_zero(true);
                }
                trace_.line("int21 06 -> %02x", r.al());
            }
            return true;
        case 0x09: {
            trace_.line("int21 09");
            for (uint16_t i = 0; i < 0xFFFF; ++i) {
                const uint8_t* p = at(r.ds(), static_cast<uint16_t>(r.dx() + i), 1);
                if (!p || *p == '$') break;
                console_out(*p);
            }
            return true;
        }
        case 0x0A: {
            // Buffered input: DS:DX = maximum (the CR included), count,
            // characters; ends at Enter.
            // A line the buffer holds already (its length at 1, a CR
            // after it) is the template, else the last line typed.
            uint8_t* buffer = at(r.ds(), r.dx(), 2);
            if (!buffer) return true;
            std::string line;
            std::string given;
            const uint8_t* held = at(r.ds(), static_cast<uint16_t>(r.dx() + 2), buffer[1] + 1u);
            const bool holds = held && buffer[1] < buffer[0] && held[buffer[1]] == 0x0D;
            if (holds) given.assign(reinterpret_cast<const char*>(held), buffer[1]);
            if (!read_line(buffer[0], line, holds ? &given : nullptr)) return true;
            uint8_t count = 0;
            for (char c : line) {
                uint8_t* p = at(r.ds(), static_cast<uint16_t>(r.dx() + 2 + count), 1);
                if (!p) break;
                *p = static_cast<uint8_t>(c);
                ++count;
            }
            if (uint8_t* p = at(r.ds(), static_cast<uint16_t>(r.dx() + 2 + count), 1)) *p = 0x0D;
            buffer[1] = count;
            char quoted[600];
            quote_bytes(buffer + 2, count, quoted, sizeof quoted);
            trace_.line("int21 0a -> \"%s\"", quoted);
            return true;
        }
        case 0x0B: {
            KeyPress key;
            r.al() = pending_scan_ || poll_key(key) ? 0xFF : 0x00;
            trace_.line("int21 0b -> %02x", r.al());
            return true;
        }
        case 0x0C: {
            // The keys typed ahead are dropped, then 01h, 06h, 07h, 08h or
            // 0Ah as AL says.
            trace_.line("int21 0c function=%02x", r.al());
            while (!keys_.empty()) keys_.pop_front();
            pending_scan_ = 0;
            const uint8_t then = r.al();
            if (then == 0x01 || then == 0x06 || then == 0x07 || then == 0x08 || then == 0x0A) {
                r.ah() = then;
                return dos_character(then);
            }
            r.al() = 0;
            return true;
        }
    }
    return false;
}

// ---- memory blocks

// The arena runs from the MCB before the child's PSP to the top of memory;
// each block has its MCB in the paragraph before it.
uint16_t Child::first_block_segment() {
    return static_cast<uint16_t>(psp_base_ - 1);
}

void Child::write_arena() {
    first_gap_ = 0;
    write_arena_part(0, blocks_.size());
}

void Child::write_arena_part(size_t from, size_t to) {
    to = std::min(to, blocks_.size());
    from = std::min(from, to);
    auto mcb = [&](uint32_t at_segment, uint16_t owner, uint32_t paragraphs, bool last) {
        uint8_t* p = memory_ + linear(static_cast<uint16_t>(at_segment), 0);
        p[0] = last ? 'Z' : 'M';
        put16(p + 1, owner);
        put16(p + 3, static_cast<uint16_t>(paragraphs));
    };
    // The next MCB's place.
    uint32_t cursor =
        from == 0 ? static_cast<uint32_t>(psp_base_) - 1
                  : blocks_[from - 1].segment + static_cast<uint32_t>(blocks_[from - 1].paragraphs);
    for (size_t i = from; i < to; ++i) {
        const Block& b = blocks_[i];
        const uint32_t mcb_at = static_cast<uint32_t>(b.segment) - 1;
        if (mcb_at > cursor) mcb(cursor, 0, mcb_at - cursor - 1, false);  // a free gap
        const uint32_t end = static_cast<uint32_t>(b.segment) + b.paragraphs;
        mcb(mcb_at, b.owner, b.paragraphs, end >= top_);
        cursor = end;
    }
    const bool tail = to == blocks_.size();
    const uint32_t next = tail ? top_ : blocks_[to].segment - 1u;
    if (cursor < next) mcb(cursor, 0, next - cursor - 1, tail);
}

bool Child::dos_memory(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x48: {
            // The first gap that holds an MCB and the block, as DOS takes
            // it: each block costs a paragraph, one of 0 too. The gaps
            // before first_gap_ hold nothing, so a loop of allocations
            // does not go over the whole chain each time.
            const uint16_t wanted = r.bx();
            uint16_t largest = 0;
            size_t i = std::min(first_gap_, blocks_.size());
            uint32_t cursor =
                i == 0 ? static_cast<uint32_t>(psp_base_) - 1
                       : blocks_[i - 1].segment + static_cast<uint32_t>(blocks_[i - 1].paragraphs);
            for (;; ++i) {
                const uint32_t next = i < blocks_.size() ? blocks_[i].segment - 1u : top_;
                if (next > cursor) {
                    const uint32_t room = next - cursor - 1;
                    largest = std::max<uint16_t>(
                        largest, static_cast<uint16_t>(std::min<uint32_t>(room, 0xFFFF)));
                    if (room >= wanted) break;
                } else if (i == first_gap_) {
                    ++first_gap_;
                }
                if (i == blocks_.size()) {
                    r.bx() = largest;
                    trace_.line("int21 48 size=%x -> fail max=%x", wanted, r.bx());
                    fail(DOS_ERROR_NOT_ENOUGH_MEMORY);
                    return true;
                }
                cursor = blocks_[i].segment + static_cast<uint32_t>(blocks_[i].paragraphs);
            }
            blocks_.insert(blocks_.begin() + static_cast<long>(i),
                           Block{static_cast<uint16_t>(cursor + 1), wanted, psp_});
            if (first_gap_ == i) first_gap_ = i + 1;
            write_arena_part(i, i + 1);
            r.ax() = static_cast<uint16_t>(cursor + 1);
            trace_.line("int21 48 size=%x -> %04x", wanted, r.ax());
            return true;
        }
        case 0x49:
        case 0x4A: {
            const uint16_t segment = r.es();
            auto it = std::find_if(blocks_.begin(), blocks_.end(),
                                   [&](const Block& b) { return b.segment == segment; });
            if (it == blocks_.end()) {
                trace_.line("int21 %02x segment=%04x -> fail error=9", function, segment);
                fail(ERROR_BAD_BLOCK);
                return true;
            }
            if (function == 0x49) {
                // Any block may be freed, the program's own too (it goes
                // on running in memory that is no longer its own).
                trace_.line("int21 49 segment=%04x -> ok", segment);
                const size_t i = static_cast<size_t>(it - blocks_.begin());
                blocks_.erase(it);
                first_gap_ = std::min(first_gap_, i);
                write_arena_part(i, i);
                return true;
            }
            const uint32_t next = it + 1 != blocks_.end() ? (it + 1)->segment - 1u : top_;
            const uint32_t room = next - segment;
            if (r.bx() > room) {
                trace_.line("int21 4a size=%x -> fail max=%x", r.bx(), room);
                r.bx() = static_cast<uint16_t>(room);
                fail(DOS_ERROR_NOT_ENOUGH_MEMORY);
                return true;
            }
            it->paragraphs = r.bx();
            if (segment == psp_) put16(memory_ + linear(psp_, 2), segment + r.bx());
            const size_t i = static_cast<size_t>(it - blocks_.begin());
            first_gap_ = std::min(first_gap_, i + 1);
            write_arena_part(i, i + 1);
            trace_.line("int21 4a size=%x -> ok", r.bx());
            return true;
        }
        case 0x4B:
            dos_exec();
            return true;
    }
    return false;
}

}  // namespace pc

// ---- the system: drives and folders, flags, country, the PSP, DOS's tables

namespace pc {

// In DOS's own tables: the InDOS flag (34h) and 1Bh's media byte.
constexpr uint16_t INDOS_FLAG = 0x0040;
constexpr uint16_t MEDIA_BYTE = 0x0050;

bool Child::dos_system(uint8_t function) {
    auto& r = regs_;
    auto drive_index = [&](uint8_t number) {  // 0 the current drive, 1 A, ...
        return number == 0 ? volumes_.current_drive() : static_cast<uint8_t>(number - 1);
    };
    switch (function) {
        case 0x0D:
            trace_.line("int21 0d");
            return true;
        case 0x2B:
        case 0x2D:
            // The child's clock is the run's own: setting it is refused.
            trace_.line("int21 %02x -> ff", function);
            r.al() = 0xFF;
            return true;
        case 0x2E:
            trace_.line("int21 2e verify=%02x", r.al());
            verify_ = r.al() != 0;
            return true;
        case 0x54:
            r.al() = verify_ ? 1 : 0;
            trace_.line("int21 54 -> %02x", r.al());
            return true;
        case 0x33:
            if (r.al() == 0) {
                r.dl() = break_check_ ? 1 : 0;
            } else if (r.al() == 1) {
                break_check_ = r.dl() != 0;
            } else {
                r.al() = 0xFF;
            }
            trace_.line("int21 33 %02x -> %02x", r.al(), r.dl());
            return true;
        case 0x34:
            r.es() = DOS_TABLES_SEGMENT;
            r.bx() = INDOS_FLAG;
            trace_.line("int21 34");
            return true;
        case 0x37:
            // The switch character: '/'; AL=2 and 3 (devices with or
            // without \DEV\) answer DL=FFh, devices need no prefix.
            if (r.al() == 0) {
                r.dl() = switch_char_;
            } else if (r.al() == 1) {
                switch_char_ = r.dl();
            } else if (r.al() == 2) {
                r.dl() = 0xFF;
            } else if (r.al() != 3) {
                r.al() = 0xFF;
                return true;
            }
            trace_.line("int21 37 %02x -> %02x", r.al(), r.dl());
            r.al() = 0;
            return true;
        case 0x36: {
            const uint8_t index = drive_index(r.dl());
            Drive* drive = machine_.drive(index);
            trace_.line("int21 36 drive=%02x", r.dl());
            if (!drive) {
                r.ax() = 0xFFFF;
                return true;
            }
            // 2 KiB clusters of four 512-byte sectors, up to what 16 bits
            // count; a folder's free space as its file system has it, an
            // image's or archive's none (it is never written).
            uint64_t free_bytes = 0, total_bytes = 0;
            const std::string dir = drive->host_directory();
            struct statvfs fs {};
            if (!dir.empty() && statvfs(dir.c_str(), &fs) == 0) {
                free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
                total_bytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
            } else {
                std::vector<DriveEntry> entries;
                drive->list("", entries);
                for (const DriveEntry& e : entries) total_bytes += (e.size + 2047) / 2048 * 2048;
            }
            r.ax() = 4;
            r.cx() = 512;
            r.bx() = static_cast<uint16_t>(std::min<uint64_t>(free_bytes / 2048, 0xFFFF));
            r.dx() = static_cast<uint16_t>(
                std::max<uint64_t>(r.bx(), std::min<uint64_t>(total_bytes / 2048, 0xFFFF)));
            return true;
        }
        case 0x38: {
            // Country information, DOS 2.0's form: the United States.
            if (r.al() != 0) {
                fail(dos::ERROR_INVALID_FUNCTION);
                return true;
            }
            uint8_t* p = at(r.ds(), r.dx(), 32);
            if (p) {
                std::memset(p, 0, 32);
                p[2] = '$';
                p[4] = ',';
                p[6] = '.';
            }
            r.bx() = 1;
            trace_.line("int21 38 -> 1");
            return true;
        }
        case 0x50:
            trace_.line("int21 50 psp=%04x", r.bx());
            psp_ = r.bx();
            return true;
        case 0x1B:
        case 0x1C: {
            // Allocation information: the figures of 36h, DS:BX the media
            // byte (F8h, a fixed disk).
            const uint8_t index = function == 0x1B ? volumes_.current_drive() : drive_index(r.dl());
            if (!machine_.drive(index)) {
                r.al() = 0xFF;
                trace_.line("int21 %02x -> ff", function);
                return true;
            }
            const cpu::Registers saved = r;
            r.ah() = 0x36;
            r.dl() = static_cast<uint8_t>(index + 1);
            dos_system(0x36);
            const uint16_t total = r.dx();
            const uint8_t sectors = r.al();
            r = saved;
            memory_[linear(DOS_TABLES_SEGMENT, MEDIA_BYTE)] = 0xF8;
            r.al() = sectors;
            r.cx() = 512;
            r.dx() = total;
            r.ds() = DOS_TABLES_SEGMENT;
            r.bx() = MEDIA_BYTE;
            trace_.line("int21 %02x -> %u clusters", function, total);
            return true;
        }
        case 0x26:
            // A new PSP at DX: a copy of the running program's.
            create_psp(r.dx(), top_);
            trace_.line("int21 26 psp=%04x", r.dx());
            return true;
        case 0x55:
            // A child's PSP at DX (DEBUG's): the copy of 26h whose parent
            // is the running program, with its top of memory at SI; it
            // becomes the running program's.
            create_psp(r.dx(), r.si());
            if (uint8_t* to = at(r.dx(), 0, 0x100)) {
                put16(to + 0x16, psp_);
                if (r.dx() != psp_ && std::find(made_by_55h_.begin(), made_by_55h_.end(), r.dx()) ==
                                          made_by_55h_.end())
                    made_by_55h_.push_back(r.dx());
            }
            psp_ = r.dx();
            trace_.line("int21 55 psp=%04x", r.dx());
            return true;
        case 0x52: {
            uint8_t* tables = memory_ + linear(DOS_TABLES_SEGMENT, 0);
            put16(tables + LIST_OF_LISTS - 2, first_block_segment());
            drive_parameter_chain(0xFF);
            r.es() = DOS_TABLES_SEGMENT;
            r.bx() = LIST_OF_LISTS;
            trace_.line("int21 52 -> %04x:%04x", r.es(), r.bx());
            return true;
        }
    }
    return false;
}

void Child::create_psp(uint16_t segment, uint16_t top) {
    // The running program's PSP, with the top of memory given and the
    // vectors 22h..24h of now.
    uint8_t* to = at(segment, 0, 0x100);
    const uint8_t* from = at(psp_, 0, 0x100);
    if (!to || !from) return;
    std::memmove(to, from, 0x100);
    put16(to + 2, top);
    std::memcpy(to + 0x0A, memory_ + 0x22 * 4, 12);
}

}  // namespace pc
