#include "machine/archive/archive_drive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/fat/fat_image.h"

namespace pc {

namespace {

constexpr size_t BLOCK = 64 * 1024;
constexpr size_t MAX_OPEN_MEMBERS = 16;
constexpr size_t IMAGE_PROBE_BYTES = 1024;

// Where the archive's bytes come from. Every pass over the archive opens a
// handle of its own.
struct Source {
    std::string path;  // a file, or
    const uint8_t* data = nullptr;
    size_t size = 0;  // bytes in memory
    std::string name;  // for messages
};

struct HandleFree {
    void operator()(archive* a) const {
        if (a) archive_read_free(a);
    }
};
using Handle = std::unique_ptr<archive, HandleFree>;

std::string archive_message(archive* a) {
    const char* m = a ? archive_error_string(a) : nullptr;
    std::string s = m ? m : "unreadable";
    std::replace(s.begin(), s.end(), '\n', ' ');
    // A libarchive built without one of the decompressors (the web page's)
    // offers to run the outside program instead, which it cannot: say what
    // is missing rather than which program did not run.
    const std::string offer = "unable to run program \"";
    if (const size_t at = s.find(offer); at != std::string::npos) {
        const size_t from = at + offer.size();
        const std::string program = s.substr(from, s.find_first_of(" \"", from) - from);
        s = "packed with " + program + ", which this build cannot unpack";
    }
    return s;
}

// A handle on the source; null with the reason in `error` when libarchive
// cannot start reading it. Only formats and filters built into libarchive
// are offered: none that would start an outside program.
Handle open_handle(const Source& src, std::string& error) {
    Handle a(archive_read_new());
    if (!a) {
        error = "out of memory";
        return nullptr;
    }
    archive* h = a.get();
    archive_read_support_filter_gzip(h);
    archive_read_support_filter_bzip2(h);
    archive_read_support_filter_xz(h);
    archive_read_support_filter_lzma(h);
    archive_read_support_filter_zstd(h);
    archive_read_support_filter_lz4(h);
    archive_read_support_filter_compress(h);
    archive_read_support_format_7zip(h);
    archive_read_support_format_ar(h);
    archive_read_support_format_cab(h);
    archive_read_support_format_cpio(h);
    archive_read_support_format_iso9660(h);
    archive_read_support_format_lha(h);
    archive_read_support_format_rar(h);
    archive_read_support_format_rar5(h);
    archive_read_support_format_tar(h);
    archive_read_support_format_zip(h);
    const int r = src.data ? archive_read_open_memory(h, src.data, src.size)
                           : archive_read_open_filename(h, src.path.c_str(), BLOCK);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
        error = archive_message(h);
        return nullptr;
    }
    return a;
}

bool unrecognised(const std::string& message) {
    return message.find("Unrecognized archive format") != std::string::npos;
}

void dos_date_time(time_t t, uint16_t& date, uint16_t& time) {
    std::tm tm{};
    localtime_r(&t, &tm);
    const int year = tm.tm_year + 1900 - 1980;
    date = year < 0 ? static_cast<uint16_t>((1 << 5) | 1)
                    : static_cast<uint16_t>((std::min(year, 127) << 9) | ((tm.tm_mon + 1) << 5) |
                                            tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

struct Member {
    std::string path;                // as stored, without "./" and a trailing "/"
    std::vector<std::string> names;  // its names, split at '/' and '\'
    bool directory = false;
    bool safe = true;   // no "..", not absolute
    size_t index = 0;   // its place among the archive's headers; implied folders: SIZE_MAX
    uint64_t size = 0;
    uint16_t date = 0, time = 0;
    std::string problem;  // "too large", "damaged", "unsafe name"
    bool image = false;   // its first bytes are a floppy's boot sector
};

// Reads what is left of the current member, up to `limit` bytes; false on
// an error. `head` receives the first bytes.
bool read_through(archive* a, uint64_t limit, uint64_t& total, std::vector<uint8_t>* head) {
    std::vector<uint8_t> buffer(BLOCK);
    total = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (head && head->size() < IMAGE_PROBE_BYTES) {
            const size_t take = std::min<size_t>(static_cast<size_t>(n), IMAGE_PROBE_BYTES - head->size());
            head->insert(head->end(), buffer.begin(), buffer.begin() + static_cast<long>(take));
        }
        total += static_cast<uint64_t>(n);
        if (total > limit) return true;
    }
}

// Moves a fresh handle to the data of the header at `index`. In a 7-Zip
// archive the members before it are read through: its members share solid
// blocks, and libarchive skipping one with archive_read_next_header alone
// can leave the block's decoder where a later member of it reads as
// truncated. Other formats skip without unpacking.
bool seek_member(archive* a, size_t index) {
    archive_entry* entry = nullptr;
    std::vector<uint8_t> discard;
    for (size_t i = 0; i <= index; ++i) {
        const int r = archive_read_next_header(a, &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return false;
        if (i == index || (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_7ZIP)
            continue;
        if (discard.empty()) discard.resize(BLOCK);
        for (;;) {
            const la_ssize_t n = archive_read_data(a, discard.data(), discard.size());
            if (n < 0) return false;
            if (n == 0) break;
        }
    }
    return true;
}

bool split_member_path(const std::string& stored, Member& m) {
    std::string p = stored;
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    m.path = p;
    if (p.empty()) return false;
    m.safe = p[0] != '/' && p[0] != '\\';
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find_first_of("/\\", start);
        if (end == std::string::npos) end = p.size();
        std::string name = p.substr(start, end - start);
        if (name == "..") m.safe = false;
        if (!name.empty() && name != ".") m.names.push_back(name);
        start = end + 1;
    }
    if (!m.safe) m.names = {p};  // listed at the root under its whole name
    return !m.names.empty();
}

class ArchiveDrive final : public Drive {
  public:
    ArchiveDrive(Source src, std::vector<Member> members)
        : src_(std::move(src)), members_(std::move(members)) {}

    bool open(const char name11[11], DriveFile& file) override {
        char wanted[11];
        for (int i = 0; i < 11; ++i)
            wanted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name11[i])));
        const Member* best = nullptr;
        for (const Member& m : members_) {
            char name[11];
            if (m.directory || m.names.size() != 1 || !host_name_to_fcb_name(m.names[0], name) ||
                std::memcmp(name, wanted, 11) != 0)
                continue;
            if (!best || m.path < best->path) best = &m;
        }
        return best && open_member(*best, file);
    }

