// The child's DOS (INT 21h): console input and output, the FCB services the
// reader has, the handle file services, vectors, date and time, version,
// memory blocks and the end of the program. Files the child writes go to a
// private overlay for the run (or, with --demo-writable, to the folder
// drive itself): images, archives and the user's files stay as they were.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "machine/bytes.h"
#include "machine/child/child.h"

namespace pc {

namespace {
constexpr uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint16_t ERROR_TOO_MANY_OPEN = 4;
constexpr uint16_t ERROR_ACCESS_DENIED = 5;
constexpr uint16_t ERROR_BAD_HANDLE = 6;
constexpr uint16_t ERROR_BAD_BLOCK = 9;
constexpr uint16_t ERROR_NO_MORE_FILES = 18;

std::string host_name(const char name[11]) {
    std::string n(name, 8), e(name + 8, 3);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    while (!e.empty() && e.back() == ' ') e.pop_back();
    return e.empty() ? n : n + "." + e;
}
// The name by which the run's overlay keeps a file: "C:NAME    EXT".
std::string overlay_key(char letter, const char name[11]) {
    return std::string(1, letter) + ":" + std::string(name, 11);
}

// A path's drive (left as it is when the path names none) and the rest,
// without a leading backslash or slash: the root is the only folder.
std::string drive_and_rest(const std::string& path, uint8_t& index) {
    std::string rest = path;
    if (rest.size() >= 2 && rest[1] == ':') {
        index = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(rest[0])) - 'A');
        rest = rest.substr(2);
    }
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest = rest.substr(1);
    return rest;
}

}  // namespace

Child::PathArgument Child::path_argument() {
    PathArgument argument;
    argument.path = asciiz(regs_.ds(), regs_.dx());
    quote_bytes(reinterpret_cast<const uint8_t*>(argument.path.data()), argument.path.size(),
                argument.quoted, sizeof argument.quoted);
    return argument;
}

void Child::int21() {
    auto& r = regs_;
    const uint8_t function = r.ah();
    set_carry(false);
    if (dos_break(function)) return;
    if (dos_character(function) || dos_files(function) || dos_memory(function)) return;
    switch (function) {
        case 0x00:
            trace_.line("int21 00");
            exit(0);
            return;
        case 0x4C:
        case 0x31:
            trace_.line("int21 %02x code=%02x", function, r.al());
            exit(r.al());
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
            trace_.line("int21 4d -> 0000");
            r.ax() = 0;  // the child has run no program of its own
            return;
        case 0x51:
        case 0x62:
            trace_.line("int21 %02x -> %04x", function, psp_);
            r.bx() = psp_;
            return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT 21h function %02Xh, which this DOS lacks", function);
    trace_.line("int21 %02x -> unknown", function);
    stop(request_.path + " called " + text);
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
            if (function == 0x01) teletype(r.al());
            return true;
        }
        case 0x02:
            trace_.line("int21 02 char=%02x", r.dl());
            teletype(r.dl());
            return true;
        case 0x06:
            if (r.dl() != 0xFF) {
                trace_.line("int21 06 char=%02x", r.dl());
                teletype(r.dl());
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
                teletype(*p);
            }
            return true;
        }
        case 0x0A: {
            // Buffered input: DS:DX = maximum, count, characters; ends at Enter.
            uint8_t* buffer = at(r.ds(), r.dx(), 2);
            if (!buffer) return true;
            const uint8_t max = buffer[0];
            uint8_t count = 0;
            for (;;) {
                const int c = next_char();
                if (c < 0) return true;
                if (c == 0) {
                    pending_scan_ = 0;  // extended keys are not part of a line
                    continue;
                }
                if (c == 0x0D) break;
                if (c == 0x08) {
                    if (count) {
                        --count;
                        teletype(0x08);
                        teletype(' ');
                        teletype(0x08);
                    }
                    continue;
                }
                if (max == 0 || count + 1 >= max) {
                    machine_.console().beep();
                    continue;
                }
                if (uint8_t* p = at(r.ds(), static_cast<uint16_t>(r.dx() + 2 + count), 1)) {
                    *p = static_cast<uint8_t>(c);
                    ++count;
                    teletype(static_cast<uint8_t>(c));
                }
            }
            if (uint8_t* p = at(r.ds(), static_cast<uint16_t>(r.dx() + 2 + count), 1)) *p = 0x0D;
            buffer[1] = count;
            teletype(0x0D);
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
    }
    return false;
}

