// The files a run writes, kept in memory over a drive that stays as it
// is: a file the run creates or writes is found here first, with what it
// holds now; the rest comes from the drive below. Only the root takes the
// run's files; folders are the drive's own.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machine/platform/drive.h"

namespace pc {

// What the run's files may hold of their own, on all drives together:
// 32 MiB, the most a DOS 2.x disk held. Each 4 KiB page a file changed
// over the drive's file it started as, and each page it has past that
// file's end, counts; past the budget the disk is full.
struct OverlayBudget {
    static constexpr uint64_t DEFAULT_LIMIT = 32u << 20;
    uint64_t limit = DEFAULT_LIMIT;
    uint64_t used = 0;
};

class OverlayDrive;

// A file of the run's: the drive's file it started as (its base; none for
// a new file), the pages the run changed over it, and its size now. A large
// file opened for writing costs only the pages written.
class OverlayFile {
  public:
    static constexpr uint32_t PAGE = 4096;
    OverlayFile(OverlayDrive& drive, std::string base_name, uint32_t base_size);
    ~OverlayFile();
    OverlayFile(const OverlayFile&) = delete;
    OverlayFile& operator=(const OverlayFile&) = delete;

    uint32_t size() const { return size_; }
    size_t read(uint32_t offset, uint8_t* out, size_t count) const;
    // The bytes written at `offset`: fewer than `count` when the budget
    // runs out (the disk is full), or at the 4 GiB a DOS file reaches.
    size_t write(uint32_t offset, const uint8_t* data, size_t count);
    // Cut or extended (with zeros) to `size`; false, the file as it was,
    // when the budget does not hold the extension.
    bool resize(uint32_t size);
    void clear() { resize(0); }
    // The pages kept in memory.
    size_t pages() const { return pages_.size(); }

  private:
    static uint64_t pages_of(uint64_t bytes) { return (bytes + PAGE - 1) / PAGE; }
    // What the file counts against the budget at `size` with `covered`
    // pages of the base's changed, in pages.
    uint64_t charge(uint64_t size, uint64_t covered) const;
    void recharge(uint64_t pages);
    uint8_t* page(uint32_t index);  // created (from the base) when not kept

    OverlayDrive& drive_;
    std::string base_name_;  // the drive's 11-character name; "" for none
    uint32_t base_size_;     // how much of the base still shows
    uint32_t size_;
    std::map<uint32_t, std::unique_ptr<uint8_t[]>> pages_;
    uint64_t covered_ = 0;  // kept pages that lie within the base
    uint64_t charged_ = 0;  // pages counted against the budget
};

class OverlayDrive final : public Drive {
  public:
    // `budget` is shared by the overlays of a run (null: one of its own).
    explicit OverlayDrive(Drive* base, OverlayBudget* budget = nullptr)
        : base_(base), budget_(budget ? budget : &own_budget_) {}
    ~OverlayDrive() override;

    bool open(const char name11[11], DriveFile& file) override;
    size_t read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) override;
    void close(const DriveFile& file) override;
    bool extract(const DriveFile& file, const std::string& host_path) override;
    std::string host_directory() const override { return ""; }
    std::string describe() const override;
    // The root: the drive's entries, a written file once with its size now;
    // folders as the drive has them.
    bool list(const std::string& directory, std::vector<DriveEntry>& entries) override;
    bool open_path(const std::string& path, DriveFile& file) override;

    // A file the run has written, or null.
    OverlayFile* written(const char name11[11]);
    // A file the run writes: emptied, or (keep) starting as the drive's.
    OverlayFile& write(const char name11[11], bool keep);
    // Only the run's own files can be removed or renamed; false otherwise.
    bool remove(const char name11[11]);
    bool rename(const char from11[11], const char to11[11]);
    bool exists(const char name11[11]);
    // The date and time of a file of the run's (57h): the one set, else
    // `date` and `time` are left as they are.
    void stamp(const char name11[11], uint16_t& date, uint16_t& time) const;
    void set_stamp(const char name11[11], uint16_t date, uint16_t time);

  private:
    friend class OverlayFile;
    // Bytes of the drive's file `name11` (a base), from a few kept open.
    size_t read_base(const std::string& name11, uint32_t offset, uint8_t* out, size_t count);

    static constexpr uint32_t OWN = 0x80000000u;  // ids of the run's files
    static constexpr size_t OPEN_BASES = 4;
    Drive* base_;
    OverlayBudget own_budget_;
    OverlayBudget* budget_;
    std::deque<std::pair<std::string, DriveFile>> open_bases_;     // the last read first
    std::map<std::string, std::unique_ptr<OverlayFile>> files_;    // by the 11-character name
    std::vector<std::string> ids_;                                 // id & ~OWN: the name
    std::map<std::string, std::pair<uint16_t, uint16_t>> stamps_;  // date, time
};

}  // namespace pc
