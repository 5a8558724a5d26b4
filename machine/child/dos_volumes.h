// The child's drives as its DOS keeps them: the current drive and each
// drive's current folder, the run's folders and files over each drive
// (with --demo-writable, a folder drive's root itself), files opened by
// path, removed and renamed, folders made and removed, and the entries a
// search finds. No CPU and no registers: each service returns 0 or a DOS
// error code.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/child/dos_paths.h"
#include "machine/child/overlay_drive.h"
#include "machine/child/run_folders.h"
#include "machine/platform/drive.h"

namespace pc::dos {

// The date of the run's own files until one is set, packed: 1 October 1984.
constexpr uint16_t RUN_DATE = ((1984 - 1980) << 9) | (10 << 5) | 1;

// An open file or device, as DOS's system file table has it: shared by
// the handles duplicated from it and by the handles a child inherits,
// position and all.
struct OpenFile {
    Device device = Device::None;
    bool raw = false;  // a device in binary mode (44h 01h bit 5)
    uint8_t drive = 2;
    char name[11] = {};
    std::string folder;                 // "" the root
    Drive* base = nullptr;              // the drive itself
    std::shared_ptr<OverlayDrive> dir;  // the folder's files, the run's first
    DriveFile file{};                   // the drive's, read while not written
    bool overlay = false;               // the run's bytes, kept in `dir`
    bool written = false;
    std::FILE* host = nullptr;  // --demo-writable
    bool host_stamped = false;  // 57h's stamp, given to the host file as it closes
    uint16_t host_date = 0, host_time = 0;
    uint32_t position = 0;
    bool before_start = false;  // sought before the file's start (42h)
    uint8_t mode = 2;           // 0 read, 1 write, 2 both

    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();
};
using FileRef = std::shared_ptr<OpenFile>;

// One entry a search found.
struct Found {
    std::string name;  // "NAME.EXT"
    uint32_t size = 0;
    uint16_t date = 0, time = 0;
    uint8_t attributes = 0;
};

class Volumes {
  public:
    using DriveOf = std::function<Drive*(uint8_t index)>;  // 0 A; null for none
    Volumes(DriveOf drives, uint8_t current, bool writable);
    Volumes(const Volumes&) = delete;
    Volumes& operator=(const Volumes&) = delete;

    Drive* drive(uint8_t index) const;
    uint8_t current_drive() const { return current_; }
    // 0Eh: the drive becomes the current one when it exists; the number
    // of drive letters (at least 5, as DOS's LASTDRIVE).
    uint8_t select_drive(uint8_t index);
    uint8_t drive_letters() const;

    // Folders: 3Bh, 47h (the path without drive and leading '\', "" the
    // root; error 15 for no such drive), 39h, 3Ah.
    uint16_t change_folder(const std::string& path);
    uint16_t current_folder(uint8_t index, std::string& path) const;
    uint16_t make_folder(const std::string& path);
    uint16_t remove_folder(const std::string& path);

    // Opens (or creates, emptied) the file or device a path names.
    uint16_t open(const std::string& path, bool create, uint8_t mode, FileRef& out);
    // Only the run's own files are removed or renamed, and with
    // --demo-writable the regular files of a folder drive's root and of
    // its own folders.
    uint16_t remove(const std::string& path);
    uint16_t rename(const std::string& from, const std::string& to);
    // 43h: a file's attributes (20h, archive), a folder's (10h).
    uint16_t attributes(const std::string& path, uint8_t& attributes);

    // An open file's bytes, at and moving its position.
    uint32_t size(OpenFile& f);
    size_t read(OpenFile& f, uint8_t* out, size_t count);
    // True when all `count` bytes were written; `written` (when given) the
    // bytes written: fewer when the disk is full (the run's budget).
    bool write(OpenFile& f, const uint8_t* data, size_t count, size_t* written = nullptr);
    bool truncate(OpenFile& f);  // the file ends at its position
    // 57h: a file of the drive's its own stamp, the run's the one set
    // (else RUN_DATE), a host file's given to it as it closes.
    void stamp(const OpenFile& f, uint16_t& date, uint16_t& time);
    void set_stamp(OpenFile& f, uint16_t date, uint16_t time);

    // 4Eh, 4Fh and the FCB searches: hidden, system and folder entries
    // only when the attributes ask for them, the volume label only alone.
    uint16_t find_first(const std::string& pattern, uint8_t attributes);
    const Found* find_next();  // null when none is left

  private:
    // Where a path leads: its drive, its folder (which exists) and its
    // last name as given ("" for a path that ends in a folder).
    struct Place {
        uint8_t drive = 0;
        std::string folder;
        std::string name;
    };
    uint16_t locate(const std::string& path, Place& place);
    RunFolders& folders(uint8_t index);
    // With --demo-writable, the host directory of a folder drive whose
    // folder (the root, or one of the drive's own) is written itself; ""
    // when the run's files there stay the run's (a folder the run made, an
    // image, an archive, a run that is not writable).
    std::string writable_folder(uint8_t index, const std::string& folder);
    bool open_for_write(OpenFile& h, bool truncate);

    DriveOf drives_;
    uint8_t current_;
    bool writable_;
    OverlayBudget budget_;  // what the run's files hold, all drives together
    std::array<std::unique_ptr<RunFolders>, 26> folders_;
    std::array<std::string, 26> current_folders_;
    std::vector<Found> found_;
    size_t next_found_ = 0;
};

}  // namespace pc::dos