// ---- files

bool Child::parse_path(const std::string& path, char& drive, char name[11], Drive*& drive_out) {
    uint8_t index = machine_.config().current_drive;
    const std::string rest = drive_and_rest(path, index);
    if (index >= 26 || rest.find_first_of("\\/") != std::string::npos) return false;
    drive = static_cast<char>('A' + index);
    drive_out = machine_.drive(index);
    return drive_out && host_name_to_fcb_name(rest, name);
}

int Child::free_handle() {
    for (size_t i = 5; i < handles_.size(); ++i)
        if (!handles_[i].used) return static_cast<int>(i);
    return -1;
}

std::vector<uint8_t>& Child::overlay_file(const std::string& key) {
    return overlay_[key];
}

uint32_t Child::file_size(const Handle& h) {
    if (h.overlay) return static_cast<uint32_t>(overlay_[h.key].size());
    if (h.host) {
        const long at = std::ftell(h.host);
        std::fseek(h.host, 0, SEEK_END);
        const long end = std::ftell(h.host);
        std::fseek(h.host, at, SEEK_SET);
        return static_cast<uint32_t>(std::max(0L, end));
    }
    return h.file.size;
}

size_t Child::read_handle(Handle& h, uint8_t* out, size_t count) {
    size_t got = 0;
    if (h.overlay) {
        const std::vector<uint8_t>& bytes = overlay_[h.key];
        if (h.position < bytes.size()) {
            got = std::min<size_t>(count, bytes.size() - h.position);
            std::memcpy(out, bytes.data() + h.position, got);
        }
    } else if (h.host) {
        std::fseek(h.host, h.position, SEEK_SET);
        got = std::fread(out, 1, count, h.host);
    } else if (h.drive_ptr) {
        got = h.position < h.file.size
                  ? h.drive_ptr->read(h.file, h.position, out,
                                      std::min<size_t>(count, h.file.size - h.position))
                  : 0;
    }
    h.position += static_cast<uint32_t>(got);
    return got;
}

bool Child::open_for_write(Handle& h, bool truncate) {
    if (h.overlay || h.host) {
        if (truncate && h.overlay) overlay_[h.key].clear();
        return true;
    }
    const std::string dir = h.drive_ptr ? h.drive_ptr->host_directory() : "";
    if (runner_.settings_.writable && !dir.empty()) {
        const std::string name = host_name(h.key.c_str() + 2);
        // The drive's own spelling of an existing file, else upper case.
        std::string path = dir + "/" + name;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            std::string n = entry.path().filename().string();
            std::string upper = n;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (upper == name) path = entry.path().string();
        }
        if (!truncate && h.drive_ptr && h.file.id) h.drive_ptr->close(h.file);
        h.host = std::fopen(path.c_str(), truncate ? "w+b" : "r+b");
        if (!h.host) h.host = std::fopen(path.c_str(), "w+b");
        return h.host != nullptr;
    }
    // The overlay starts as a copy of the drive's file.
    std::vector<uint8_t>& bytes = overlay_file(h.key);
    if (!truncate && h.drive_ptr && h.file.size) {
        bytes.resize(h.file.size);
        bytes.resize(h.drive_ptr->read(h.file, 0, bytes.data(), bytes.size()));
    } else if (truncate) {
        bytes.clear();
    }
    if (h.drive_ptr && !truncate) h.drive_ptr->close(h.file);
    h.overlay = true;
    return true;
}

bool Child::write_handle(Handle& h, const uint8_t* data, size_t count) {
    if (h.device) {
        for (size_t i = 0; i < count; ++i) teletype(data[i]);
        return true;
    }
    if (!h.overlay && !h.host && !open_for_write(h, false)) return false;
    if (h.overlay) {
        std::vector<uint8_t>& bytes = overlay_[h.key];
        if (bytes.size() < h.position + count) bytes.resize(h.position + count);
        if (count) std::memcpy(bytes.data() + h.position, data, count);
    } else {
        std::fseek(h.host, h.position, SEEK_SET);
        if (std::fwrite(data, 1, count, h.host) != count) return false;
        std::fflush(h.host);
    }
    h.position += static_cast<uint32_t>(count);
    return true;
}

