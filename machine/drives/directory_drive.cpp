/*
 * Serves a host directory as a DOS drive. A lookup matches the DOS name against host names and
 * passes the opened descriptor to take, which puts it in one of 16 slots and returns the slot
 * number as the file's id. Reads use that id until close frees the slot, and come from memory for
 * small files and from the host file for larger ones. Listings and path lookups first walk the
 * host directories one name at a time, because the host's spelling may differ in case.
 */
#include "machine/drives/directory_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace pc {

namespace {

uint16_t dos_date(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900 - 1980;
    // The format starts at 1980, so earlier times become 1 January 1980.
    if (year < 0) return (1 << 5) | 1;
    // The year since 1980 sits above four bits of month and five of day. 15 March 2000 is 20 * 512
    // + 3 * 32 + 15 = 10351.
    return static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

uint16_t dos_time(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // Seconds are stored in steps of two to fit five bits. 13:45:31 is 13 * 2048 + 45 * 32 + 15 =
    // 28079, which reads back as 13:45:30.
    return static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

class DirectoryDrive final : public Drive {
  public:
    explicit DirectoryDrive(std::string directory) : directory_(std::move(directory)) {}
    ~DirectoryDrive() override {
        // Closes what callers left open.
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }

    bool open(const char name11[11], DriveFile& file) override {
        char wanted[11];
        for (int i = 0; i < 11; ++i)
            wanted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name11[i])));
        // The upper-case name is tried directly first, which saves reading the directory. The scan
        // finds names in lower or mixed case.
        int fd = open_exact(wanted);
        if (fd < 0) fd = open_by_scan(wanted);
        return take(fd, file);
    }

    bool list(const std::string& directory, std::vector<DriveEntry>& entries) override;
    bool open_path(const std::string& path, DriveFile& file) override;

