// The child's FCB services (INT 21h 0Fh..17h, 21h..24h, 27h..29h): an open
// FCB refers to a file of the child's own, by a tag DOS keeps in the FCB's
// reserved bytes; files are read and written as the handle calls do, so
// writes go to the run's overlay (or, with --demo-writable, the folder).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "machine/bytes.h"
#include "machine/child/child.h"

namespace pc {

namespace {

constexpr uint16_t FCB_TAG = 0xF0CB;  // in the reserved bytes of an open FCB

// "X:NAME.EXT" for an FCB's drive byte and name.
std::string fcb_path(uint8_t drive_byte, uint8_t current, const uint8_t* name11) {
    const uint8_t index = drive_byte == 0 ? current : static_cast<uint8_t>(drive_byte - 1);
    return std::string(1, static_cast<char>('A' + std::min<uint8_t>(index, 25))) + ":" +
           fcb_name_to_host_name(reinterpret_cast<const char*>(name11));
}

// Characters that end a name in 29h's parsing.
bool name_separator(uint8_t c) {
    return c <= ' ' || std::strchr(".\":;|+=<>[]/\\,", c) != nullptr;
}

}  // namespace

bool Child::dos_fcb(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x0F:
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x27:
        case 0x28:
            break;
        case 0x29:
            parse_filename();
            return true;
        default:
            return false;
    }
    // An extended FCB: FFh, five reserved bytes, the attribute, then the FCB.
    uint8_t* start = at(r.ds(), r.dx(), 7 + fcb::SIZE);
    if (!start) {
        r.al() = 0xFF;
        return true;
    }
    const bool extended = start[0] == 0xFF;
    const uint8_t attributes = extended ? start[6] : 0;
    uint8_t* f = extended ? start + 7 : start;
    const uint8_t current = machine_.config().current_drive;
    const std::string path = fcb_path(f[fcb::DRIVE], current, f + fcb::NAME);
    char quoted[64];
    quote_bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size(), quoted, sizeof quoted);

    // The file an open FCB refers to.
    auto open_of = [&]() -> Handle* {
        if (get16(f + fcb::RESERVED + 2) != FCB_TAG) return nullptr;
        const uint16_t slot = get16(f + fcb::RESERVED);
        return slot < fcb_files_.size() ? fcb_files_[slot].get() : nullptr;
    };
    auto record_size = [&]() -> uint32_t {
        const uint16_t size = get16(f + fcb::RECORD_SIZE);
        return size ? size : 128;
    };
    auto current_record = [&]() -> uint32_t {
        return static_cast<uint32_t>(get16(f + fcb::CURRENT_BLOCK)) * 128 + f[fcb::CURRENT_RECORD];
    };
    auto set_current_record = [&](uint32_t record) {
        put16(f + fcb::CURRENT_BLOCK, static_cast<uint16_t>(record / 128));
        f[fcb::CURRENT_RECORD] = static_cast<uint8_t>(record % 128);
    };
    auto random_record = [&]() -> uint32_t {
        const uint32_t value = get32(f + fcb::RANDOM_RECORD);
        return record_size() < 64 ? value : value & 0xFFFFFF;
    };
    auto set_random_record = [&](uint32_t record) {
        put16(f + fcb::RANDOM_RECORD, static_cast<uint16_t>(record));
        f[fcb::RANDOM_RECORD + 2] = static_cast<uint8_t>(record >> 16);
        if (record_size() < 64) f[fcb::RANDOM_RECORD + 3] = static_cast<uint8_t>(record >> 24);
    };
    // Reads `count` records at `record` into the transfer area: 0, 1 (end
    // of file, nothing read), 2 (the area would wrap its segment) or 3 (a
    // last record in part, padded with zeros); `done` the records read.
    auto read_records = [&](Handle& h, uint32_t record, uint32_t count, uint32_t& done) -> uint8_t {
        const uint32_t size = record_size();
        done = 0;
        if ((transfer_area_ & 0xF) + static_cast<uint64_t>(size) * count > 0x10000 ||
            transfer_area_ + static_cast<uint64_t>(size) * count > MEMORY_BYTES)
            return READ_DTA_TOO_SMALL;
        uint8_t* dta = memory_ + transfer_area_;
        h.position = record * size;
        for (; done < count; ++done) {
            const size_t got = read_handle(h, dta + done * size, size);
            if (got == 0) return READ_END_OF_FILE;
            if (got < size) {
                std::memset(dta + done * size + got, 0, size - got);
                ++done;
                return READ_PARTIAL;
            }
        }
        return READ_OK;
    };
    auto write_records = [&](Handle& h, uint32_t record, uint32_t count) -> uint8_t {
        const uint32_t size = record_size();
        if ((transfer_area_ & 0xF) + static_cast<uint64_t>(size) * count > 0x10000 ||
            transfer_area_ + static_cast<uint64_t>(size) * count > MEMORY_BYTES)
            return 2;
        h.position = record * size;
        if (!write_handle(h, memory_ + transfer_area_, static_cast<size_t>(size) * count)) return 1;
        put32(f + fcb::FILE_SIZE, file_size(h));
        return 0;
    };

    switch (function) {
        case 0x0F:
        case 0x16: {
            HandleRef h;
            const uint16_t error = open_file(path, function == 0x16, 2, h);
            size_t slot = 0;
            while (slot < fcb_files_.size() && fcb_files_[slot]) ++slot;
            if (error || slot >= 64) {
                trace_.line("int21 %02x name=\"%s\" -> ff", function, quoted);
                r.al() = 0xFF;
                return true;
            }
            if (slot == fcb_files_.size()) fcb_files_.emplace_back();
            fcb_files_[slot] = h;
            if (f[fcb::DRIVE] == 0) f[fcb::DRIVE] = static_cast<uint8_t>(current + 1);
            put16(f + fcb::CURRENT_BLOCK, 0);
            put16(f + fcb::RECORD_SIZE, 128);
            put32(f + fcb::FILE_SIZE, file_size(*h));
            put16(f + fcb::DATE, h->file.date ? h->file.date : 0x0921);
            put16(f + fcb::TIME, h->file.time);
            put16(f + fcb::RESERVED, static_cast<uint16_t>(slot));
            put16(f + fcb::RESERVED + 2, FCB_TAG);
            trace_.line("int21 %02x name=\"%s\" -> 00", function, quoted);
            r.al() = 0;
            return true;
        }
        case 0x10: {
            if (get16(f + fcb::RESERVED + 2) == FCB_TAG) {
                const uint16_t slot = get16(f + fcb::RESERVED);
                if (slot < fcb_files_.size()) fcb_files_[slot].reset();
                put16(f + fcb::RESERVED + 2, 0);
            }
            trace_.line("int21 10 name=\"%s\"", quoted);
            r.al() = 0;
            return true;
        }
        case 0x11:
        case 0x12: {
            if (function == 0x11) {
                const uint16_t search = static_cast<uint16_t>(extended ? attributes : 0);
                if (find_files(path, search)) found_.clear();
            }
            if (next_found_ >= found_.size() || transfer_area_ + 44 > MEMORY_BYTES) {
                trace_.line("int21 %02x name=\"%s\" -> ff", function, quoted);
                r.al() = 0xFF;
                return true;
            }
            const Found& found = found_[next_found_++];
            uint8_t* dta = memory_ + transfer_area_;
            if (extended) {
                std::memset(dta, 0, 7);
                dta[0] = 0xFF;
                dta[6] = found.attributes;
                dta += 7;
            }
            char name[11];
            if (!host_name_to_fcb_name(found.name, name)) std::memset(name, ' ', 11);
            std::memset(dta, 0, 33);
            dta[0] = f[fcb::DRIVE] ? f[fcb::DRIVE] : static_cast<uint8_t>(current + 1);
            std::memcpy(dta + 1, name, 11);
            dta[1 + 11] = found.attributes;
            put16(dta + 1 + 22, found.time);
            put16(dta + 1 + 24, found.date);
            put32(dta + 1 + 28, found.size);
            trace_.line("int21 %02x name=\"%s\" -> \"%s\"", function, quoted, found.name.c_str());
            r.al() = 0;
            return true;
        }
        case 0x13:
        case 0x17: {
            // Every file the name matches, with ? anywhere.
            if (find_files(path, 0)) found_.clear();
            const std::vector<Found> matched = found_;
            found_.clear();
            next_found_ = 0;
            const std::string drive_prefix = path.substr(0, 2);
            bool any = false;
            for (const Found& m : matched) {
                bool ok = false;
                if (function == 0x13) {
                    ok = remove_file(drive_prefix + m.name) == 0;
                } else {
                    // The new name, its ? taking the old name's characters.
                    char old_name[11], new_name[11];
                    if (!host_name_to_fcb_name(m.name, old_name)) continue;
                    for (int i = 0; i < 11; ++i)
                        new_name[i] =
                            f[0x11 + i] == '?' ? old_name[i] : static_cast<char>(f[0x11 + i]);
                    const std::string to = fcb_path(f[fcb::DRIVE], current,
                                                    reinterpret_cast<const uint8_t*>(new_name));
                    ok = rename_file(drive_prefix + m.name, to) == 0;
                }
                any = any || ok;
            }
            trace_.line("int21 %02x name=\"%s\" -> %s", function, quoted, any ? "00" : "ff");
            r.al() = any ? 0 : 0xFF;
            return true;
        }
        case 0x23: {
            HandleRef h;
            if (open_file(path, false, 0, h)) {
                r.al() = 0xFF;
                return true;
            }
            const uint32_t size = record_size();
            set_random_record((file_size(*h) + size - 1) / size);
            trace_.line("int21 23 name=\"%s\" -> %u", quoted, random_record());
            r.al() = 0;
            return true;
        }
        case 0x24:
            set_random_record(current_record());
            trace_.line("int21 24 -> %u", random_record());
            return true;
    }
    // Reads and writes of an open FCB.
    Handle* h = open_of();
    if (!h) {
        trace_.line("int21 %02x name=\"%s\" -> not open", function, quoted);
        r.al() = function == 0x14 || function == 0x21 || function == 0x27 ? READ_END_OF_FILE : 1;
        if (function == 0x27 || function == 0x28) r.cx() = 0;
        return true;
    }
    uint32_t done = 0;
    switch (function) {
        case 0x14:
            r.al() = read_records(*h, current_record(), 1, done);
            set_current_record(current_record() + done);
            break;
        case 0x15:
            r.al() = write_records(*h, current_record(), 1);
            if (r.al() == 0) set_current_record(current_record() + 1);
            break;
        case 0x21:
            set_current_record(random_record());
            r.al() = read_records(*h, random_record(), 1, done);
            break;
        case 0x22:
            set_current_record(random_record());
            r.al() = write_records(*h, random_record(), 1);
            break;
        case 0x27:
            r.al() = read_records(*h, random_record(), r.cx(), done);
            r.cx() = static_cast<uint16_t>(done);
            set_random_record(random_record() + done);
            set_current_record(random_record());
            break;
        case 0x28:
            if (r.cx() == 0) {
                // No records: the file is cut or extended to the random record.
                h->position = random_record() * record_size();
                if (!h->overlay && !h->host) open_for_write(*h, false);
                h->written = true;
                if (h->overlay) overlay_file(h->key).resize(h->position);
                put32(f + fcb::FILE_SIZE, file_size(*h));
                r.al() = 0;
                break;
            }
            r.al() = write_records(*h, random_record(), r.cx());
            if (r.al() == 0) set_random_record(random_record() + r.cx());
            set_current_record(random_record());
            break;
    }
    trace_.line("int21 %02x name=\"%s\" -> %02x", function, quoted, r.al());
    return true;
}

