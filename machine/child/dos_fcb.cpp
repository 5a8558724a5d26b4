// The child's FCB calls (INT 21h 0Fh..17h, 21h..24h, 27h..29h): registers
// to and from the FCB set (dos_fcb_set.h), and 29h's parsing of a name.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "machine/child/child.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {

// Characters that end a name in 29h's parsing.
bool name_separator(uint8_t c) {
    return c <= ' ' || std::strchr(".\":;|+=<>[]/\\,", c) != nullptr;
}

}  // namespace

dos::TransferArea Child::fcb_transfer_area() const {
    // What is left of the area's segment, as its offset is the linear
    // address's last four bits, and of memory.
    dos::TransferArea area;
    if (transfer_area_ >= MEMORY_BYTES) return area;
    area.bytes = memory_ + transfer_area_;
    area.room = std::min<size_t>(0x10000 - (transfer_area_ & 0xF), MEMORY_BYTES - transfer_area_);
    return area;
}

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
    const std::string path = dos::fcb_path(f[fcb::DRIVE], volumes_.current_drive(),
                                           reinterpret_cast<const char*>(f + fcb::NAME));
    char quoted[64];
    quote_bytes(reinterpret_cast<const uint8_t*>(path.data()), path.size(), quoted, sizeof quoted);
    const dos::TransferArea dta = fcb_transfer_area();
    switch (function) {
        case 0x0F:
        case 0x16:
            r.al() = fcbs_.open(f, function == 0x16);
            break;
        case 0x10:
            r.al() = fcbs_.close(f);
            break;
        case 0x11:
        case 0x12:
            r.al() = fcbs_.search(f, function == 0x11, extended, attributes, dta);
            break;
        case 0x13:
            r.al() = fcbs_.remove(f);
            break;
        case 0x17:
            r.al() = fcbs_.rename(f);
            break;
        case 0x23:
            r.al() = fcbs_.file_size(f);
            break;
        case 0x24:
            fcbs_.set_random_record(f);
            break;
        case 0x14:
            r.al() = fcbs_.sequential_read(f, dta);
            break;
        case 0x15:
            r.al() = fcbs_.sequential_write(f, dta);
            break;
        case 0x21:
            r.al() = fcbs_.random_read(f, dta);
            break;
        case 0x22:
            r.al() = fcbs_.random_write(f, dta);
            break;
        case 0x27:
        case 0x28: {
            uint16_t count = r.cx();
            r.al() = function == 0x27 ? fcbs_.block_read(f, dta, count)
                                      : fcbs_.block_write(f, dta, count);
            r.cx() = count;
            break;
        }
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
        if (!volumes_.drive(index)) result = 0xFF;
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
