// The child's file calls (INT 21h): the handle calls, the current drive
// and folders, finding files. Each moves registers to and from the
// services of dos_volumes.h and dos_handles.h, and writes the service log.
#include <algorithm>
#include <cstring>

#include "machine/child/child.h"
#include "machine/platform/bytes.h"

namespace pc {

using namespace dos;

// Fetches the zero-terminated path at DS:DX for the calls that take one. It is kept in two forms:
// path holds the bytes as the program gave them, for the volume and handle services, and quoted is
// a bounded copy for the log lines.
Child::PathArgument Child::path_argument() {
    PathArgument argument;
    argument.path = asciiz(regs_.ds(), regs_.dx());
    quote_bytes(reinterpret_cast<const uint8_t*>(argument.path.data()), argument.path.size(),
                argument.quoted, sizeof argument.quoted);
    return argument;
}

// The CON device of the handle calls: the line editor's reads, DOS's
// console output.
size_t Child::read(uint8_t* out, size_t count, bool raw) {
    return read_console(out, count, raw);
}

// Goes out byte by byte through DOS's console output, so there is no short count to report.
void Child::write(const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) console_out(data[i]);
}

// Only looks, taking nothing: poll_key copies the front of the key buffer and leaves it there, so
// the local key can be dropped. The order matters, since poll_key may fetch a new key from the
// console and is reached only when no earlier input is left.
bool Child::input_ready() {
    KeyPress key;
    return !console_line_.empty() || pending_scan_ || poll_key(key);
}

// Returns true when the function number was one of its own, false when it did nothing. That says
// nothing of success: in the folder and handle calls a failed request also returns true, with its
// error passed to fail().
bool Child::dos_files(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x1A:
            // Kept as a linear address, which put_found and function 2Fh use. The machine gets the
            // same place as a pointer, so the two must change together.
            transfer_area_ = linear(r.ds(), r.dx());
            machine_.dos_set_transfer_area(memory_ + transfer_area_);
            return true;
        case 0x2F:
            trace_.line("int21 2f");
            // The segment and offset first set are not kept, so the answer is the same address in
            // normal form, with BX below 16. Set as 1234:0105, linear 12445h, it comes back as
            // 1244:0005.
            r.es() = static_cast<uint16_t>(transfer_area_ >> 4);
            r.bx() = static_cast<uint16_t>(transfer_area_ & 15);
            return true;
    }
    return false;
}

bool Child::dos_folders(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x0E:
            // AL = the number of drive letters.
            r.al() = volumes_.select_drive(r.dl());
            trace_.line("int21 0e drive=%02x -> %02x", r.dl(), r.al());
            return true;
        case 0x19:
            r.al() = volumes_.current_drive();
            trace_.line("int21 19 -> %u", r.al());
            return true;
        case 0x39:
        case 0x3A:
        case 0x3B: {
            const PathArgument argument = path_argument();
            const uint16_t error = function == 0x39   ? volumes_.make_folder(argument.path)
                                   : function == 0x3A ? volumes_.remove_folder(argument.path)
                                                      : volumes_.change_folder(argument.path);
            trace_.line("int21 %02x path=\"%s\" -> error=%u", function, argument.quoted, error);
            if (error) fail(error);
            return true;
        }
        case 0x47: {
            // DS:SI the current folder, without the drive and the first '\'.
            const uint8_t index =
                r.dl() == 0 ? volumes_.current_drive() : static_cast<uint8_t>(r.dl() - 1);
            std::string path;
            const uint16_t error = volumes_.current_folder(index, path);
            // At most 63 bytes and the closing zero, so a caller's 64-byte buffer is never
            // overrun. The range check below covers just the n + 1 bytes that will be written.
            const size_t n = std::min<size_t>(path.size(), 63);
            uint8_t* p = at(r.ds(), r.si(), n + 1);
            // A bad drive and a buffer outside the memory give the program the same error.
            if (error || !p) {
                trace_.line("int21 47 drive=%02x -> error=%u", r.dl(), ERROR_INVALID_DRIVE);
                fail(ERROR_INVALID_DRIVE);
                return true;
            }
            std::memcpy(p, path.data(), n);
            p[n] = 0;
            trace_.line("int21 47 drive=%02x -> \"%s\"", r.dl(), path.c_str());
            return true;
        }
    }
    return false;
}