    size_t read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) override {
        OpenMember* om = find(file.id);
        if (!om || !out) return 0;
        const Member& m = members_[om->member];
        if (offset >= m.size) return 0;
        if (!om->handle || offset < om->position) {
            std::string why;
            om->handle = open_handle(src_, why);
            om->position = 0;
            if (!om->handle || !seek_member(om->handle.get(), m.index)) {
                om->handle.reset();
                return 0;
            }
        }
        std::vector<uint8_t> skip;
        while (om->position < offset) {
            skip.resize(static_cast<size_t>(std::min<uint64_t>(BLOCK, offset - om->position)));
            const la_ssize_t n = archive_read_data(om->handle.get(), skip.data(), skip.size());
            if (n <= 0) {
                om->handle.reset();
                return 0;
            }
            om->position += static_cast<uint64_t>(n);
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, m.size - offset));
        size_t got = 0;
        while (got < want) {
            const la_ssize_t n = archive_read_data(om->handle.get(), out + got, want - got);
            if (n <= 0) {
                om->handle.reset();
                break;
            }
            got += static_cast<size_t>(n);
            om->position += static_cast<uint64_t>(n);
        }
        return got;
    }

    void close(const DriveFile& file) override {
        std::erase_if(open_, [&](const OpenMember& om) { return om.id == file.id; });
    }

    bool extract(const DriveFile& file, const std::string& host_path) override {
        const OpenMember* om = find(file.id);
        if (!om) return false;
        const uint64_t size = members_[om->member].size;
        const int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        std::vector<uint8_t> buffer(BLOCK);
        bool ok = true;
        for (uint64_t offset = 0; ok && offset < size;) {
            const size_t got = read(file, static_cast<uint32_t>(offset), buffer.data(), buffer.size());
            if (got == 0) ok = false;
            size_t written = 0;
            while (ok && written < got) {
                const ssize_t n = ::write(fd, buffer.data() + written, got - written);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) ok = false;
                else written += static_cast<size_t>(n);
            }
            offset += got;
        }
        if (::close(fd) != 0) ok = false;
        if (!ok) ::unlink(host_path.c_str());
        return ok;
    }

    std::string host_directory() const override { return ""; }
    std::string describe() const override { return "archive " + src_.name; }

    bool list(const std::string& directory, std::vector<DriveEntry>& entries) override {
        std::vector<std::string> names;
        if (!split_drive_path(directory, names)) return false;
        if (!names.empty() && !find_path(names, true)) return false;
        entries.clear();
        for (const Member& m : members_) {
            if (m.names.size() != names.size() + 1 || !prefix_matches(m, names)) continue;
            DriveEntry e;
            e.name = m.names.back();
            char name11[11];
            e.has_fcb_name = m.safe && host_name_to_fcb_name(e.name, name11);
            e.size = m.directory ? 0 : static_cast<uint32_t>(std::min<uint64_t>(m.size, 0xFFFFFFFFu));
            e.date = m.date;
            e.time = m.time;
            e.attributes = m.directory ? attribute::DIRECTORY : attribute::ARCHIVE;
            e.problem = m.problem;
            entries.push_back(std::move(e));
        }
        std::sort(entries.begin(), entries.end(),
                  [](const DriveEntry& a, const DriveEntry& b) { return a.name < b.name; });
        return true;
    }

    bool open_path(const std::string& path, DriveFile& file) override {
        std::vector<std::string> names;
        if (!split_drive_path(path, names) || names.empty()) return false;
        const Member* m = find_path(names, false);
        return m && open_member(*m, file);
    }

    bool open_path_for_stream(const std::string& path, DriveFile& file) override {
        std::vector<std::string> names;
        if (!split_drive_path(path, names) || names.empty()) return false;
        const Member* m = find_path(names, false);
        return m && open_member(*m, file, false);
    }

  private:
    struct OpenMember {
        uint32_t id = 0;
        size_t member = 0;
        Handle handle;
        uint64_t position = 0;  // of the handle within the member's data
    };

    static bool prefix_matches(const Member& m, const std::vector<std::string>& names) {
        if (!m.safe) return names.empty();
        for (size_t i = 0; i < names.size(); ++i)
            if (!same_drive_name(m.names[i], names[i])) return false;
        return true;
    }

    // The member (a folder, or a file) at a path; of several that differ
    // only in case, the first in byte order.
    const Member* find_path(const std::vector<std::string>& names, bool directory) const {
        const Member* best = nullptr;
        for (const Member& m : members_) {
            if (!m.safe || m.directory != directory || m.names.size() != names.size()) continue;
            bool same = true;
            for (size_t i = 0; i < names.size() && same; ++i)
                same = same_drive_name(m.names[i], names[i]);
            if (same && (!best || m.path < best->path)) best = &m;
        }
        return best;
    }

    OpenMember* find(uint32_t id) {
        for (OpenMember& om : open_)
            if (om.id == id) return &om;
        return nullptr;
    }

    // With `check`, reads the member through once: it opens only when all
    // of it can be read, as much as its header declares. Without, the reads
    // find a fault where it is.
    bool open_member(const Member& m, DriveFile& file, bool check = true) {
        if (m.directory || !m.safe || !m.problem.empty() || open_.size() >= MAX_OPEN_MEMBERS)
            return false;
        const size_t at = static_cast<size_t>(&m - members_.data());
        std::string why;
        Handle h;
        if (check) {
            h = open_handle(src_, why);
            uint64_t total = 0;
            if (!h || !seek_member(h.get(), m.index) ||
                !read_through(h.get(), ARCHIVE_MAX_MEMBER_BYTES, total, nullptr) ||
                total != m.size) {
                members_[at].problem = "damaged";
                return false;
            }
        }
        OpenMember om;
        if (next_id_ == 0) next_id_ = 1;
        om.id = next_id_++;
        om.member = at;
        open_.push_back(std::move(om));
        file.id = open_.back().id;
        file.size = static_cast<uint32_t>(m.size);
        file.date = m.date;
        file.time = m.time;
        return true;
    }

    Source src_;
    std::vector<Member> members_;
    std::vector<OpenMember> open_;
    uint32_t next_id_ = 1;
};

