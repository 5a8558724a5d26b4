/*
 * Resolves DOS paths to files and folders on the drives and does the work on them for the callers
 * above. A path goes through locate() and its name through canonical(); open() then fills an
 * OpenFile that reads from the drive's own file, from the run's overlay or from a host file. The
 * first change to a drive's file goes through open_for_write(), which moves it to the host file
 * where the folder is writable and to the overlay otherwise. Later calls follow the overlay and
 * host fields it set.
 */
#include "machine/child/dos_volumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "machine/child/host_files.h"

namespace pc::dos {

namespace {

bool separator(char c) {
    return c == '\\' || c == '/';
}
// A name of a path as the folders are named: its 8.3 form in upper case.
bool canonical(const std::string& name, std::string& out) {
    // The trip through the FCB form gives a name one spelling, so folder paths can be compared as
    // plain strings.
    char name11[11];
    if (!host_name_to_fcb_name(name, name11)) return false;
    out = fcb_name_to_host_name(name11);
    return true;
}
// The root is the empty string and paths carry no leading separator, so a name in the root stands
// alone.
std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}

// A DOS date and time as the host's local time.
std::time_t local_time_of(uint16_t date, uint16_t time) {
    // The year counts from 1980 in the top 7 bits, then 4 bits of month and 5 of day: 0021h is 1
    // January 1980. The time holds seconds in twos, so 6000h is noon.
    std::tm t{};
    t.tm_year = (date >> 9) + 80;
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    // Lets mktime work out whether summer time applies on that day.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

// Runs when the last handle or FCB entry sharing the file lets go. A file is held either as a host
// stream or by the drive's id, and an overlay file needs no close.
OpenFile::~OpenFile() {
    if (host) {
        if (host_stamped) {
            // The stamp 57h set, on the file this handle has open: no path
            // is looked up again.
            std::fflush(host);
            // The flush has to come before the stamp, as writing out buffered bytes afterwards
            // would set the file's time anew.
            const std::time_t t = local_time_of(host_date, host_time);
            const timespec times[2] = {{t, 0}, {t, 0}};
            futimens(fileno(host), times);
        }
        std::fclose(host);
    } else if (dir && !overlay && file.id) {
        dir->close(file);
    }
}

Volumes::Volumes(DriveOf drives, uint8_t current, bool writable)
    : drives_(std::move(drives)), current_(current), writable_(writable) {}

// Indexes past 25, NO_DRIVE among them, give null, so this test also guards the tables indexed by
// drive.
Drive* Volumes::drive(uint8_t index) const {
    return index < 26 ? drives_(index) : nullptr;
}

// A drive that does not exist leaves the current one as it was; the count is returned either way.
uint8_t Volumes::select_drive(uint8_t index) {
    if (drive(index)) current_ = index;
    return drive_letters();
}

// The highest drive present sets the count and gaps are included: a drive at index 7 gives 8. It
// is never below 5.
uint8_t Volumes::drive_letters() const {
    uint8_t letters = 5;
    for (uint8_t i = 5; i < 26; ++i)
        if (drive(i)) letters = static_cast<uint8_t>(i + 1);
    return letters;
}

// An empty answer means that changes cannot go to the host. A folder the run made counts as such,
// even on a writable drive. The answer is the drive's host directory, not the folder's, so callers
// pass the folder on as well.
std::string Volumes::writable_folder(uint8_t index, const std::string& folder) {
    Drive* d = drive(index);
    if (!writable_ || !d || folders(index).is_made(folder)) return "";
    return d->host_directory();
}

// Made at the first use of a drive, and all of them draw on the same budget. The index must have
// passed drive() before.
RunFolders& Volumes::folders(uint8_t index) {
    if (!folders_[index]) folders_[index] = std::make_unique<RunFolders>(drive(index), &budget_);
    return *folders_[index];
}

// Splits a path into drive, folder and last name. With "A\B" current, "..\X\F.TXT" gives folder
// "A\X" and name "F.TXT". The folder must exist; whether the name does is left to the caller. The
// place must come in fresh, since its name is not cleared here.
uint16_t Volumes::locate(const std::string& path, Place& place) {
    const DrivePrefix prefix = drive_prefix(path, current_);
    if (!drive(prefix.drive)) return ERROR_PATH_NOT_FOUND;
    const std::string& rest = prefix.rest;
    std::vector<std::string> folder;
    const bool absolute = !rest.empty() && separator(rest[0]);
    // Each drive has its own current folder, and a path without a leading separator starts from
    // the one of its drive, even if that drive is not the current one.
    if (!absolute && !current_folders_[prefix.drive].empty()) {
        const std::string& cwd = current_folders_[prefix.drive];
        // Taken apart into names again so that ".." can drop the last one.
        for (size_t start = 0;;) {
            const size_t end = cwd.find('\\', start);
            folder.push_back(cwd.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    // The names between separators; the last is the name.
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = absolute ? 1 : 0; i < rest.size(); ++i) {
        if (separator(rest[i])) {
            parts.push_back(part);
            part.clear();
        } else {
            part += rest[i];
        }
    }
    // Added even when empty: "A\" ends in an empty name, which means the folder A itself. An empty
    // name in the middle of a path is an error below.
    parts.push_back(part);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        const bool last = i + 1 == parts.size();
        if (name == ".") continue;
        if (name == "..") {
            // There is nothing above the root, so ".." there fails instead of staying.
            if (folder.empty()) return ERROR_PATH_NOT_FOUND;
            folder.pop_back();
            continue;
        }
        // The last name is kept as typed, because a search may have '*' or '?' in it; the callers
        // that need a real name make it canonical themselves.
        if (last) {
            place.name = name;
            break;
        }
        std::string canon;
        if (name.empty() || !canonical(name, canon)) return ERROR_PATH_NOT_FOUND;
        folder.push_back(canon);
    }
    place.drive = prefix.drive;
    place.folder.clear();
    for (const std::string& name : folder) place.folder = join(place.folder, name);
    // Only the folder left at the end is looked up, so "X\..\F" is taken even if there is no X.
    if (!folders(place.drive).is_folder(place.folder)) return ERROR_PATH_NOT_FOUND;
    return 0;
}

uint16_t Volumes::change_folder(const std::string& path) {
    Place place;
    std::string name;
    // An empty name is allowed here, so that "\" and ".." lead to a folder.
    if (locate(path, place) || (!place.name.empty() && !canonical(place.name, name)))
        return ERROR_PATH_NOT_FOUND;
    const std::string target = name.empty() ? place.folder : join(place.folder, name);
    if (!folders(place.drive).is_folder(target)) return ERROR_PATH_NOT_FOUND;
    current_folders_[place.drive] = target;
    return 0;
}

uint16_t Volumes::current_folder(uint8_t index, std::string& path) const {
    if (!drive(index)) return ERROR_INVALID_DRIVE;
    path = current_folders_[index];
    return 0;
}

uint16_t Volumes::make_folder(const std::string& path) {
    Place place;
    std::string name;
    if (locate(path, place) || !canonical(place.name, name)) return ERROR_PATH_NOT_FOUND;
    return folders(place.drive).make(join(place.folder, name));
}

uint16_t Volumes::remove_folder(const std::string& path) {
    Place place;
    std::string name;
    if (locate(path, place) || !canonical(place.name, name)) return ERROR_PATH_NOT_FOUND;
    const std::string target = join(place.folder, name);
    // Removing it would leave relative paths on this drive starting from a folder that is gone.
    if (target == current_folders_[place.drive]) return ERROR_CURRENT_DIRECTORY;
    return folders(place.drive).remove(target);
}

uint16_t Volumes::open(const std::string& path, bool create, uint8_t mode, FileRef& out) {
    auto h = std::make_shared<OpenFile>();
    h->mode = mode;
    // Devices come before the path is looked at, so their names work even behind a folder that
    // does not exist.
    h->device = device_of(path);
    if (h->device != Device::None) {
        out = h;
        return 0;
    }
    Place place;
    if (const uint16_t error = locate(path, place)) return error;
    std::string canon;
    if (!canonical(place.name, canon)) return ERROR_FILE_NOT_FOUND;
    RunFolders& run = folders(place.drive);
    if (run.is_folder(join(place.folder, canon))) return ERROR_ACCESS_DENIED;
    // The name was accepted by canonical() just above, so this conversion needs no test of its
    // own.
    host_name_to_fcb_name(canon, h->name);
    h->drive = place.drive;
    h->folder = place.folder;
    h->base = drive(place.drive);
    h->dir = run.folder(place.folder);
    if (create) {
        if (!open_for_write(*h, true)) return ERROR_ACCESS_DENIED;
    } else if (h->dir->written(h->name)) {
        h->overlay = true;
    } else if (!h->dir->open(h->name, h->file)) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Set last: on an error the caller's reference is untouched and the half-filled object goes
    // away.
    out = h;
    return 0;
}

uint16_t Volumes::remove(const std::string& path) {
    Place place;
    std::string canon;
    char name[11];
    if (device_of(path) != Device::None) return ERROR_FILE_NOT_FOUND;
    if (const uint16_t error = locate(path, place)) return error;
    if (!canonical(place.name, canon)) return ERROR_FILE_NOT_FOUND;
    host_name_to_fcb_name(canon, name);
    RunFolders& run = folders(place.drive);
    if (run.is_folder(join(place.folder, canon))) return ERROR_ACCESS_DENIED;
    const std::shared_ptr<OverlayDrive> dir = run.folder(place.folder);
    // The run's own version is tried first. If there is none, exists() tells a missing file from
    // one that has to be removed on the host.
    if (dir->remove(name)) return 0;
    if (!dir->exists(name)) return ERROR_FILE_NOT_FOUND;
    const std::string host_dir = writable_folder(place.drive, place.folder);
    if (host_dir.empty() || !host_files::remove_file(host_dir, place.folder, canon))
        return ERROR_ACCESS_DENIED;
    return 0;
}

// A fault in the old name answers file not found, one in the new name path not found. The old file
// must exist and the new name must be free, so renaming a file to its own name is refused.
uint16_t Volumes::rename(const std::string& from, const std::string& to) {
    Place a, b;
    std::string old_canon, new_canon;
    char old_name[11], new_name[11];
    if (device_of(from) != Device::None) return ERROR_FILE_NOT_FOUND;
    if (const uint16_t error = locate(from, a)) return error;
    if (!canonical(a.name, old_canon)) return ERROR_FILE_NOT_FOUND;
    if (device_of(to) != Device::None || locate(to, b) || !canonical(b.name, new_canon))
        return ERROR_PATH_NOT_FOUND;
    if (a.drive != b.drive) return ERROR_NOT_SAME_DEVICE;
    host_name_to_fcb_name(old_canon, old_name);
    host_name_to_fcb_name(new_canon, new_name);
    RunFolders& run = folders(a.drive);
    // DOS 2 renames files only, not folders.
    if (run.is_folder(join(a.folder, old_canon))) return ERROR_ACCESS_DENIED;
    const std::shared_ptr<OverlayDrive> from_dir = run.folder(a.folder);
    const std::shared_ptr<OverlayDrive> to_dir = run.folder(b.folder);
    if (!from_dir->exists(old_name)) return ERROR_FILE_NOT_FOUND;
    if (to_dir->exists(new_name) || run.is_folder(join(b.folder, new_canon)))
        return ERROR_ACCESS_DENIED;
    if (OverlayFile* file = from_dir->written(old_name)) {
        if (from_dir == to_dir)
            return from_dir->rename(old_name, new_name) ? 0 : ERROR_ACCESS_DENIED;
        // Into another folder: the bytes and the stamp go with it.
        uint16_t date = 0, time = 0;
        from_dir->stamp(old_name, date, time);
        OverlayFile& moved = to_dir->write(new_name, false);
        uint8_t piece[OverlayFile::PAGE];
        // Copies a page at a time. The source is removed only after the whole copy, so a full disk
        // costs just the partial target, which is taken away again.
        for (uint32_t at = 0; at < file->size();) {
            const size_t got = file->read(at, piece, sizeof piece);
            if (!got || moved.write(at, piece, got) != got) {
                to_dir->remove(new_name);
                return ERROR_ACCESS_DENIED;  // the disk is full
            }
            at += static_cast<uint32_t>(got);
        }
        // Both still zero means that there is no stamp to carry over.
        if (date || time) to_dir->set_stamp(new_name, date, time);
        from_dir->remove(old_name);
        return 0;
    }
    const std::string host_dir = writable_folder(a.drive, a.folder);
    // The old and the new folder must both be on the host; one made by the run has no place there
    // to move a file to or from.
    if (host_dir.empty() || writable_folder(b.drive, b.folder).empty() ||
        !host_files::rename_file(host_dir, a.folder, old_canon, b.folder, new_canon))
        return ERROR_ACCESS_DENIED;
    return 0;
}

// Files and devices answer with the archive bit alone, whatever the drive's entry holds. A path
// that ends in its folder, such as "\", answers as a directory.
uint16_t Volumes::attributes(const std::string& path, uint8_t& attributes) {
    attributes = attribute::ARCHIVE;
    if (device_of(path) != Device::None) return 0;
    Place place;
    std::string canon;
    if (const uint16_t error = locate(path, place)) return error;
    RunFolders& run = folders(place.drive);
    if (place.name.empty()) {
        attributes = attribute::DIRECTORY;
        return 0;
    }
    char name[11];
    if (!canonical(place.name, canon)) return ERROR_FILE_NOT_FOUND;
    host_name_to_fcb_name(canon, name);
    if (run.is_folder(join(place.folder, canon))) {
        attributes = attribute::DIRECTORY;
        return 0;
    }
    return run.folder(place.folder)->exists(name) ? 0 : ERROR_FILE_NOT_FOUND;
}

uint32_t Volumes::size(OpenFile& h) {
    if (h.device != Device::None) return 0;
    // The overlay is asked by name each time, so handles on the same file see each other's growth.
    // The true keeps the contents; false would empty the file.
    if (h.overlay) return static_cast<uint32_t>(h.dir->write(h.name, true).size());
    if (h.host) {
        // Measured by going to the end and back. A failed ftell gives -1, which becomes size 0.
        const long at = std::ftell(h.host);
        std::fseek(h.host, 0, SEEK_END);
        const long end = std::ftell(h.host);
        std::fseek(h.host, at, SEEK_SET);
        return static_cast<uint32_t>(std::max(0L, end));
    }
    return h.file.size;
}

size_t Volumes::read(OpenFile& h, uint8_t* out, size_t count) {
    size_t got = 0;
    if (h.device != Device::None) return 0;
    if (h.overlay) {
        got = h.dir->write(h.name, true).read(h.position, out, count);
    } else if (h.host) {
        // The position that counts is the handle's, not the stream's. The seek also provides the
        // step C requires between writing and reading on one stream.
        std::fseek(h.host, h.position, SEEK_SET);
        got = std::fread(out, 1, count, h.host);
    } else if (h.dir) {
        // Cut to what is left: at 90 of 100 bytes a read of 50 asks for 10, and at or past the end
        // for none.
        got = h.position < h.file.size
                  ? h.dir->read(h.file, h.position, out,
                                std::min<size_t>(count, h.file.size - h.position))
                  : 0;
    }
    h.position += static_cast<uint32_t>(got);
    return got;
}

// Makes the file ready for changes, keeping its contents unless `truncate` is set. On a file that
// is already an overlay or host one it just empties the overlay if asked, so callers can come here
// again.
bool Volumes::open_for_write(OpenFile& h, bool truncate) {
    if (h.overlay || h.host) {
        if (truncate && h.overlay) h.dir->write(h.name, false);
        return true;
    }
    const std::string dir = writable_folder(h.drive, h.folder);
    if (!dir.empty()) {
        // The drive's file is closed and its id cleared before the host file is opened, so the
        // destructor does not close it a second time.
        if (h.dir && h.file.id) h.dir->close(h.file);
        h.file = DriveFile{};
        // The drive's own spelling of an existing file, else upper case;
        // never through a link, and only a regular file of the folder's.
        h.host =
            host_files::open_for_writing(dir, h.folder, fcb_name_to_host_name(h.name), truncate);
        return h.host != nullptr;
    }
    // The overlay starts as a copy of the drive's file, or empty.
    if (h.dir && h.file.id) h.dir->close(h.file);
    h.dir->write(h.name, !truncate);
    h.file = DriveFile{};
    // From here on the calls take the overlay branch, which goes before the host and drive ones.
    h.overlay = true;
    return true;
}

// Access mode is not tested here; the handle table does that before it calls. `written` may be
// null, and a short write returns false with the part that went in counted there.
bool Volumes::write(OpenFile& h, const uint8_t* data, size_t count, size_t* written) {
    if (written) *written = 0;
    if (h.device != Device::None) {
        if (written) *written = count;
        return true;
    }
    // The first write moves a drive's file to the host or the overlay; the position stays, as it
    // belongs to the handle.
    if (!h.overlay && !h.host && !open_for_write(h, false)) return false;
    h.written = true;
    size_t done = count;
    if (h.overlay) {
        // Short when the run's budget is spent: DOS's full disk.
        done = h.dir->write(h.name, true).write(h.position, data, count);
    } else {
        std::fseek(h.host, h.position, SEEK_SET);
        done = std::fwrite(data, 1, count, h.host);
        // Written out at once, because another handle on the same file has a stream of its own and
        // would not see buffered bytes.
        std::fflush(h.host);
    }
    // Moves by what was really written, so after a short write the position stands at the end of
    // the stored part.
    h.position += static_cast<uint32_t>(done);
    if (written) *written = done;
    return done == count;
}

// The position becomes the size, so a file can grow as well as shrink: at 300 a file of 100 bytes
// is extended. Growing an overlay file can fail.
bool Volumes::truncate(OpenFile& h) {
    if (h.device != Device::None) return true;
    if (!h.overlay && !h.host && !open_for_write(h, false)) return false;
    h.written = true;
    if (h.overlay && !h.dir->write(h.name, true).resize(h.position)) return false;
    if (h.host) {
        // Bytes still buffered would go out after the cut and could make the file longer again.
        std::fflush(h.host);
        if (ftruncate(fileno(h.host), h.position) != 0) return false;
    }
    return true;
}

// A drive's file shows its own stamp. Overlay and host files start from the run's date and time 0,
// and a stamp that was set replaces these.
void Volumes::stamp(const OpenFile& h, uint16_t& date, uint16_t& time) {
    date = h.file.date;
    time = h.file.time;
    if (h.device != Device::None || h.overlay || h.host) {
        date = RUN_DATE;
        time = 0;
    }
    if (h.host && h.host_stamped) {
        date = h.host_date;
        time = h.host_time;
    } else if (h.overlay) {
        h.dir->stamp(h.name, date, time);
    }
}

void Volumes::set_stamp(OpenFile& h, uint16_t date, uint16_t time) {
    if (h.device != Device::None) return;
    // A new stamp is a change to the file, so it moves a drive's file just as a first write does.
    if (!h.overlay && !h.host && !open_for_write(h, false)) return;
    if (h.host) {
        // Kept until the file closes, since later writes would change the host's time again.
        h.host_stamped = true;
        h.host_date = date;
        h.host_time = time;
    } else {
        h.dir->set_stamp(h.name, date, time);
    }
}

// Gathers all matches at once, so files made or deleted during the search do not disturb
// find_next(). There is one list, and a new search replaces the one before.
uint16_t Volumes::find_first(const std::string& path, uint8_t attributes) {
    found_.clear();
    next_found_ = 0;
    Place place;
    if (locate(path, place)) return ERROR_PATH_NOT_FOUND;
    std::vector<DriveEntry> entries;
    if (!folders(place.drive).list(place.folder, entries)) return ERROR_PATH_NOT_FOUND;
    char pattern[11];
    fcb_pattern(place.name, pattern);
    if (!place.folder.empty() && (attributes & attribute::DIRECTORY)) {
        // A folder other than the root starts with "." and "..", folders
        // with the folder's own stamp.
        const size_t cut = place.folder.rfind('\\');
        const std::string parent = cut == std::string::npos ? "" : place.folder.substr(0, cut);
        // "A\B" splits into parent "A" and own name "B"; for "A" the parent is the root. The stamp
        // is in the parent's listing, and both values stay 0 if the folder is not found there.
        const std::string own = place.folder.substr(cut == std::string::npos ? 0 : cut + 1);
        uint16_t date = 0, time = 0;
        std::vector<DriveEntry> above;
        if (folders(place.drive).list(parent, above)) {
            for (const DriveEntry& e : above) {
                std::string name;
                if ((e.attributes & attribute::DIRECTORY) && canonical(e.name, name) &&
                    name == own) {
                    date = e.date;
                    time = e.time;
                    break;
                }
            }
        }
        for (const char* dots : {".", ".."}) {
            char name[11];
            std::memset(name, ' ', 11);
            std::memcpy(name, dots, std::strlen(dots));
            if (fcb_matches(pattern, name))
                found_.push_back({dots, 0, date, time, attribute::DIRECTORY});
        }
    }
    for (const DriveEntry& e : entries) {
        char name[11];
        // Names that have no FCB form cannot be opened by the child, so they are not shown to it.
        if (!e.has_fcb_name || !host_name_to_fcb_name(e.name, name) || !fcb_matches(pattern, name))
            continue;
        const uint8_t special = e.attributes & (attribute::HIDDEN | attribute::SYSTEM |
                                                attribute::DIRECTORY | attribute::VOLUME_LABEL);
        // These bits must be asked for: a hidden file is skipped when `attributes` is 0. Asking
        // for them adds entries and does not shut out plain files. Other bits, such as archive,
        // play no part.
        if ((special & ~attributes) != 0) continue;
        found_.push_back({fcb_name_to_host_name(name), e.size, e.date, e.time, e.attributes});
    }
    return found_.empty() ? ERROR_NO_MORE_FILES : 0;
}

// Null at the end of the list. The pointer is into found_, so it holds only until the next
// find_first().
const Found* Volumes::find_next() {
    return next_found_ < found_.size() ? &found_[next_found_++] : nullptr;
}

}  // namespace pc::dos