bool Child::dos_handles(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x3C:
        case 0x3D: {
            const PathArgument argument = path_argument();
            uint16_t handle = 0;
            const uint16_t error = handles_.open(argument.path, function == 0x3C,
                                                 static_cast<uint8_t>(r.al() & 3), handle);
            if (error) {
                trace_.line("int21 %02x path=\"%s\" -> error=%u", function, argument.quoted, error);
                fail(error);
            } else {
                trace_.line("int21 %02x path=\"%s\" -> handle=%u", function, argument.quoted,
                            handle);
                r.ax() = handle;
            }
            return true;
        }
        case 0x3E:
        case 0x3F:
        case 0x40:
        case 0x42:
        case 0x44:
        case 0x45:
        case 0x46:
        case 0x57:
            // These take a handle in BX, not a path, and go on to the code after the switch.
            break;
        case 0x41:
        case 0x56: {
            const PathArgument argument = path_argument();
            // A rename has its new name at ES:DI; the log line shows only the old one.
            const uint16_t error = function == 0x41
                                       ? volumes_.remove(argument.path)
                                       : volumes_.rename(argument.path, asciiz(r.es(), r.di()));
            trace_.line("int21 %02x path=\"%s\" -> error=%u", function, argument.quoted, error);
            if (error) fail(error);
            return true;
        }
        case 0x43: {
            const PathArgument argument = path_argument();
            uint8_t attributes = 0;
            const uint16_t error = volumes_.attributes(argument.path, attributes);
            if (error) {
                trace_.line("int21 43 path=\"%s\" -> error=%u", argument.quoted, error);
                fail(error);
            } else if (r.al() == 0) {
                trace_.line("int21 43 path=\"%s\" -> %02x", argument.quoted, attributes);
                r.cx() = attributes;
            } else {
                trace_.line("int21 43 path=\"%s\" set=%02x", argument.quoted, r.cl());
            }
            return true;
        }
        case 0x4E:
        case 0x4F: {
            // 4Fh has no path of its own: it goes on with the search that volumes_ holds since the
            // last 4Eh, so DS:DX is not read.
            const PathArgument argument = function == 0x4E ? path_argument() : PathArgument{};
            uint16_t error = function == 0x4E
                                 ? volumes_.find_first(argument.path, static_cast<uint8_t>(r.cx()))
                                 : 0;
            // find_first only starts the search. The first match comes from find_next too, so both
            // functions share the rest of this case.
            const Found* found = error ? nullptr : volumes_.find_next();
            if (!found) {
                // The search itself was fine but nothing is left, or nothing matched at all.
                if (!error) error = ERROR_NO_MORE_FILES;
                if (function == 0x4E) {
                    trace_.line("int21 4e path=\"%s\" -> error=%u", argument.quoted, error);
                } else {
                    trace_.line("int21 4f -> error=%u", error);
                }
                fail(error);
                return true;
            }
            if (function == 0x4E) {
                trace_.line("int21 4e path=\"%s\" -> \"%s\"", argument.quoted, found->name.c_str());
            } else {
                trace_.line("int21 4f -> \"%s\"", found->name.c_str());
            }
            put_found(*found);
            return true;
        }
        default:
            return false;
    }
    // The calls on an open handle.
    const uint16_t number = r.bx();
    if (function == 0x44) {
        dos_ioctl();
        return true;
    }
    // Logs the outcome and, on an error, reports it to the program. Result registers are set by
    // the cases themselves, and only on success; the text in what is added to the success line
    // alone.
    auto result = [&](uint16_t error, const char* what) {
        if (error) {
            trace_.line("int21 %02x handle=%u -> error=%u", function, number, error);
            fail(error);
        } else {
            trace_.line("int21 %02x handle=%u%s", function, number, what);
        }
    };
    switch (function) {
        case 0x3E:
            result(handles_.close(number), "");
            return true;
        case 0x45: {
            uint16_t copy = 0;
            const uint16_t error = handles_.duplicate(number, copy);
            result(error, "");
            if (!error) r.ax() = copy;
            return true;
        }
        case 0x46:
            result(handles_.force_duplicate(number, r.cx()), "");
            return true;
        case 0x42: {
            uint32_t position = 0;
            // AL is the origin and CX:DX the distance. The new position returns in DX:AX, so
            // 00012345h gives DX = 0001h and AX = 2345h.
            const uint16_t error = handles_.seek(number, r.al(), r.cx(), r.dx(), position);
            result(error, "");
            if (!error) {
                r.dx() = static_cast<uint16_t>(position >> 16);
                r.ax() = static_cast<uint16_t>(position);
            }
            return true;
        }
        case 0x57: {
            uint16_t error = 0;
            if (r.al() > 1) {
                // A handle that is not open is reported ahead of an unknown subfunction.
                error = handles_.file(number) ? ERROR_INVALID_FUNCTION : ERROR_BAD_HANDLE;
            } else if (r.al() == 0) {
                uint16_t date = 0, time = 0;
                error = handles_.stamp(number, date, time);
                if (!error) {
                    r.dx() = date;
                    r.cx() = time;
                }
            } else {
                error = handles_.set_stamp(number, r.dx(), r.cx());
            }
            result(error, r.al() == 0 ? " get" : " set");
            return true;
        }
    }
    // 3Fh, 40h: DS:DX the buffer, CX the count.
    if (!handles_.file(number)) {
        result(ERROR_BAD_HANDLE, "");
        return true;
    }
    uint8_t* buffer = at(r.ds(), r.dx(), r.cx());
    if (!buffer) {
        result(ERROR_ACCESS_DENIED, "");
        return true;
    }
    uint16_t done = 0;
    const uint16_t error = function == 0x3F ? handles_.read(number, buffer, r.cx(), done)
                                            : handles_.write(number, buffer, r.cx(), done);
    // The child may have ended during the call, as when a console read waits for a key and gets
    // the one that ends it. Its registers are then left alone and nothing is logged.
    if (end_ != End::None) return true;
    trace_.line("int21 %02x handle=%u count=%u -> %u", function, number, r.cx(), done);
    if (error) {
        fail(error);
    } else {
        // AX is the count really moved, which may be less than CX.
        r.ax() = done;
    }
    return true;
}