// Reads the catalogue: every header, with the bounds above. Returns false
// with `error` set (and is_archive telling whether it is an archive at all).
bool read_catalogue(const Source& src, std::vector<Member>& members, bool& is_archive,
                    std::string& error) {
    is_archive = false;
    std::string why;
    Handle h = open_handle(src, why);
    if (!h) {
        if (unrecognised(why)) return false;
        is_archive = true;
        error = src.name + ": damaged archive: " + why;
        return false;
    }
    uint64_t declared = 0;
    for (size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(h.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            why = archive_message(h.get());
            if (index == 0 && unrecognised(why)) return false;
            is_archive = true;
            error = src.name + ": damaged archive: " + why;
            return false;
        }
        is_archive = true;
        if (index >= ARCHIVE_MAX_ENTRIES) {
            error = src.name + ": the archive has more than " + std::to_string(ARCHIVE_MAX_ENTRIES) +
                    " entries: not opened";
            return false;
        }
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) continue;
        const char* stored = archive_entry_pathname(entry);
        if (!stored) stored = archive_entry_pathname_utf8(entry);
        Member m;
        if (!split_member_path(stored ? stored : "", m)) continue;
        m.directory = type == AE_IFDIR;
        m.index = index;
        if (archive_entry_mtime_is_set(entry)) dos_date_time(archive_entry_mtime(entry), m.date, m.time);
        if (!m.safe) m.problem = "unsafe name";
        if (!m.directory) {
            std::vector<uint8_t> head;
            if (archive_entry_size_is_set(entry)) {
                const int64_t size = archive_entry_size(entry);
                m.size = size > 0 ? static_cast<uint64_t>(size) : 0;
                declared += m.size;
                if (declared > ARCHIVE_MAX_TOTAL_BYTES) {
                    error = src.name + ": the archive's members declare more than " +
                            std::to_string(ARCHIVE_MAX_TOTAL_BYTES >> 20) +
                            " MiB in all, more than a magazine's disks hold: not opened";
                    return false;
                }
                if (m.size > ARCHIVE_MAX_MEMBER_BYTES && m.problem.empty()) m.problem = "too large";
                // The first bytes of what may be a floppy image.
                if (m.safe && m.size >= 512 && m.size <= FAT_IMAGE_MAX_BYTES) {
                    head.resize(IMAGE_PROBE_BYTES);
                    const la_ssize_t n = archive_read_data(h.get(), head.data(), head.size());
                    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
                }
            } else {
                // No declared size: it is what the data holds, within the bound.
                uint64_t total = 0;
                if (!read_through(h.get(), ARCHIVE_MAX_MEMBER_BYTES, total, &head)) {
                    if (m.problem.empty()) m.problem = "damaged";
                } else if (total > ARCHIVE_MAX_MEMBER_BYTES) {
                    error = src.name + ": " + m.path + " unpacks to more than " +
                            std::to_string(ARCHIVE_MAX_MEMBER_BYTES >> 20) + " MiB: not opened";
                    return false;
                }
                m.size = total;
                declared += total;
                if (declared > ARCHIVE_MAX_TOTAL_BYTES) {
                    error = src.name + ": the archive's members unpack to more than " +
                            std::to_string(ARCHIVE_MAX_TOTAL_BYTES >> 20) + " MiB: not opened";
                    return false;
                }
            }
            FatGeometry geometry;
            std::string reason;
            m.image = m.safe && m.problem.empty() && head.size() >= 515 &&
                      m.size <= FAT_IMAGE_MAX_BYTES &&
                      read_fat_geometry(head.data(), static_cast<size_t>(m.size), geometry, reason);
        }
        members.push_back(std::move(m));
    }
    if (!is_archive) {
        // No header at all: an empty archive of a known format, except that
        // a file that starts with zeros (the end of an empty tar) is no
        // archive.
        const int format = archive_format(h.get());
        is_archive = format != 0 && (format & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
        if (!is_archive) return false;
    }
    // Folders that only the members' paths name.
    const size_t stored_count = members.size();
    for (size_t i = 0; i < stored_count; ++i) {
        for (size_t depth = 1; depth < members[i].names.size(); ++depth) {
            std::vector<std::string> prefix(members[i].names.begin(),
                                            members[i].names.begin() + static_cast<long>(depth));
            const bool known = std::any_of(members.begin(), members.end(), [&](const Member& d) {
                return d.directory && d.names == prefix;
            });
            if (known) continue;
            Member d;
            d.names = prefix;
            for (const std::string& n : prefix) d.path += (d.path.empty() ? "" : "/") + n;
            d.directory = true;
            d.index = SIZE_MAX;
            d.date = members[i].date;
            d.time = members[i].time;
            members.push_back(std::move(d));
        }
    }
    return true;
}

