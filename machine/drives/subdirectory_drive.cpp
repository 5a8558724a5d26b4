/*
 * Presents one directory of another drive as if it were that drive's root. Calls that take a name
 * or path put the directory in front through inside() and pass the result on. Calls that take an
 * open file pass its handle on untouched, because the wrapped drive made it and knows it.
 */
#include "machine/drives/subdirectory_drive.h"

namespace pc {

namespace {

class SubdirectoryDrive final : public Drive {
  public:
    SubdirectoryDrive(std::unique_ptr<Drive> drive, std::string directory)
        : drive_(std::move(drive)), directory_(std::move(directory)) {}

    bool open(const char name11[11], DriveFile& file) override {
        return drive_->open_path(inside(fcb_name_to_host_name(name11)), file);
    }
    size_t read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) override {
        return drive_->read(file, offset, out, count);
    }
    void close(const DriveFile& file) override { drive_->close(file); }
    bool extract(const DriveFile& file, const std::string& host_path) override {
        return drive_->extract(file, host_path);
    }
    // Empty even when the wrapped drive has a host directory, since the root here is not that
    // drive's root.
    std::string host_directory() const override { return ""; }
    std::string describe() const override { return drive_->describe() + ", " + directory_; }
    bool list(const std::string& directory, std::vector<DriveEntry>& entries) override {
        return drive_->list(inside(directory), entries);
    }
    bool open_path(const std::string& path, DriveFile& file) override {
        return drive_->open_path(inside(path), file);
    }
    bool free_bytes(uint64_t& bytes) override { return drive_->free_bytes(bytes); }
    bool open_path_for_stream(const std::string& path, DriveFile& file) override {
        return drive_->open_path_for_stream(inside(path), file);
    }

  private:
    // An empty path means this drive's root, so it gives the directory itself without a trailing
    // backslash. With directory_ "DOCS", "A.TXT" becomes "DOCS\A.TXT" and "" becomes "DOCS".
    std::string inside(const std::string& path) const {
        return path.empty() ? directory_ : directory_ + "\\" + path;
    }

    std::unique_ptr<Drive> drive_;
    std::string directory_;
};

}  // namespace

std::unique_ptr<Drive> open_subdirectory_drive(std::unique_ptr<Drive> drive,
                                               const std::string& directory) {
    return std::make_unique<SubdirectoryDrive>(std::move(drive), directory);
}

}  // namespace pc