void Child::dos_ioctl() {
    auto& r = regs_;
    // Saved first, because several answers overwrite AL and the log line still needs the
    // subfunction.
    const uint8_t sub = r.al();
    const uint16_t number = r.bx();
    // Subfunctions without a case below keep this error.
    uint16_t error = ERROR_INVALID_FUNCTION;
    switch (sub) {
        case 0x00: {
            uint16_t info = 0;
            error = handles_.device_info(number, info);
            // The device word goes into both AX and DX.
            if (!error) r.ax() = r.dx() = info;
            break;
        }
        case 0x01:
            error = handles_.set_device_info(number, r.dx());
            break;
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
            // No device here takes control strings.
            error = handles_.file(number) ? ERROR_INVALID_FUNCTION : ERROR_BAD_HANDLE;
            break;
        case 0x06: {
            bool ready = false;
            error = handles_.input_ready(number, ready);
            if (!error) r.al() = ready ? 0xFF : 0x00;
            break;
        }
        case 0x07:
            // Output is ready on every open handle.
            error = handles_.file(number) ? 0 : ERROR_BAD_HANDLE;
            if (!error) r.al() = 0xFF;
            break;
    }
    if (error) {
        trace_.line("int21 44 %02x handle=%u -> error=%u", sub, number, error);
        fail(error);
    } else {
        trace_.line("int21 44 %02x handle=%u -> %04x", sub, number, r.ax());
    }
}

void Child::put_found(const Found& f) {
    // The record is 43 bytes and is written whole or not at all.
    if (transfer_area_ + 43 > MEMORY_BYTES) return;
    uint8_t* dta = memory_ + transfer_area_;
    // Clears the 21 bytes ahead of the attributes, which carry no search state here, and supplies
    // the zero that ends the name.
    std::memset(dta, 0, 43);
    dta[21] = f.attributes;
    put16(dta + 22, f.time);
    put16(dta + 24, f.date);
    put32(dta + 26, f.size);
    // Twelve bytes fit a full 8.3 name with its dot. They end at offset 41, so the last byte, 42,
    // stays zero.
    std::memcpy(dta + 30, f.name.data(), std::min<size_t>(f.name.size(), 12));
}

}  // namespace pc