bool Child::dos_files(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x0F:
        case 0x10:
        case 0x14: {
            uint8_t* fcb = at(r.ds(), r.dx(), fcb::SIZE);
            if (!fcb) {
                r.al() = 0xFF;
                return true;
            }
            if (function == 0x0F) {
                r.al() = machine_.dos_open_file(fcb);
            } else if (function == 0x10) {
                r.al() = machine_.dos_close_file(fcb);
            } else {
                // The record must fit in the address space.
                const uint32_t size =
                    get16(fcb + fcb::RECORD_SIZE) ? get16(fcb + fcb::RECORD_SIZE) : 128;
                if (transfer_area_ + size > MEMORY_BYTES) {
                    r.al() = READ_DTA_TOO_SMALL;
                } else {
                    machine_.restore_transfer_area(memory_ + transfer_area_);
                    r.al() = machine_.dos_sequential_read(fcb);
                }
            }
            return true;
        }
        case 0x1A:
            transfer_area_ = linear(r.ds(), r.dx());
            machine_.dos_set_transfer_area(memory_ + transfer_area_);
            return true;
        case 0x2F:
            trace_.line("int21 2f");
            r.es() = static_cast<uint16_t>(transfer_area_ >> 4);
            r.bx() = static_cast<uint16_t>(transfer_area_ & 15);
            return true;
        case 0x19:
            r.al() = machine_.dos_current_drive();
            return true;
        case 0x3C:
        case 0x3D: {
            const PathArgument argument = path_argument();
            const std::string& path = argument.path;
            const char* quoted = argument.quoted;
            char letter = 'C';
            char name[11];
            Drive* drive = nullptr;
            uint16_t error = 0;
            int slot = -1;
            if (!parse_path(path, letter, name, drive)) {
                error = path.find_first_of("\\/") != std::string::npos ? ERROR_PATH_NOT_FOUND
                                                                       : DOS_ERROR_FILE_NOT_FOUND;
            } else if ((slot = free_handle()) < 0) {
                error = ERROR_TOO_MANY_OPEN;
            } else {
                Handle h;
                h.used = true;
                h.drive = letter;
                h.drive_ptr = drive;
                h.key = overlay_key(letter, name);
                const bool in_overlay = overlay_.count(h.key) != 0;
                if (function == 0x3C) {
                    if (!open_for_write(h, true)) error = ERROR_ACCESS_DENIED;
                } else if (in_overlay) {
                    h.overlay = true;
                } else if (!drive->open(name, h.file)) {
                    error = DOS_ERROR_FILE_NOT_FOUND;
                } else if ((r.al() & 3) != 0 && !open_for_write(h, false)) {
                    error = ERROR_ACCESS_DENIED;
                }
                if (!error) handles_[static_cast<size_t>(slot)] = h;
            }
            if (error) {
                trace_.line("int21 %02x path=\"%s\" -> error=%u", function, quoted, error);
                fail(error);
            } else {
                trace_.line("int21 %02x path=\"%s\" -> handle=%d", function, quoted, slot);
                r.ax() = static_cast<uint16_t>(slot);
            }
            return true;
        }
        case 0x3E:
        case 0x3F:
        case 0x40:
        case 0x42: {
            const uint16_t number = r.bx();
            if (number >= handles_.size() || !handles_[number].used) {
                trace_.line("int21 %02x handle=%u -> error=%u", function, number, ERROR_BAD_HANDLE);
                fail(ERROR_BAD_HANDLE);
                return true;
            }
            Handle& h = handles_[number];
            if (function == 0x3E) {
                trace_.line("int21 3e handle=%u", number);
                if (number >= 5) {
                    if (h.host)
                        std::fclose(h.host);
                    else if (h.drive_ptr && !h.overlay)
                        h.drive_ptr->close(h.file);
                    h = Handle{};
                }
                return true;
            }
            if (function == 0x42) {
                const int64_t offset =
                    static_cast<int32_t>((static_cast<uint32_t>(r.cx()) << 16) | r.dx());
                int64_t base = r.al() == 0 ? 0 : r.al() == 1 ? h.position : file_size(h);
                const int64_t to = base + offset;
                if (r.al() > 2 || to < 0) {
                    trace_.line("int21 42 handle=%u -> error=1", number);
                    fail(1);
                    return true;
                }
                h.position = static_cast<uint32_t>(to);
                r.dx() = static_cast<uint16_t>(h.position >> 16);
                r.ax() = static_cast<uint16_t>(h.position);
                trace_.line("int21 42 handle=%u -> %u", number, h.position);
                return true;
            }
            uint8_t* buffer = at(r.ds(), r.dx(), r.cx());
            if (!buffer) {
                fail(ERROR_ACCESS_DENIED);
                return true;
            }
            if (function == 0x3F) {
                size_t got = 0;
                if (h.device) {
                    // Standard input: one line from the keyboard.
                    while (got < r.cx()) {
                        const KeyPress key = wait_key();
                        if (end_ != End::None) return true;
                        if (key.ascii == 0) continue;
                        buffer[got++] = key.ascii;
                        teletype(key.ascii);
                        if (key.ascii == 0x0D) {
                            if (got < r.cx()) buffer[got++] = 0x0A;
                            teletype(0x0A);
                            break;
                        }
                    }
                } else {
                    got = read_handle(h, buffer, r.cx());
                }
                trace_.line("int21 3f handle=%u count=%u -> %zu", number, r.cx(), got);
                r.ax() = static_cast<uint16_t>(got);
                return true;
            }
            trace_.line("int21 40 handle=%u count=%u", number, r.cx());
            if (!h.device && r.cx() == 0) {
                // Zero bytes: the file ends here.
                if (!h.overlay && !h.host) open_for_write(h, false);
                if (h.overlay) overlay_[h.key].resize(h.position);
                r.ax() = 0;
                return true;
            }
            if (!write_handle(h, buffer, r.cx())) {
                fail(ERROR_ACCESS_DENIED);
            } else {
                r.ax() = r.cx();
            }
            return true;
        }
        case 0x43: {
            const PathArgument argument = path_argument();
            const std::string& path = argument.path;
            const char* quoted = argument.quoted;
            char letter = 'C';
            char name[11];
            Drive* drive = nullptr;
            DriveFile file{};
            bool found = false;
            if (parse_path(path, letter, name, drive)) {
                const std::string key = overlay_key(letter, name);
                found = overlay_.count(key) != 0;
                if (!found && drive->open(name, file)) {
                    found = true;
                    drive->close(file);
                }
            }
            if (!found) {
                trace_.line("int21 43 path=\"%s\" -> error=2", quoted);
                fail(DOS_ERROR_FILE_NOT_FOUND);
            } else if (r.al() == 0) {
                trace_.line("int21 43 path=\"%s\" -> 20", quoted);
                r.cx() = 0x20;
            } else {
                trace_.line("int21 43 path=\"%s\" set=%02x", quoted, r.cl());
            }
            return true;
        }
        case 0x4E: {
            const PathArgument argument = path_argument();
            const std::string& path = argument.path;
            const char* quoted = argument.quoted;
            const uint16_t error = find_files(path, r.cx());
            if (error) {
                trace_.line("int21 4e path=\"%s\" -> error=%u", quoted, error);
                fail(error);
            } else {
                trace_.line("int21 4e path=\"%s\" -> \"%s\"", quoted,
                            found_[next_found_].name.c_str());
                put_found();
            }
            return true;
        }
        case 0x4F:
            if (next_found_ >= found_.size()) {
                trace_.line("int21 4f -> error=%u", ERROR_NO_MORE_FILES);
                fail(ERROR_NO_MORE_FILES);
            } else {
                trace_.line("int21 4f -> \"%s\"", found_[next_found_].name.c_str());
                put_found();
            }
            return true;
    }
    return false;
}