void Child::parse_filename() {
    // DS:SI a command line, ES:DI the FCB to fill; AL's bits: 0 skip
    // leading separators, 1..3 keep the drive, name and extension already
    // in the FCB when the line gives none.
    auto& r = regs_;
    const uint8_t flags = r.al();
    uint8_t* f = at(r.es(), r.di(), 12);
    if (!f) {
        r.al() = 0xFF;
        return;
    }
    uint16_t si = r.si();
    auto peek = [&]() -> uint8_t {
        const uint8_t* p = at(r.ds(), si, 1);
        return p ? *p : 0;
    };
    while (peek() == ' ' || peek() == '\t') ++si;
    if ((flags & 1) && std::strchr(":.;,=+", peek()) && peek()) {
        ++si;
        while (peek() == ' ' || peek() == '\t') ++si;
    }
    uint8_t result = 0;
    // The drive.
    const uint8_t* two = at(r.ds(), si, 2);
    if (two && two[1] == ':' && std::isalpha(two[0])) {
        const uint8_t index = static_cast<uint8_t>(std::toupper(two[0]) - 'A');
        f[0] = static_cast<uint8_t>(index + 1);
        if (!machine_.drive(index)) result = 0xFF;
        si = static_cast<uint16_t>(si + 2);
    } else if (!(flags & 2)) {
        f[0] = 0;
    }
    // A part of the name: up to `length` characters, '*' filling with '?'.
    auto part = [&](uint8_t* out, int length, bool keep) {
        bool given = false;
        int i = 0;
        for (; !name_separator(peek()); ++si) {
            given = true;
            uint8_t c = peek();
            if (c == '*') {
                for (; i < length; ++i) out[i] = '?';
                continue;
            }
            if (i < length) out[i++] = static_cast<uint8_t>(std::toupper(c));
        }
        if (given) {
            for (; i < length; ++i) out[i] = ' ';
        } else if (!keep) {
            std::memset(out, ' ', static_cast<size_t>(length));
        }
    };
    part(f + 1, 8, (flags & 4) != 0);
    if (peek() == '.') {
        ++si;
        part(f + 9, 3, false);
    } else if (!(flags & 8)) {
        std::memset(f + 9, ' ', 3);
    }
    if (result != 0xFF && std::memchr(f + 1, '?', 11)) result = 1;
    r.si() = si;
    r.al() = result;
    trace_.line("int21 29 -> %02x", result);
}

}  // namespace pc
