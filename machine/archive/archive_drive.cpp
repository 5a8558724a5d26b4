#include "machine/archive/archive_drive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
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
    size_t size = 0;   // bytes in memory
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
    std::string path;  // as stored, without "./" and a trailing "/"; "" for an implied folder
    std::string name;  // the last of its path's names; an unsafe member's whole path
    size_t parent = SIZE_MAX;  // the folder it is in, among the members; SIZE_MAX: the root
    bool directory = false;
    bool safe = true;  // no "..", not absolute
    size_t index = 0;  // its place among the archive's headers; implied folders: SIZE_MAX
    uint64_t size = 0;
    uint16_t date = 0, time = 0;
    std::string problem;           // "too large", "damaged", "unsafe name"
    bool image = false;            // its first bytes are a floppy's boot sector
    std::vector<size_t> children;  // a folder's members
};

// Reads what is left of the current member, up to `limit` bytes; false on
// an error. `head` receives the first bytes, `whole` all of them.
bool read_through(archive* a, uint64_t limit, uint64_t& total, std::vector<uint8_t>* head,
                  std::vector<uint8_t>* whole = nullptr) {
    std::vector<uint8_t> buffer(BLOCK);
    total = 0;
    for (;;) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (head && head->size() < IMAGE_PROBE_BYTES) {
            const size_t take =
                std::min<size_t>(static_cast<size_t>(n), IMAGE_PROBE_BYTES - head->size());
            head->insert(head->end(), buffer.begin(), buffer.begin() + static_cast<long>(take));
        }
        total += static_cast<uint64_t>(n);
        if (total > limit) return true;
        if (whole) whole->insert(whole->end(), buffer.begin(), buffer.begin() + n);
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

// Splits a stored path into its names, at most ARCHIVE_MAX_PATH_NAMES + 1
// of them (a path deeper than that is too deep, however deep); false for a
// path with no name.
bool split_member_path(const std::string& stored, Member& m, std::vector<std::string>& names) {
    std::string p = stored;
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    m.path = p;
    if (p.empty()) return false;
    m.safe = p[0] != '/' && p[0] != '\\';
    size_t start = 0;
    while (start <= p.size() && names.size() <= ARCHIVE_MAX_PATH_NAMES) {
        size_t end = p.find_first_of("/\\", start);
        if (end == std::string::npos) end = p.size();
        std::string name = p.substr(start, end - start);
        if (name == "..") m.safe = false;
        if (!name.empty() && name != ".") names.push_back(name);
        start = end + 1;
    }
    // ".." after the names kept still makes the path unsafe.
    if (m.safe && start <= p.size()) {
        for (size_t at = p.find("..", start); at != std::string::npos; at = p.find("..", at + 1)) {
            const bool begins = at == 0 || p[at - 1] == '/' || p[at - 1] == '\\';
            const bool ends = at + 2 == p.size() || p[at + 2] == '/' || p[at + 2] == '\\';
            if (begins && ends) m.safe = false;
        }
    }
    if (!m.safe) names = {p};  // listed at the root under its whole name
    return !names.empty();
}

// The drive's folder tree, built as the headers are read: each folder is
// found by its parent and its name as stored.
class Tree {
  public:
    explicit Tree(std::vector<Member>& members) : members_(members) {}

    // Puts a member read from the headers into the tree, with the folders
    // its path names but no header gives ("ART/C1.TXT" without "ART/"). A
    // member deeper than DOS's paths reach is left out, its folders kept.
    void place(Member m, const std::vector<std::string>& names) {
        size_t parent = SIZE_MAX;
        if (!m.safe) {
            m.name = m.path;
        } else {
            const size_t folders = std::min(names.size() - 1, ARCHIVE_MAX_PATH_NAMES);
            for (size_t i = 0; i < folders; ++i) parent = folder(parent, names[i], m);
            if (names.size() > ARCHIVE_MAX_PATH_NAMES) return;
            m.name = names.back();
        }
        m.parent = parent;
        if (m.directory && m.safe) {
            const auto [at, added] = folders_.try_emplace({parent, m.name}, members_.size());
            if (!added) {
                // Named before by a member inside it, or twice: one folder.
                Member& known = members_[at->second];
                if (known.index == SIZE_MAX) {
                    known.index = m.index;
                    known.path = m.path;
                    known.date = m.date;
                    known.time = m.time;
                }
                return;
            }
        }
        members_.push_back(std::move(m));
    }

    // Each member in its folder's list of children, the root's in `root`.
    void link(std::vector<size_t>& root) {
        for (size_t i = 0; i < members_.size(); ++i) {
            const size_t parent = members_[i].parent;
            (parent == SIZE_MAX ? root : members_[parent].children).push_back(i);
        }
    }

  private:
    size_t folder(size_t parent, const std::string& name, const Member& inside) {
        const auto [at, added] = folders_.try_emplace({parent, name}, members_.size());
        if (added) {
            Member d;
            d.name = name;
            d.parent = parent;
            d.directory = true;
            d.index = SIZE_MAX;
            d.date = inside.date;
            d.time = inside.time;
            members_.push_back(std::move(d));
        }
        return at->second;
    }

    std::vector<Member>& members_;
    std::map<std::pair<size_t, std::string>, size_t> folders_;
};

// The paths of the archive's floppy images, in the archive's order.
std::vector<std::string> image_paths(const std::vector<Member>& members) {
    std::vector<std::string> paths;
    for (const Member& m : members)
        if (m.image && m.safe && !m.directory) paths.push_back(m.path);
    return paths;
}

class ArchiveDrive final : public Drive {
  public:
    ArchiveDrive(Source src, std::vector<Member> members, std::vector<size_t> root)
        : src_(std::move(src)), members_(std::move(members)), root_(std::move(root)) {}

    bool open(const char name11[11], DriveFile& file) override {
        char wanted[11];
        for (int i = 0; i < 11; ++i)
            wanted[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name11[i])));
        const Member* best = nullptr;
        for (const size_t i : root_) {
            const Member& m = members_[i];
            char name[11];
            if (m.directory || !m.safe || !host_name_to_fcb_name(m.name, name) ||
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
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, m.size - offset));
        if (om->kept) {
            std::memcpy(out, om->kept->data() + offset, want);
            return want;
        }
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
            const size_t got =
                read(file, static_cast<uint32_t>(offset), buffer.data(), buffer.size());
            if (got == 0) ok = false;
            size_t written = 0;
            while (ok && written < got) {
                const ssize_t n = ::write(fd, buffer.data() + written, got - written);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0)
                    ok = false;
                else
                    written += static_cast<size_t>(n);
            }
            offset += got;
        }
        if (::close(fd) != 0) ok = false;
        if (!ok) ::unlink(host_path.c_str());
        return ok;
    }

    std::string host_directory() const override { return ""; }
    // An archive of several floppy images says how to open one.
    std::string describe() const override {
        const std::vector<std::string> images = image_paths(members_);
        if (images.size() < 2) return "archive " + src_.name;
        return "archive " + src_.name + ", which holds " + std::to_string(images.size()) +
               " floppy images: open one as ARCHIVE:MEMBER, e.g. --drive=C:" + src_.name + ":" +
               images.front();
    }

    bool list(const std::string& directory, std::vector<DriveEntry>& entries) override {
        std::vector<std::string> names;
        if (!split_drive_path(directory, names)) return false;
        std::vector<const std::vector<size_t>*> folders{&root_};
        if (!names.empty()) {
            folders.clear();
            for (const size_t i : matching(names, true)) folders.push_back(&members_[i].children);
            if (folders.empty()) return false;
        }
        entries.clear();
        for (const std::vector<size_t>* children : folders) {
            for (const size_t i : *children) {
                const Member& m = members_[i];
                DriveEntry e;
                e.name = m.name;
                char name11[11];
                e.has_fcb_name = m.safe && host_name_to_fcb_name(e.name, name11);
                e.size = m.directory
                             ? 0
                             : static_cast<uint32_t>(std::min<uint64_t>(m.size, 0xFFFFFFFFu));
                e.date = m.date;
                e.time = m.time;
                e.attributes = m.directory ? attribute::DIRECTORY : attribute::ARCHIVE;
                e.problem = m.problem;
                entries.push_back(std::move(e));
            }
        }
        std::sort(entries.begin(), entries.end(),
                  [](const DriveEntry& a, const DriveEntry& b) { return a.name < b.name; });
        return true;
    }

    bool open_path(const std::string& path, DriveFile& file) override {
        const Member* m = member_at(path);
        return m && open_member(*m, file);
    }

    bool open_path_for_stream(const std::string& path, DriveFile& file) override {
        const Member* m = member_at(path);
        return m && open_member(*m, file, false);
    }

  private:
    // The member a path names; of several that differ only in case, the
    // first in byte order.
    const Member* member_at(const std::string& path) const {
        std::vector<std::string> names;
        if (!split_drive_path(path, names) || names.empty()) return nullptr;
        const Member* best = nullptr;
        std::string best_path;
        for (const size_t i : matching(names, false)) {
            std::string p = path_of(i);
            if (!best || p < best_path) {
                best = &members_[i];
                best_path = std::move(p);
            }
        }
        return best;
    }

    struct OpenMember {
        uint32_t id = 0;
        size_t member = 0;
        std::shared_ptr<const std::vector<uint8_t>> kept;  // all its bytes, or null: read them
        Handle handle;
        uint64_t position = 0;  // of the handle within the member's data
    };

    // A member's bytes as inflated at its open, kept for reading it at any
    // offset and opening it again.
    struct Kept {
        size_t member = 0;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        uint64_t last_use = 0;
    };

    // The members (folders, or files) a path names, each of its names
    // matched ignoring case: folders that differ only in case are one.
    std::vector<size_t> matching(const std::vector<std::string>& names, bool directory) const {
        std::vector<size_t> found;
        const std::vector<size_t>* start[] = {&root_};
        std::vector<const std::vector<size_t>*> folders(std::begin(start), std::end(start));
        for (size_t depth = 0; depth < names.size(); ++depth) {
            const bool last = depth + 1 == names.size();
            found.clear();
            for (const std::vector<size_t>* children : folders)
                for (const size_t i : *children) {
                    const Member& m = members_[i];
                    if (m.safe && m.directory == (last ? directory : true) &&
                        same_drive_name(m.name, names[depth]))
                        found.push_back(i);
                }
            folders.clear();
            for (const size_t i : found) folders.push_back(&members_[i].children);
        }
        return found;
    }

    std::string path_of(size_t i) const {
        const Member& m = members_[i];
        if (!m.path.empty()) return m.path;
        return m.parent == SIZE_MAX ? m.name : path_of(m.parent) + "/" + m.name;
    }

    OpenMember* find(uint32_t id) {
        for (OpenMember& om : open_)
            if (om.id == id) return &om;
        return nullptr;
    }

    // Room for `size` more bytes among the kept ones, made by letting go of
    // members no open file reads, the longest unused first; false when
    // there is none.
    bool make_room(uint64_t size) {
        if (size > ARCHIVE_MAX_KEPT_BYTES) return false;
        while (kept_bytes_ + size > ARCHIVE_MAX_KEPT_BYTES) {
            auto oldest = kept_.end();
            for (auto k = kept_.begin(); k != kept_.end(); ++k)
                if (k->bytes.use_count() == 1 &&
                    (oldest == kept_.end() || k->last_use < oldest->last_use))
                    oldest = k;
            if (oldest == kept_.end()) return false;
            kept_bytes_ -= oldest->bytes->size();
            kept_.erase(oldest);
        }
        return true;
    }

    // With `check`, reads the member through once: it opens only when all
    // of it can be read, as much as its header declares, and its bytes are
    // kept while there is room, so that reading it backwards inflates
    // nothing again. Without, the reads find a fault where it is.
    bool open_member(const Member& m, DriveFile& file, bool check = true) {
        if (m.directory || !m.safe || !m.problem.empty() || open_.size() >= MAX_OPEN_MEMBERS)
            return false;
        const size_t at = static_cast<size_t>(&m - members_.data());
        OpenMember om;
        for (Kept& k : kept_)
            if (k.member == at) {
                k.last_use = ++uses_;
                om.kept = k.bytes;
            }
        if (!om.kept && check) {
            std::string why;
            Handle h = open_handle(src_, why);
            uint64_t total = 0;
            std::vector<uint8_t> bytes;
            const bool keep = make_room(m.size);
            if (keep) bytes.reserve(static_cast<size_t>(m.size));
            if (!h || !seek_member(h.get(), m.index) ||
                !read_through(h.get(), ARCHIVE_MAX_MEMBER_BYTES, total, nullptr,
                              keep ? &bytes : nullptr) ||
                total != m.size) {
                members_[at].problem = "damaged";
                return false;
            }
            if (keep) {
                om.kept = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
                kept_.push_back({at, om.kept, ++uses_});
                kept_bytes_ += m.size;
            }
        }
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
    std::vector<size_t> root_;  // the members at the root
    std::vector<OpenMember> open_;
    std::vector<Kept> kept_;
    uint64_t kept_bytes_ = 0, uses_ = 0;
    uint32_t next_id_ = 1;
};