// ---- finding files (4Eh, 4Fh): the root directory of a drive and the
// run's overlay, names matched with ? and *

uint16_t Child::find_files(const std::string& path, uint16_t attributes) {
    found_.clear();
    next_found_ = 0;
    uint8_t index = machine_.config().current_drive;
    const std::string rest = drive_and_rest(path, index);
    Drive* drive = index < 26 ? machine_.drive(index) : nullptr;
    if (!drive || rest.find_first_of("\\/") != std::string::npos) return ERROR_PATH_NOT_FOUND;
    // The pattern in FCB form: '*' fills its part with '?'.
    char pattern[11];
    std::memset(pattern, ' ', sizeof pattern);
    const size_t dot = rest.find('.');
    const std::string parts[2] = {rest.substr(0, dot),
                                  dot == std::string::npos ? "" : rest.substr(dot + 1)};
    for (int part = 0; part < 2; ++part) {
        const size_t start = part ? 8 : 0, length = part ? 3 : 8;
        for (size_t i = 0; i < parts[part].size() && i < length; ++i) {
            const char c = parts[part][i];
            if (c == '*') {
                std::memset(pattern + start + i, '?', length - i);
                break;
            }
            pattern[start + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    auto matches = [&](const char name[11]) {
        for (int i = 0; i < 11; ++i)
            if (pattern[i] != '?' && pattern[i] != name[i]) return false;
        return true;
    };
    const char letter = static_cast<char>('A' + index);
    std::vector<DriveEntry> entries;
    drive->list("", entries);
    for (const DriveEntry& e : entries) {
        char name[11];
        if (!e.has_fcb_name || !host_name_to_fcb_name(e.name, name) || !matches(name)) continue;
        // Hidden, system and directory entries only when asked for; the
        // volume label only on its own.
        const uint8_t special = e.attributes & (attribute::HIDDEN | attribute::SYSTEM |
                                                attribute::DIRECTORY | attribute::VOLUME_LABEL);
        if ((special & ~attributes) != 0) continue;
        if (overlay_.count(overlay_key(letter, name))) continue;
        found_.push_back({host_name(name), e.size, e.date, e.time, e.attributes});
    }
    for (const auto& [key, bytes] : overlay_) {
        if (key[0] != letter || !matches(key.c_str() + 2)) continue;
        found_.push_back({host_name(key.c_str() + 2), static_cast<uint32_t>(bytes.size()), 0, 0,
                          attribute::ARCHIVE});
    }
    return found_.empty() ? ERROR_NO_MORE_FILES : 0;
}

void Child::put_found() {
    const Found& f = found_[next_found_++];
    if (transfer_area_ + 43 > MEMORY_BYTES) return;
    uint8_t* dta = memory_ + transfer_area_;
    std::memset(dta, 0, 43);
    dta[21] = f.attributes;
    put16(dta + 22, f.time);
    put16(dta + 24, f.date);
    put32(dta + 26, f.size);
    std::memcpy(dta + 30, f.name.data(), std::min<size_t>(f.name.size(), 12));
}

// ---- memory blocks

bool Child::dos_memory(uint8_t function) {
    auto& r = regs_;
    // The gap after block i (or from the start of the free memory) up to the next.
    auto largest_free = [&]() {
        uint16_t largest = 0;
        for (size_t i = 0; i < blocks_.size(); ++i) {
            const uint32_t end = static_cast<uint32_t>(blocks_[i].segment) + blocks_[i].paragraphs;
            const uint32_t next = i + 1 < blocks_.size() ? blocks_[i + 1].segment : top_;
            if (next > end)
                largest = std::max<uint16_t>(largest, static_cast<uint16_t>(next - end));
        }
        return largest;
    };
    switch (function) {
        case 0x48: {
            const uint16_t wanted = r.bx();
            for (size_t i = 0; i < blocks_.size(); ++i) {
                const uint32_t end =
                    static_cast<uint32_t>(blocks_[i].segment) + blocks_[i].paragraphs;
                const uint32_t next = i + 1 < blocks_.size() ? blocks_[i + 1].segment : top_;
                if (next >= end && next - end >= wanted) {
                    blocks_.insert(blocks_.begin() + static_cast<long>(i) + 1,
                                   Block{static_cast<uint16_t>(end), wanted});
                    r.ax() = static_cast<uint16_t>(end);
                    trace_.line("int21 48 size=%x -> %04x", wanted, r.ax());
                    return true;
                }
            }
            r.bx() = largest_free();
            trace_.line("int21 48 size=%x -> fail max=%x", wanted, r.bx());
            fail(DOS_ERROR_NOT_ENOUGH_MEMORY);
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
                trace_.line("int21 49 segment=%04x -> ok", segment);
                if (it != blocks_.begin()) blocks_.erase(it);  // the PSP's block stays
                return true;
            }
            const uint32_t next = it + 1 != blocks_.end() ? (it + 1)->segment : top_;
            const uint32_t room = next - segment;
            if (r.bx() > room) {
                trace_.line("int21 4a size=%x -> fail max=%x", r.bx(), room);
                r.bx() = static_cast<uint16_t>(room);
                fail(DOS_ERROR_NOT_ENOUGH_MEMORY);
                return true;
            }
            it->paragraphs = r.bx();
            if (segment == psp_) put16(memory_ + linear(psp_, 2), segment + r.bx());
            trace_.line("int21 4a size=%x -> ok", r.bx());
            return true;
        }
        case 0x4B:
            trace_.line("int21 4b -> unknown");
            stop(request_.path +
                 " tried to start a program of its own, which this DOS does not do for a demo");
            return true;
    }
    return false;
}

}  // namespace pc
