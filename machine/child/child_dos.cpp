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
#include <sys/statvfs.h>
#include <unistd.h>

#include "machine/bytes.h"
#include "machine/child/child.h"
#include "machine/child/dos_services.h"
#include "machine/child/host_files.h"

namespace pc {

namespace {
constexpr uint16_t ERROR_INVALID_FUNCTION = 1;
// The date of runs whose time follows the instructions, packed: Monday
// 1 October 1984 (2Ah).
constexpr uint16_t RUN_DATE = ((1984 - 1980) << 9) | (10 << 5) | 1;
constexpr uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint16_t ERROR_TOO_MANY_OPEN = 4;
constexpr uint16_t ERROR_ACCESS_DENIED = 5;
constexpr uint16_t ERROR_BAD_HANDLE = 6;
constexpr uint16_t ERROR_BAD_BLOCK = 9;
constexpr uint16_t ERROR_INVALID_ACCESS = 12;
constexpr uint16_t ERROR_INVALID_DRIVE = 15;
constexpr uint16_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint16_t ERROR_NO_MORE_FILES = 18;

// A file of a folder drive by its DOS name, found whatever its case.
std::string host_file_path(const std::string& dir, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string upper = entry.path().filename().string();
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == name) return entry.path().string();
    }
    return "";
}
bool remove_host_file(const std::string& dir, const std::string& name) {
    const std::string path = host_file_path(dir, name);
    std::error_code ec;
    return !path.empty() && std::filesystem::remove(path, ec);
}
bool rename_host_file(const std::string& dir, const std::string& from, const std::string& to) {
    const std::string path = host_file_path(dir, from);
    std::error_code ec;
    if (path.empty()) return false;
    std::filesystem::rename(path, dir + "/" + to, ec);
    return !ec;
}