// Reads the catalogue: every header, with the bounds above. Returns false
// with `error` set (and is_archive telling whether it is an archive at all).
bool read_catalogue(const Source& src, std::vector<Member>& members, std::vector<size_t>& root,
                    bool& is_archive, std::string& error) {
    Tree tree(members);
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
            error = src.name + ": the archive has more than " +
                    std::to_string(ARCHIVE_MAX_ENTRIES) + " entries: not opened";
            return false;
        }
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) continue;
        const char* stored = archive_entry_pathname(entry);
        if (!stored) stored = archive_entry_pathname_utf8(entry);
        Member m;
        std::vector<std::string> names;
        if (!split_member_path(stored ? stored : "", m, names)) continue;
        m.directory = type == AE_IFDIR;
        m.index = index;
        if (archive_entry_mtime_is_set(entry))
            dos_date_time(archive_entry_mtime(entry), m.date, m.time);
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
        tree.place(std::move(m), names);
    }
    if (!is_archive) {
        // No header at all: an empty archive of a known format, except that
        // a file that starts with zeros (the end of an empty tar) is no
        // archive.
        const int format = archive_format(h.get());
        is_archive = format != 0 && (format & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR;
        if (!is_archive) return false;
    }
    tree.link(root);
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
        if (m.parent == SIZE_MAX && host_name_to_fcb_name(m.name, name11)) return nullptr;
    }
    return image;
}

