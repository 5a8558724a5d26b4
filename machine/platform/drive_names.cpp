// Drive names and paths, and what every drive can do through open().
#include <cctype>
#include <cstring>

#include "machine/platform/drive.h"

namespace pc {

namespace {

bool dos_name_char(unsigned char c) {
    // isalnum follows the C locale and may accept bytes from 80h up, so these are refused here.
    if (std::isalnum(c)) return c < 0x80;
    // strchr also finds the string's own terminator, so a zero byte has to be excluded separately.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

}  // namespace

bool host_name_to_fcb_name(const std::string& host_name, char out[11]) {
    size_t dot = host_name.find('.');
    std::string base = host_name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : host_name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;  // "NAME." is no 8.3 name
    // A second dot ends up in ext and fails here: "A.B.C" gives the extension "B.C", short enough
    // but holding a dot. Since out is filled only after this loop, a refused name leaves it
    // untouched.
    for (char c : base + ext)
        if (!dos_name_char(static_cast<unsigned char>(c))) return false;
    std::memset(out, ' ', 11);
    for (size_t i = 0; i < base.size(); ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
    for (size_t i = 0; i < ext.size(); ++i)
        out[8 + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(ext[i])));
    return true;
}

std::string fcb_name_to_host_name(const char name11[11]) {
    std::string base(name11, 8), ext(name11 + 8, 3);
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // field is erased.
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

bool split_drive_path(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    size_t start = 0;
    // The test is <= so that a path ending in a separator gets one last pass with an empty name:
    // "ART\" has size 4 and start reaches 4. An empty path also passes, leaving names empty.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(start, end - start);
        // Only one separator is forgiven at either end: in "\\A" the second empty name starts at 1
        // and is refused.
        const bool edge = start == 0 || end == path.size();
        if (name.empty() && !edge) return false;
        if (name == "." || name == "..") return false;
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return true;
}

bool same_drive_name(const std::string& stored, const std::string& wanted) {
    char a[11], b[11];
    // Stored "toc.txt" matches wanted "TOC.TXT" here; if either has no 8.3 form, the characters
    // are compared instead.
    if (host_name_to_fcb_name(stored, a) && host_name_to_fcb_name(wanted, b))
        return std::memcmp(a, b, 11) == 0;
    if (stored.size() != wanted.size()) return false;
    for (size_t i = 0; i < stored.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(stored[i])) !=
            std::tolower(static_cast<unsigned char>(wanted[i])))
            return false;
    return true;
}

bool Drive::list(const std::string&, std::vector<DriveEntry>&) {
    return false;
}

bool Drive::open_path(const std::string& path, DriveFile& file) {
    std::vector<std::string> names;
    char name11[11];
    // The root itself (no names) and "ART\C1.TXT" (two) fail, while "\TOC.TXT" still gives one
    // name.
    if (!split_drive_path(path, names) || names.size() != 1 ||
        !host_name_to_fcb_name(names[0], name11))
        return false;
    return open(name11, file);
}

bool Drive::free_bytes(uint64_t&) {
    return false;
}

bool Drive::open_path_for_stream(const std::string& path, DriveFile& file) {
    // This call is virtual, so a drive that overrides only open_path is streamed through its own
    // version.
    return open_path(path, file);
}

}  // namespace pc
