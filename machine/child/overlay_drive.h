// The files a run writes, kept in memory over a drive that stays as it
// is: a file the run creates or writes is found here first, with what it
// holds now; the rest comes from the drive below. Only the root takes the
// run's files; folders are the drive's own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine/drive.h"

namespace pc {

class OverlayDrive final : public Drive {
  public:
    explicit OverlayDrive(Drive* base) : base_(base) {}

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

    // The bytes of a file the run has written, or null.
    std::vector<uint8_t>* written(const char name11[11]);
    // A file the run writes: emptied, or (keep) starting as the drive's.
    std::vector<uint8_t>& write(const char name11[11], bool keep);
    // Only the run's own files can be removed or renamed; false otherwise.
    bool remove(const char name11[11]);
    bool rename(const char from11[11], const char to11[11]);
    bool exists(const char name11[11]);
    // The date and time of a file of the run's (57h): the one set, else
    // `date` and `time` are left as they are.
    void stamp(const char name11[11], uint16_t& date, uint16_t& time) const;
    void set_stamp(const char name11[11], uint16_t date, uint16_t time);

  private:
    static constexpr uint32_t OWN = 0x80000000u;  // ids of the run's files
    Drive* base_;
    std::map<std::string, std::vector<uint8_t>> files_;            // by the 11-character name
    std::vector<std::string> ids_;                                 // id & ~OWN: the name
    std::map<std::string, std::pair<uint16_t, uint16_t>> stamps_;  // date, time
};

}  // namespace pc
