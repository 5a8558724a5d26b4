#include "machine/drive.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "machine/directory_drive.h"
#include "machine/fat/fat_image.h"

namespace pc {

namespace {

bool dos_name_char(unsigned char c) {
    if (std::isalnum(c)) return c < 0x80;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

}  // namespace

bool host_name_to_fcb_name(const std::string& host_name, char out[11]) {
    size_t dot = host_name.find('.');
    std::string base = host_name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : host_name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;  // "NAME." is no 8.3 name
    for (char c : base + ext)
        if (!dos_name_char(static_cast<unsigned char>(c))) return false;
    std::memset(out, ' ', 11);
    for (size_t i = 0; i < base.size(); ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
    for (size_t i = 0; i < ext.size(); ++i)
        out[8 + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(ext[i])));
    return true;
}

std::unique_ptr<Drive> open_drive(const std::string& host_path, std::string& error) {
    struct stat st {};
    if (::stat(host_path.c_str(), &st) != 0) {
        error = host_path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return open_directory_drive(host_path);
    if (S_ISREG(st.st_mode)) return open_fat_image(host_path, error);
    error = host_path + ": not a directory or floppy image";
    return nullptr;
}

}  // namespace pc