    // Takes an opened host file as the drive file; closes it on failure.
    bool take(int fd, DriveFile& file) {
        // A negative descriptor is accepted so that callers can pass the result of an open
        // straight in. From here on the descriptor belongs to this method.
        if (fd < 0) return false;
        struct stat st {};
        // Checked on the open descriptor, since open_path does no check of its own and a name may
        // have changed hands since open_exact or the scan looked at it.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        size_t slot = 0;
        while (slot < fds_.size() && fds_[slot] >= 0) ++slot;
        if (slot == fds_.size()) {
            ::close(fd);
            return false;
        }
        // Small files (every article) are read whole at the open, so that
        // each record is a copy rather than a system call. A file that
        // cannot be read (a read error; no permission was caught by the
        // open) counts as not there.
        Contents& c = contents_[slot];
        c.cached = st.st_size <= CACHED_BYTES;
        bool readable = true;
        if (c.cached) {
            const size_t want = static_cast<size_t>(st.st_size);
            // A slot's buffer only grows, so later small files in the same slot need no new
            // allocation.
            if (c.capacity < want) {
                c.data.reset(new uint8_t[want]);
                c.capacity = want;
            }
            c.size = 0;
            while (c.size < want) {
                ssize_t n =
                    ::pread(fd, c.data.get() + c.size, want - c.size, static_cast<off_t>(c.size));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) readable = false;
                // Zero bytes before the expected size means the file has shrunk. That is no error;
                // the bytes read so far are kept.
                if (n <= 0) break;
                c.size += static_cast<size_t>(n);
            }
        } else {
            uint8_t probe;
            // One byte is read so that a large file with a read error also fails at the open. An
            // empty result is fine.
            readable = ::pread(fd, &probe, 1, 0) >= 0;
        }
        if (!readable) {
            ::close(fd);
            return false;
        }
        // The slot is taken only now, so each failure above leaves it free.
        fds_[slot] = fd;
        // A file that shrank during the read is reported with the size held in memory, so that the
        // size and the data agree.
        if (c.cached) st.st_size = static_cast<off_t>(c.size);
        file.id = static_cast<uint32_t>(slot);
        // DOS sizes have 32 bits, so larger files are reported as 4 GiB less one byte.
        file.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        file.date = dos_date(st.st_mtime);
        file.time = dos_time(st.st_mtime);
        return true;
    }

    size_t read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) override {
        if (file.id >= fds_.size() || fds_[file.id] < 0) return 0;
        const Contents& c = contents_[file.id];
        if (c.cached) {
            // This test comes first because the subtraction below would wrap for an offset past
            // the end.
            if (offset >= c.size) return 0;
            size_t n = std::min(count, c.size - offset);
            std::memcpy(out, c.data.get() + offset, n);
            return n;
        }
        size_t total = 0;
        while (total < count) {
            // pread may return less than asked, so the loop goes on until the count is met, the
            // file ends or an error occurs. What was read before an error is still returned.
            ssize_t n = ::pread(fds_[file.id], out + total, count - total,
                                static_cast<off_t>(offset) + static_cast<off_t>(total));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            total += static_cast<size_t>(n);
        }
        return total;
    }

    void close(const DriveFile& file) override {
        if (file.id < fds_.size() && fds_[file.id] >= 0) {
            ::close(fds_[file.id]);
            fds_[file.id] = -1;
            // The buffer itself is kept for the next file in this slot.
            contents_[file.id].size = 0;
        }
    }

    bool extract(const DriveFile& file, const std::string& host_path) override {
        // O_EXCL makes the call fail when the host file already exists, so nothing is overwritten.
        // The new file is open to its owner only.
        int out = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) return false;
        uint8_t buffer[8192];
        uint32_t offset = 0;
        bool ok = true;
        while (offset < file.size) {
            size_t n = read(file, offset, buffer, sizeof buffer);
            if (n == 0) break;
            if (::write(out, buffer, n) != static_cast<ssize_t>(n)) {
                ok = false;
                break;
            }
            offset += static_cast<uint32_t>(n);
        }
        // The close comes first in the condition so that it also runs after a failed write. Its
        // own result counts because a host may report a write error only then.
        return ::close(out) == 0 && ok;
    }

    std::string host_directory() const override { return directory_; }
    std::string describe() const override { return "directory " + directory_; }

  private:
    // The upper-case host name of a DOS name, when it is a regular file. Of
    // all host names that differ only in case it is the first in byte order,
    // the one a scan would pick.
    int open_exact(const char wanted[11]) const {
        std::string host(wanted, 8);
        // The padding is cut off, so "README  TXT" becomes README.TXT. For an all-blank part the
        // search gives npos, and adding 1 wraps to 0, which erases the whole part.
        host.erase(host.find_last_not_of(' ') + 1);
        std::string ext(wanted + 8, 3);
        ext.erase(ext.find_last_not_of(' ') + 1);
        if (!ext.empty()) host += "." + ext;
        char check[11];
        // The rebuilt name must convert back to the same 11 characters; otherwise it is no proper
        // host form of the wanted name.
        if (!host_name_to_fcb_name(host, check) || std::memcmp(check, wanted, 11) != 0) return -1;
        const std::string path = directory_ + "/" + host;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        // O_NONBLOCK keeps the open from hanging if the path has become a pipe since the check
        // above.
        return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }

    // Host names that differ only in case map to one DOS name: take the
    // first in byte order, so that a lookup always finds the same file.
    int open_by_scan(const char wanted[11]) const {
        DIR* dir = ::opendir(directory_.c_str());
        if (!dir) return -1;
        std::string found;
        while (dirent* entry = ::readdir(dir)) {
            char name[11];
            if (!host_name_to_fcb_name(entry->d_name, name)) continue;
            if (std::memcmp(name, wanted, 11) != 0) continue;
            struct stat st {};
            // Symbolic links are followed, so a link to a regular file counts as that file.
            if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            // readdir gives no fixed order, so all entries are looked at and the smallest name is
            // kept.
            if (found.empty() || found > entry->d_name) found = entry->d_name;
        }
        // The open is relative to the directory stream's descriptor, so it has to come before
        // closedir.
        int fd = found.empty() ? -1
                               : ::openat(::dirfd(dir), found.c_str(),
                                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        ::closedir(dir);
        return fd;
    }

    std::string directory_;
    static constexpr off_t CACHED_BYTES = 1 << 20;
    // An open file's bytes; the buffer is kept for the next open.
    struct Contents {
        std::unique_ptr<uint8_t[]> data;
        // capacity is what the buffer can hold, size how many of its bytes belong to the open
        // file.
        size_t capacity = 0, size = 0;
        bool cached = false;
    };
    std::array<Contents, 16> contents_{};
    // A slot is free when its entry is -1. Zero is a valid descriptor, so default values would
    // make the slots look taken.
    std::array<int, 16> fds_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

// The host name in `directory` that a drive name stands for: the same 8.3
// form (the first in byte order of those that differ only in case), or the
// same name ignoring case.
std::string find_host_name(const std::string& directory, const std::string& wanted) {
    DIR* dir = ::opendir(directory.c_str());
    // An empty result stands for an unreadable directory as well as for no match.
    if (!dir) return "";
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Leaving these out means that a path cannot climb out of the drive's root through "..".
        if (name == "." || name == "..") continue;
        if (!same_drive_name(name, wanted)) continue;
        if (found.empty() || found > name) found = name;
    }
    ::closedir(dir);
    return found;
}

