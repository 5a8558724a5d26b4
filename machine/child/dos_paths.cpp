/*
 * Reads names as DOS does, with plain strings in and out and no look at a disk. Paths lose their
 * drive prefix here, device names are told from file names, and search patterns become 11
 * characters that can be compared place by place with FCB names.
 */
#include "machine/child/dos_paths.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "machine/platform/drive.h"

namespace pc::dos {

namespace {
// The cast keeps characters above 7Fh from reaching toupper as negative values, which it does not
// accept.
char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
}  // namespace

DrivePrefix drive_prefix(const std::string& path, uint8_t current) {
    DrivePrefix out;
    out.drive = current;
    out.rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = upper(path[0]);
        out.drive = letter >= 'A' && letter <= 'Z' ? static_cast<uint8_t>(letter - 'A') : NO_DRIVE;
        out.rest = path.substr(2);
    }
    return out;
}

std::string fcb_path(uint8_t drive_byte, uint8_t current, const char name11[11]) {
    // Drive byte 3 becomes index 2, "C:"; the limit of 25 below keeps the prefix a letter.
    const uint8_t index = drive_byte == 0 ? current : static_cast<uint8_t>(drive_byte - 1);
    return std::string(1, static_cast<char>('A' + std::min<uint8_t>(index, 25))) + ":" +
           fcb_name_to_host_name(name11);
}

Device device_of(const std::string& path) {
    size_t start = path.find_last_of("\\/:");
    start = start == std::string::npos ? 0 : start + 1;
    // Without a dot the length is still huge after the subtraction, so substr takes the whole
    // rest. "C:\X\con.txt" gives CON.
    std::string base = path.substr(start, path.find('.', start) - start);
    for (char& c : base) c = upper(c);
    static const char* const names[] = {"CON", "NUL", "AUX", "PRN", "CLOCK$", "COM1", "LPT1"};
    static const Device devices[] = {Device::Con,   Device::Nul, Device::Aux, Device::Prn,
                                     Device::Clock, Device::Aux, Device::Prn};
    for (size_t i = 0; i < std::size(names); ++i)
        if (base == names[i]) return devices[i];
    return Device::None;
}

void fcb_pattern(const std::string& pattern, char out[11]) {
    std::memset(out, ' ', 11);
    const size_t dot = pattern.find('.');
    const std::string parts[2] = {pattern.substr(0, dot),
                                  dot == std::string::npos ? "" : pattern.substr(dot + 1)};
    for (int part = 0; part < 2; ++part) {
        const size_t start = part ? 8 : 0, length = part ? 3 : 8;
        for (size_t i = 0; i < parts[part].size() && i < length; ++i) {
            const char c = parts[part][i];
            if (c == '*') {
                std::memset(out + start + i, '?', length - i);
                break;
            }
            out[start + i] = upper(c);
        }
    }
}

// Just the name is put in upper case here, so the pattern must come from fcb_pattern or be in
// upper case already.
bool fcb_matches(const char pattern[11], const char name11[11]) {
    for (int i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != upper(name11[i])) return false;
    return true;
}

}  // namespace pc::dos
