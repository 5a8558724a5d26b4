#include "machine/child/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace pc::host_files {

namespace {

constexpr int OPEN_FLAGS = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The folder's name for `name` ignoring case: of several, the first in
// byte order, the one the drive reads; `name` when there is none.
std::string spelling(int directory, const std::string& name) {
    const int copy = ::dup(directory);
    if (copy < 0) return name;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return name;
    }
    const std::string wanted = upper(name);
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string n = entry->d_name;
        if (upper(n) == wanted && (found.empty() || n < found)) found = n;
    }
    ::closedir(dir);
    return found.empty() ? name : found;
}

}  // namespace

std::FILE* open_for_writing(const std::string& directory, const std::string& name, bool truncate) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return nullptr;
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return nullptr;
    const std::string host = spelling(dir, name);
    int fd = -1;
    struct stat st {};
    if (::fstatat(dir, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only a regular file is opened at all: a link, FIFO or device
        // is not even touched.
        if (S_ISREG(st.st_mode)) fd = ::openat(dir, host.c_str(), OPEN_FLAGS);
    } else if (errno == ENOENT) {
        // O_EXCL: a name that has appeared meanwhile, a dangling link
        // among them, is not followed.
        fd = ::openat(dir, host.c_str(), OPEN_FLAGS | O_CREAT | O_EXCL, 0666);
    }
    ::close(dir);
    if (fd < 0) return nullptr;
    // What was opened, whatever came between the look and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 ||
        (truncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "r+b");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

}  // namespace pc::host_files