// The one floppy image of an archive that holds nothing else a reader could
// open at its root, or null.
const Member* lone_image(const std::vector<Member>& members) {
    const Member* image = nullptr;
    for (const Member& m : members) {
        if (m.directory || !m.safe) continue;
        if (m.image) {
            if (image) return nullptr;
            image = &m;
            continue;
        }
        char name11[11];
        if (m.names.size() == 1 && host_name_to_fcb_name(m.names[0], name11)) return nullptr;
    }
    return image;
}

std::unique_ptr<Drive> open_source(Source src, bool& is_archive, std::string& error) {
    std::vector<Member> members;
    if (!read_catalogue(src, members, is_archive, error)) return nullptr;
    const Member* image = lone_image(members);
    if (!image) return std::make_unique<ArchiveDrive>(std::move(src), std::move(members));

    // The image is read whole (it is at most FAT_IMAGE_MAX_BYTES).
    const std::string image_name = src.name + ":" + image->path;
    std::string why;
    Handle h = open_handle(src, why);
    std::vector<uint8_t> bytes(static_cast<size_t>(image->size));
    size_t got = 0;
    if (h && seek_member(h.get(), image->index)) {
        while (got < bytes.size()) {
            const la_ssize_t n = archive_read_data(h.get(), bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    if (got != bytes.size()) {
        error = image_name + ": damaged archive member: " + (h ? archive_message(h.get()) : why);
        return nullptr;
    }
    return open_fat_image_from_memory(bytes.data(), bytes.size(), image_name, error);
}

}  // namespace

std::unique_ptr<Drive> open_archive_drive(const std::string& path, bool& is_archive,
                                          std::string& error) {
    Source src;
    src.path = path;
    src.name = path;
    return open_source(std::move(src), is_archive, error);
}

std::unique_ptr<Drive> open_archive_drive_from_memory(const uint8_t* data, size_t size,
                                                      const std::string& name, bool& is_archive,
                                                      std::string& error) {
    Source src;
    src.data = data;
    src.size = size;
    src.name = name;
    return open_source(std::move(src), is_archive, error);
}

}  // namespace pc
