#include "machine/child/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

bool plain_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The folder opened name by name from `directory`, no link followed; -1
// when one is missing or is no folder.
int open_folder(const std::string& directory, const std::string& folder) {
    int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 0; dir >= 0 && start < folder.size();) {
        const size_t end = std::min(folder.find('\\', start), folder.size());
        const std::string name = folder.substr(start, end - start);
        start = end + 1;
        int next = -1;
        if (plain_name(name))
            next = ::openat(dir, spelling(dir, name).c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    return dir;
}

// The folder's spelling of a regular file `name` in `dir`, "" when it is
// not one.
std::string regular_file(int dir, const std::string& name) {
    if (!plain_name(name)) return "";
    const std::string host = spelling(dir, name);
    struct stat st {};
    if (::fstatat(dir, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return "";
    return host;
}

}  // namespace

std::FILE* open_for_writing(const std::string& directory, const std::string& folder,
                            const std::string& name, bool truncate) {
    if (!plain_name(name)) return nullptr;
    const int dir = open_folder(directory, folder);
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

bool remove_file(const std::string& directory, const std::string& folder, const std::string& name) {
    const int dir = open_folder(directory, folder);
    if (dir < 0) return false;
    const std::string host = regular_file(dir, name);
    const bool removed = !host.empty() && ::unlinkat(dir, host.c_str(), 0) == 0;
    ::close(dir);
    return removed;
}

bool rename_file(const std::string& directory, const std::string& from_folder,
                 const std::string& from, const std::string& to_folder, const std::string& to) {
    const int a = open_folder(directory, from_folder);
    const int b = a < 0 ? -1 : open_folder(directory, to_folder);
    bool renamed = false;
    if (b >= 0 && plain_name(to)) {
        const std::string host = regular_file(a, from);
        struct stat st {};
        // The new name must be free in any spelling.
        const std::string taken = spelling(b, to);
        if (!host.empty() && ::fstatat(b, taken.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            renamed = ::renameat(a, host.c_str(), b, to.c_str()) == 0;
    }
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    return renamed;
}

}  // namespace pc::host_files