// "NAME.EXT" of an FCB name: one spelling for every service here.
std::string host_name(const char name[11]) {
    return fcb_name_to_host_name(name);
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

// Where a path's folder ends: its last separator, npos for none.
size_t path_split(const std::string& path) {
    return path.find_last_of("\\/");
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
    if (dos_character(function) || dos_files(function) || dos_fcb(function) ||
        dos_handles(function) ||
        dos_memory(function) || dos_system(function))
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
    // Numbers DOS 2.x does not have: AL = 0, as it answers them.
    if (function > 0x57 || function == 0x18 || function == 0x1D || function == 0x1E ||
        function == 0x20) {
        trace_.line("int21 %02x -> none", function);
        r.al() = 0;
        return;
    }
    char text[80];
    std::snprintf(text, sizeof text, "INT 21h function %02Xh, which this DOS lacks", function);
    trace_.line("int21 %02x -> unknown", function);
    stop(request_.path + " called " + text);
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

bool Child::read_line(uint8_t max, std::string& line) {
    dos::LineEditor editor(max);
    for (;;) {
        if (pending_scan_) pending_scan_ = 0;
        const KeyPress key = wait_key();
        if (end_ != End::None) return false;
        if (key.ascii == 0) continue;  // extended keys are not part of a line
        std::string echo;
        const bool done = editor.key(key.ascii, echo);
        for (const char c : echo) console_out(static_cast<uint8_t>(c));
        if (done) break;
    }
    line = editor.line();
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
            uint8_t* buffer = at(r.ds(), r.dx(), 2);
            if (!buffer) return true;
            std::string line;
            if (!read_line(buffer[0], line)) return true;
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

// ---- files

bool Child::parse_path(const std::string& path, char& drive, char name[11], Drive*& drive_out) {
    uint8_t index = machine_.config().current_drive;
    const std::string rest = drive_and_rest(path, index);
    if (index >= 26 || rest.find_first_of("\\/") != std::string::npos) return false;
    drive = static_cast<char>('A' + index);
    drive_out = machine_.drive(index);
    return drive_out && host_name_to_fcb_name(rest, name);
}

Child::Handle::~Handle() {
    if (host) {
        std::fclose(host);
    } else if (drive_ptr && !overlay && file.id) {
        drive_ptr->close(file);
    }
}

int Child::free_handle() {
    for (size_t i = 0; i < handles_.size(); ++i)
        if (!handles_[i]) return static_cast<int>(i);
    return -1;
}

Child::Handle* Child::handle(uint16_t number) {
    return number < handles_.size() ? handles_[number].get() : nullptr;
}

void Child::close_handle(uint16_t number) {
    if (number < handles_.size()) handles_[number].reset();
}

OverlayDrive& Child::overlay_of(char letter) {
    const auto index = static_cast<size_t>(std::clamp(letter - 'A', 0, 25));
    if (!overlays_[index])
        overlays_[index] = std::make_unique<OverlayDrive>(
            machine_.drive(static_cast<uint8_t>(index)), &overlay_budget_);
    return *overlays_[index];
}

OverlayFile& Child::overlay_file(const std::string& key) {
    return overlay_of(key[0]).write(key.c_str() + 2, true);
}

bool Child::in_overlay(const std::string& key) {
    return overlay_of(key[0]).written(key.c_str() + 2) != nullptr;
}

uint32_t Child::file_size(const Handle& h) {
    if (h.device != Device::None) return 0;
    if (h.overlay) return static_cast<uint32_t>(overlay_file(h.key).size());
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
        got = overlay_file(h.key).read(h.position, out, count);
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
        if (truncate && h.overlay) overlay_file(h.key).clear();
        return true;
    }
    const std::string dir = h.drive_ptr ? h.drive_ptr->host_directory() : "";
    if (runner_.settings_.writable && !dir.empty()) {
        // Never through a link, never a FIFO or a device (host_files.h).
        if (h.drive_ptr && h.file.id) h.drive_ptr->close(h.file);
        h.file = DriveFile{};
        h.host = host_files::open_for_writing(dir, host_name(h.key.c_str() + 2), truncate);
        return h.host != nullptr;
    }
    // The overlay starts as the drive's file (read from there until the
    // run changes a page of it), or empty.
    if (h.drive_ptr && h.file.id) h.drive_ptr->close(h.file);
    overlay_of(h.key[0]).write(h.key.c_str() + 2, !truncate);
    h.file = DriveFile{};
    h.overlay = true;
    return true;
}

bool Child::write_handle(Handle& h, const uint8_t* data, size_t count, size_t* written) {
    size_t done = 0;
    if (written) *written = 0;
    if (h.device != Device::None) {
        if (h.device == Device::Con)
            for (size_t i = 0; i < count; ++i) console_out(data[i]);
        if (written) *written = count;
        return true;
    }
    if (!h.overlay && !h.host && !open_for_write(h, false)) return false;
    h.written = true;
    if (h.overlay) {
        // Short past the overlay's budget: the disk is full.
        done = overlay_file(h.key).write(h.position, data, count);
    } else {
        std::fseek(h.host, h.position, SEEK_SET);
        done = std::fwrite(data, 1, count, h.host);
        if (std::fflush(h.host) != 0) done = 0;
    }
    h.position += static_cast<uint32_t>(done);
    if (written) *written = done;
    return done == count;
}

bool Child::dos_files(uint8_t function) {
    auto& r = regs_;
    switch (function) {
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
    }
    return false;
}

namespace {
// The device a path names, whatever its drive, folder or extension.
int device_of(const std::string& path) {
    size_t start = path.find_last_of("\\/:");
    start = start == std::string::npos ? 0 : start + 1;
    std::string base = path.substr(start, path.find('.', start) - start);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const names[] = {"CON", "NUL", "AUX", "PRN", "CLOCK$", "COM1", "LPT1"};
    static const int devices[] = {1, 2, 3, 4, 5, 3, 4};
    for (size_t i = 0; i < std::size(names); ++i)
        if (base == names[i]) return devices[i];
    return 0;
}
}  // namespace

uint16_t Child::open_file(const std::string& path, bool create, uint8_t mode, HandleRef& out) {
    auto h = std::make_shared<Handle>();
    h->mode = mode;
    if (const int device = device_of(path)) {
        h->device = static_cast<Device>(device);
        out = h;
        return 0;
    }
    char letter = 'C';
    char name[11];
    Drive* drive = nullptr;
    uint8_t index = machine_.config().current_drive;
    const std::string rest = drive_and_rest(path, index);
    if (rest.find_first_of("\\/") != std::string::npos) {
        // A file in a folder of the drive: read as it is there; the run's
        // own files are in the root.
        Drive* folder_drive = index < 26 ? machine_.drive(index) : nullptr;
        if (!folder_drive) return ERROR_PATH_NOT_FOUND;
        const size_t slash = path_split(rest);
        std::vector<DriveEntry> entries;
        if (!folder_drive->list(rest.substr(0, slash), entries)) return ERROR_PATH_NOT_FOUND;
        if (create || mode != 0) return ERROR_ACCESS_DENIED;
        h->drive = static_cast<char>('A' + index);
        h->drive_ptr = folder_drive;
        if (!folder_drive->open_path(rest, h->file)) return DOS_ERROR_FILE_NOT_FOUND;
        out = h;
        return 0;
    }
    if (!parse_path(path, letter, name, drive)) return DOS_ERROR_FILE_NOT_FOUND;
    h->drive = letter;
    h->drive_ptr = drive;
    h->key = overlay_key(letter, name);
    if (create) {
        if (!open_for_write(*h, true)) return ERROR_ACCESS_DENIED;
    } else if (in_overlay(h->key)) {
        h->overlay = true;
    } else if (!drive->open(name, h->file)) {
        return DOS_ERROR_FILE_NOT_FOUND;
    }
    out = h;
    return 0;
}

// Deleting and renaming change only files of the run's own: the overlay,
// or the folder with --demo-writable.
uint16_t Child::remove_file(const std::string& path) {
    char letter = 'C';
    char name[11];
    Drive* drive = nullptr;
    if (device_of(path) || !parse_path(path, letter, name, drive)) return DOS_ERROR_FILE_NOT_FOUND;
    if (overlay_of(letter).remove(name)) return 0;
    DriveFile file{};
    if (!drive->open(name, file)) return DOS_ERROR_FILE_NOT_FOUND;
    drive->close(file);
    const std::string dir = drive->host_directory();
    if (!runner_.settings_.writable || dir.empty() || !remove_host_file(dir, host_name(name)))
        return ERROR_ACCESS_DENIED;
    return 0;
}

uint16_t Child::rename_file(const std::string& from, const std::string& to) {
    char letter = 'C', new_letter = 'C';
    char name[11], new_name[11];
    Drive* drive = nullptr;
    Drive* new_drive = nullptr;
    if (device_of(from) || !parse_path(from, letter, name, drive)) return DOS_ERROR_FILE_NOT_FOUND;
    if (device_of(to) || !parse_path(to, new_letter, new_name, new_drive))
        return ERROR_PATH_NOT_FOUND;
    if (new_letter != letter) return ERROR_NOT_SAME_DEVICE;
    OverlayDrive& overlay = overlay_of(letter);
    if (!overlay.exists(name)) return DOS_ERROR_FILE_NOT_FOUND;
    if (overlay.exists(new_name)) return ERROR_ACCESS_DENIED;
    if (overlay.written(name)) return overlay.rename(name, new_name) ? 0 : ERROR_ACCESS_DENIED;
    const std::string dir = drive->host_directory();
    if (!runner_.settings_.writable || dir.empty() ||
        !rename_host_file(dir, host_name(name), host_name(new_name)))
        return ERROR_ACCESS_DENIED;
    return 0;
}

bool Child::dos_handles(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x3C:
        case 0x3D: {
            const PathArgument argument = path_argument();
            HandleRef h;
            int slot = free_handle();
            uint16_t error = ERROR_TOO_MANY_OPEN;
            if (slot >= 0) {
                error = function == 0x3D && (r.al() & 3) == 3
                            ? ERROR_INVALID_ACCESS
                            : open_file(argument.path, function == 0x3C,
                                        function == 0x3C ? 2 : static_cast<uint8_t>(r.al() & 3), h);
            }
            if (error) {
                trace_.line("int21 %02x path=\"%s\" -> error=%u", function, argument.quoted, error);
                fail(error);
            } else {
                handles_[static_cast<size_t>(slot)] = h;
                trace_.line("int21 %02x path=\"%s\" -> handle=%d", function, argument.quoted, slot);
                r.ax() = static_cast<uint16_t>(slot);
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
        case 0x57: {
            const uint16_t number = r.bx();
            Handle* found = handle(number);
            if (!found && !(function == 0x44 && r.al() > 7)) {
                trace_.line("int21 %02x handle=%u -> error=%u", function, number, ERROR_BAD_HANDLE);
                fail(ERROR_BAD_HANDLE);
                return true;
            }
            if (function == 0x44) {
                dos_ioctl(found);
                return true;
            }
            Handle& h = *found;
            if (function == 0x3E) {
                trace_.line("int21 3e handle=%u", number);
                close_handle(number);
                return true;
            }
            if (function == 0x45 || function == 0x46) {
                const int slot = function == 0x45 ? free_handle() : r.cx();
                if (slot < 0 || static_cast<size_t>(slot) >= handles_.size()) {
                    const uint16_t error = slot < 0 ? ERROR_TOO_MANY_OPEN : ERROR_BAD_HANDLE;
                    trace_.line("int21 %02x handle=%u -> error=%u", function, number, error);
                    fail(error);
                    return true;
                }
                if (static_cast<size_t>(slot) != number) handles_[static_cast<size_t>(slot)] = handles_[number];
                trace_.line("int21 %02x handle=%u -> %d", function, number, slot);
                if (function == 0x45) r.ax() = static_cast<uint16_t>(slot);
                return true;
            }
            if (function == 0x57) {
                if (r.al() > 1) {
                    fail(ERROR_INVALID_FUNCTION);
                } else if (r.al() == 0) {
                    // The run's files carry the stamp they were given, else
                    // the run's date; the drive's files their own.
                    uint16_t date = h.file.date, time = h.file.time;
                    if (h.overlay) {
                        overlay_of(h.key[0]).stamp(h.key.c_str() + 2, date, time);
                    } else if (h.host || h.device != Device::None) {
                        date = RUN_DATE;
                        time = 0;
                    }
                    r.dx() = date;
                    r.cx() = time;
                    trace_.line("int21 57 handle=%u -> %04x %04x", number, r.dx(), r.cx());
                } else {
                    // A new stamp: kept with the run's copy of the file.
                    if (h.device == Device::None && !h.host) {
                        if (!h.overlay) open_for_write(h, false);
                        overlay_of(h.key[0]).set_stamp(h.key.c_str() + 2, r.dx(), r.cx());
                    }
                    trace_.line("int21 57 handle=%u set=%04x %04x", number, r.dx(), r.cx());
                }
                return true;
            }
            if (function == 0x42) {
                int64_t to = 0;
                if (dos::seek(h.position, file_size(h), r.al(), r.cx(), r.dx(), to)) {
                    trace_.line("int21 42 handle=%u -> error=1", number);
                    fail(ERROR_INVALID_FUNCTION);
                    return true;
                }
                // A position before the start is taken, as DOS takes it; reads
                // and writes there fail.
                h.position = h.device != Device::None ? 0 : static_cast<uint32_t>(to);
                h.before_start = h.device == Device::None && to < 0;
                r.dx() = static_cast<uint16_t>(h.position >> 16);
                r.ax() = static_cast<uint16_t>(h.position);
                trace_.line("int21 42 handle=%u -> %u", number, h.position);
                return true;
            }
            uint8_t* buffer = at(r.ds(), r.dx(), r.cx());
            if (!buffer || h.before_start) {
                trace_.line("int21 %02x handle=%u -> error=5", function, number);
                fail(ERROR_ACCESS_DENIED);
                return true;
            }
            if (function == 0x3F) {
                size_t got = 0;
                if (h.mode == 1) {
                    fail(ERROR_ACCESS_DENIED);
                    return true;
                }
                if (h.device == Device::Con) {
                    got = read_console(buffer, r.cx(), h.raw);
                    if (end_ != End::None) return true;
                } else if (h.device == Device::None) {
                    got = read_handle(h, buffer, r.cx());
                }
                trace_.line("int21 3f handle=%u count=%u -> %zu", number, r.cx(), got);
                r.ax() = static_cast<uint16_t>(got);
                return true;
            }
            trace_.line("int21 40 handle=%u count=%u", number, r.cx());
            if (h.mode == 0) {
                fail(ERROR_ACCESS_DENIED);
                return true;
            }
            if (h.device == Device::None && r.cx() == 0) {
                // Zero bytes: the file ends here.
                if (!h.overlay && !h.host) open_for_write(h, false);
                h.written = true;
                if (h.overlay) overlay_file(h.key).resize(h.position);
                if (h.host) {
                    std::fflush(h.host);
                    if (ftruncate(fileno(h.host), h.position) != 0) {
                        fail(ERROR_ACCESS_DENIED);
                        return true;
                    }
                }
                r.ax() = 0;
                return true;
            }
            // Fewer bytes than CX, without an error, when the disk is full,
            // as DOS answers; access denied when the file cannot be written.
            size_t written = 0;
            if (!write_handle(h, buffer, r.cx(), &written) && !h.overlay && !h.host) {
                fail(ERROR_ACCESS_DENIED);
            } else {
                r.ax() = static_cast<uint16_t>(written);
            }
            return true;
        }
        case 0x41:
        case 0x56: {
            const PathArgument argument = path_argument();
            const uint16_t error = function == 0x41
                                       ? remove_file(argument.path)
                                       : rename_file(argument.path, asciiz(r.es(), r.di()));
            trace_.line("int21 %02x path=\"%s\" -> error=%u", function, argument.quoted, error);
            if (error) fail(error);
            return true;
        }
        case 0x43: {
            const PathArgument argument = path_argument();
            HandleRef h;
            if (open_file(argument.path, false, 0, h)) {
                trace_.line("int21 43 path=\"%s\" -> error=2", argument.quoted);
                fail(DOS_ERROR_FILE_NOT_FOUND);
            } else if (r.al() == 0) {
                trace_.line("int21 43 path=\"%s\" -> 20", argument.quoted);
                r.cx() = 0x20;
            } else {
                trace_.line("int21 43 path=\"%s\" set=%02x", argument.quoted, r.cl());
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

void Child::dos_ioctl(Handle* h) {
    auto& r = regs_;
    const uint8_t sub = r.al();
    auto info = [&]() -> uint16_t {
        switch (h->device) {
            case Device::Con:
                // A device, not at end of input, console input and output.
                return static_cast<uint16_t>(0x80D3 | (h->raw ? 0x20 : 0));
            case Device::Nul:
                return static_cast<uint16_t>(0x8084 | (h->raw ? 0x20 : 0));
            case Device::Clock:
                return static_cast<uint16_t>(0x8088 | (h->raw ? 0x20 : 0));
            case Device::Aux:
            case Device::Prn:
                return static_cast<uint16_t>(0x80C0 | (h->raw ? 0x20 : 0));
            case Device::None:
                break;
        }
        // A file: its drive, and bit 6 while it has not been written.
        return static_cast<uint16_t>((h->drive - 'A') | (h->written ? 0 : 0x40));
    };
    switch (sub) {
        case 0x00:
            r.dx() = info();
            r.ax() = r.dx();
            trace_.line("int21 44 00 handle=%u -> %04x", r.bx(), r.dx());
            return;
        case 0x01:
            if (h->device == Device::None || r.dh() != 0) {
                trace_.line("int21 44 01 handle=%u -> error=1", r.bx());
                fail(ERROR_INVALID_FUNCTION);
                return;
            }
            h->raw = (r.dl() & 0x20) != 0;
            trace_.line("int21 44 01 handle=%u set=%02x", r.bx(), r.dl());
            return;
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
            // No device here takes control strings.
            trace_.line("int21 44 %02x -> error=1", sub);
            fail(ERROR_INVALID_FUNCTION);
            return;
        case 0x06: {
            bool ready = true;
            if (h->device == Device::Con) {
                KeyPress key;
                ready = !console_line_.empty() || pending_scan_ || poll_key(key);
            } else if (h->device == Device::None) {
                ready = h->position < file_size(*h);
            } else if (h->device == Device::Nul) {
                ready = false;
            }
            r.al() = ready ? 0xFF : 0x00;
            trace_.line("int21 44 06 handle=%u -> %02x", r.bx(), r.al());
            return;
        }
        case 0x07:
            r.al() = 0xFF;
            trace_.line("int21 44 07 handle=%u -> ff", r.bx());
            return;
    }
    trace_.line("int21 44 %02x -> error=1", sub);
    fail(ERROR_INVALID_FUNCTION);
}

// ---- finding files (4Eh, 4Fh): the root directory of a drive and the
// run's overlay, names matched with ? and *

uint16_t Child::find_files(const std::string& path, uint16_t attributes) {
    found_.clear();
    next_found_ = 0;
    uint8_t index = machine_.config().current_drive;
    const std::string rest = drive_and_rest(path, index);
    Drive* drive = index < 26 ? machine_.drive(index) : nullptr;
    if (!drive) return ERROR_PATH_NOT_FOUND;
    // A folder of the drive, then the pattern; the run's own files are
    // in the root.
    const size_t slash = path_split(rest);
    const std::string folder = slash == std::string::npos ? "" : rest.substr(0, slash);
    const std::string name_pattern = slash == std::string::npos ? rest : rest.substr(slash + 1);
    // The root with the run's own files.
    Drive* lister = folder.empty() ? &overlay_of(static_cast<char>('A' + index)) : drive;
    std::vector<DriveEntry> entries;
    if (!lister->list(folder, entries)) return ERROR_PATH_NOT_FOUND;
    return find_in(entries, name_pattern, attributes);
}

uint16_t Child::find_in(const std::vector<DriveEntry>& entries, const std::string& rest,
                        uint16_t attributes) {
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
    for (const DriveEntry& e : entries) {
        char name[11];
        if (!e.has_fcb_name || !host_name_to_fcb_name(e.name, name) || !matches(name)) continue;
        // Hidden, system and directory entries only when asked for; the
        // volume label only on its own.
        const uint8_t special = e.attributes & (attribute::HIDDEN | attribute::SYSTEM |
                                                attribute::DIRECTORY | attribute::VOLUME_LABEL);
        if ((special & ~attributes) != 0) continue;
        found_.push_back({host_name(name), e.size, e.date, e.time, e.attributes});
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

// In DOS's own tables: the list of lists (52h) with the first memory
// block's segment before it, and the InDOS flag (34h).
constexpr uint16_t LIST_OF_LISTS = 0x0010;
constexpr uint16_t INDOS_FLAG = 0x0040;
constexpr uint16_t MEDIA_BYTE = 0x0050;

bool Child::dos_system(uint8_t function) {
    auto& r = regs_;
    auto drive_index = [&](uint8_t number) {  // 0 the current drive, 1 A, ...
        return number == 0 ? machine_.config().current_drive : static_cast<uint8_t>(number - 1);
    };
    switch (function) {
        case 0x0D:
            trace_.line("int21 0d");
            return true;
        case 0x0E: {
            // AL = the number of drive letters; the child stays on the
            // reader's current drive.
            r.al() = 5;
            for (uint8_t i = 5; i < 26; ++i)
                if (machine_.drive(i)) r.al() = static_cast<uint8_t>(i + 1);
            trace_.line("int21 0e drive=%02x -> %02x", r.dl(), r.al());
            return true;
        }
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
                fail(ERROR_INVALID_FUNCTION);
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
        case 0x39:
        case 0x3A:
        case 0x3B: {
            // Only the root folder exists for the child: changing to it
            // works, making or removing folders is refused.
            const PathArgument argument = path_argument();
            uint8_t index = machine_.config().current_drive;
            const std::string rest = drive_and_rest(argument.path, index);
            const bool root = rest.empty() || rest == ".";
            uint16_t error = 0;
            if (!machine_.drive(index)) {
                error = ERROR_PATH_NOT_FOUND;
            } else if (function == 0x3B) {
                if (!root) error = ERROR_PATH_NOT_FOUND;
            } else {
                error = ERROR_ACCESS_DENIED;
            }
            trace_.line("int21 %02x path=\"%s\" -> error=%u", function, argument.quoted, error);
            if (error) fail(error);
            return true;
        }
        case 0x47: {
            const uint8_t index = drive_index(r.dl());
            if (!machine_.drive(index)) {
                fail(ERROR_INVALID_DRIVE);
                return true;
            }
            if (uint8_t* p = at(r.ds(), r.si(), 1)) *p = 0;  // the root: ""
            trace_.line("int21 47 drive=%02x -> \"\"", r.dl());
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
            const uint8_t index = function == 0x1B ? machine_.config().current_drive
                                                   : drive_index(r.dl());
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
        case 0x26: {
            // A new PSP at DX: a copy of the running program's, with the
            // top of memory and the vectors 22h..24h of now.
            uint8_t* to = at(r.dx(), 0, 0x100);
            const uint8_t* from = at(psp_, 0, 0x100);
            if (to && from) {
                std::memmove(to, from, 0x100);
                put16(to + 2, top_);
                std::memcpy(to + 0x0A, memory_ + 0x22 * 4, 12);
            }
            trace_.line("int21 26 psp=%04x", r.dx());
            return true;
        }
        case 0x52: {
            uint8_t* tables = memory_ + linear(DOS_TABLES_SEGMENT, 0);
            put16(tables + LIST_OF_LISTS - 2, first_block_segment());
            r.es() = DOS_TABLES_SEGMENT;
            r.bx() = LIST_OF_LISTS;
            trace_.line("int21 52 -> %04x:%04x", r.es(), r.bx());
            return true;
        }
    }
    return false;
}

}  // namespace pc