// The host directory of a drive directory path; false when it is not there.
bool host_directory_of(const std::string& root, const std::string& directory, std::string& out) {
    std::vector<std::string> names;
    if (!split_drive_path(directory, names)) return false;
    out = root;
    // Each name is looked up in the host directory found so far, so "SUB\DEEP" may lead to
    // sub/Deep. With no names the result is the root itself. On failure out may hold part of the
    // path.
    for (const std::string& name : names) {
        const std::string host = find_host_name(out, name);
        struct stat st {};
        if (host.empty() || ::stat((out + "/" + host).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        out += "/" + host;
    }
    return true;
}

bool DirectoryDrive::list(const std::string& directory, std::vector<DriveEntry>& entries) {
    std::string host_dir;
    if (!host_directory_of(directory_, directory, host_dir)) return false;
    DIR* dir = ::opendir(host_dir.c_str());
    if (!dir) return false;
    // The caller's list is left alone until the directory has been opened.
    entries.clear();
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Entries that vanished since readdir, and links that lead nowhere, are left out.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        DriveEntry e;
        e.name = name;
        char name11[11];
        // Names without an 8.3 form are still listed, and the flag tells them apart.
        e.has_fcb_name = host_name_to_fcb_name(name, name11);
        e.size = S_ISDIR(st.st_mode)         ? 0
                 : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                             : static_cast<uint32_t>(st.st_size);
        e.date = dos_date(st.st_mtime);
        e.time = dos_time(st.st_mtime);
        e.attributes = S_ISDIR(st.st_mode) ? attribute::DIRECTORY : attribute::ARCHIVE;
        // Unreadable files stay in the list with a reason rather than disappearing from it.
        if (S_ISREG(st.st_mode) && ::faccessat(::dirfd(dir), entry->d_name, R_OK, 0) != 0)
            e.problem = "not readable";
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DriveEntry& a, const DriveEntry& b) { return a.name < b.name; });
    return true;
}

bool DirectoryDrive::open_path(const std::string& path, DriveFile& file) {
    std::vector<std::string> names;
    if (!split_drive_path(path, names) || names.empty()) return false;
    const std::string file_name = names.back();
    names.pop_back();
    std::string parent;
    // The directories before the file name are joined again with backslashes, since
    // host_directory_of splits the path itself. A file in the root leaves this empty.
    for (const std::string& name : names) parent += name + "\\";
    std::string host_dir;
    if (!host_directory_of(directory_, parent, host_dir)) return false;
    const std::string host = find_host_name(host_dir, file_name);
    if (host.empty()) return false;
    return take(
        ::open((host_dir + "/" + host).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY),
        file);
}

}  // namespace

std::unique_ptr<Drive> open_directory_drive(const std::string& directory) {
    // Whether the directory exists is not checked here; open_drive has done so, and a missing one
    // makes the lookups fail.
    return std::make_unique<DirectoryDrive>(directory);
}

}  // namespace pc