// "ART/ISSUE10.IMG" for "art\\issue10.img": the form member paths are
// compared in.
std::string folded_path(const std::string& path) {
    std::string out;
    for (const char c : path) {
        const char d =
            c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (d == '/' && (out.empty() || out.back() == '/')) continue;
        out += d;
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

// Opens the floppy image `image` of the archive, read whole (it is at most
// FAT_IMAGE_MAX_BYTES).
std::unique_ptr<Drive> open_member_image(const Source& src, const Member* image,
                                         std::string& error) {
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

// The archive's drive; with `member`, the drive of that floppy image in it.
std::unique_ptr<Drive> open_source(Source src, bool& is_archive, std::string& error,
                                   const std::string* member = nullptr) {
    std::vector<Member> members;
    std::vector<size_t> root;
    if (!read_catalogue(src, members, root, is_archive, error)) return nullptr;
    if (member) {
        const std::string wanted = folded_path(*member);
        for (const Member& m : members) {
            if (m.directory || !m.safe || m.path.empty() || folded_path(m.path) != wanted) continue;
            if (!m.problem.empty()) {
                error = src.name + ":" + m.path + ": " + m.problem;
                return nullptr;
            }
            if (!m.image) {
                error = src.name + ":" + m.path + ": not a floppy image";
                return nullptr;
            }
            return open_member_image(src, &m, error);
        }
        error = src.name + ": no member " + *member;
        return nullptr;
    }
    const Member* image = lone_image(members);
    if (!image)
        return std::make_unique<ArchiveDrive>(std::move(src), std::move(members), std::move(root));
    return open_member_image(src, image, error);
}

}  // namespace

std::unique_ptr<Drive> open_archive_drive(const std::string& path, bool& is_archive,
                                          std::string& error) {
    Source src;
    src.path = path;
    src.name = path;
    return open_source(std::move(src), is_archive, error);
}

std::unique_ptr<Drive> open_archive_member_drive(const std::string& path, const std::string& member,
                                                 bool& is_archive, std::string& error) {
    Source src;
    src.path = path;
    src.name = path;
    return open_source(std::move(src), is_archive, error, &member);
}

std::vector<std::string> archive_floppy_images(const std::string& path, bool& is_archive,
                                               std::string& error) {
    Source src;
    src.path = path;
    src.name = path;
    std::vector<Member> members;
    std::vector<size_t> root;
    if (!read_catalogue(src, members, root, is_archive, error)) return {};
    return image_paths(members);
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
