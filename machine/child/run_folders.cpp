/*
 * Gives each folder of a run its own OverlayDrive, so that one class handles files at any depth.
 * FolderView makes a lower folder look like a root by putting its path before the names it passes
 * on. RunFolders creates overlays on first use and keeps them in folders_, while made_ records the
 * folders the run added, which have no lower drive under them. Listing joins the two, and make and
 * remove rely on that to judge what is taken or empty.
 */
#include "machine/child/run_folders.h"

#include <algorithm>

namespace pc {

namespace {

// A folder of a drive as a drive of its own: names are looked up under
// the folder's path.
class FolderView final : public Drive {
  public:
    FolderView(Drive* base, std::string path) : base_(base), path_(std::move(path)) {}
    bool open(const char name11[11], DriveFile& file) override {
        return base_->open_path(path_ + "\\" + fcb_name_to_host_name(name11), file);
    }
    size_t read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) override {
        return base_->read(file, offset, out, count);
    }
    void close(const DriveFile& file) override { base_->close(file); }
    bool extract(const DriveFile& file, const std::string& host_path) override {
        return base_->extract(file, host_path);
    }
    std::string host_directory() const override { return ""; }
    std::string describe() const override { return base_->describe() + " \\" + path_; }
    bool list(const std::string& directory, std::vector<DriveEntry>& entries) override {
        return base_->list(directory.empty() ? path_ : path_ + "\\" + directory, entries);
    }
    bool open_path(const std::string& path, DriveFile& file) override {
        return base_->open_path(path_ + "\\" + path, file);
    }

  private:
    Drive* base_;
    std::string path_;
};

// "ART\OLD" gives "ART", and "ART" gives "", the root, so a top-level folder has a parent as well.
std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}
std::string last_of(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A folder counts as present when the drive can list it; the entries themselves are dropped.
bool RunFolders::drive_has(const std::string& path) {
    std::vector<DriveEntry> entries;
    return base_ && base_->list(path, entries);
}

bool RunFolders::is_folder(const std::string& path) {
    return path.empty() || made_.count(path) || drive_has(path);
}

// Overlays are kept because they hold the run's files: a second call must return the same one. A
// path that is no folder adds nothing to the map.
std::shared_ptr<OverlayDrive> RunFolders::folder(const std::string& path) {
    auto it = folders_.find(path);
    if (it == folders_.end()) {
        auto f = std::make_shared<Folder>();
        if (path.empty()) {
            f->overlay = std::make_unique<OverlayDrive>(base_, budget_);
        } else if (made_.count(path)) {
            f->overlay = std::make_unique<OverlayDrive>(nullptr, budget_);
        } else if (drive_has(path)) {
            f->view = std::make_unique<FolderView>(base_, path);
            f->overlay = std::make_unique<OverlayDrive>(f->view.get(), budget_);
        } else {
            return nullptr;
        }
        it = folders_.emplace(path, std::move(f)).first;
    }
    // Owned with the folder's view.
    return std::shared_ptr<OverlayDrive>(it->second, it->second->overlay.get());
}

uint16_t RunFolders::make(const std::string& path) {
    if (path.empty()) return 5;
    if (path.size() > MAX_PATH) return 3;
    const std::shared_ptr<OverlayDrive> parent = folder(parent_of(path));
    if (!parent) return 3;
    char name[11];
    if (!host_name_to_fcb_name(last_of(path), name)) return 3;
    // A new folder may share its name with neither a folder nor a file of the parent. The overlay
    // itself waits for the first call of folder().
    if (is_folder(path) || parent->exists(name) || made_.size() >= MAX_MADE) return 5;
    made_.insert(path);
    return 0;
}

uint16_t RunFolders::remove(const std::string& path) {
    if (!is_folder(path)) return 3;
    if (path.empty() || !made_.count(path)) return 5;
    std::vector<DriveEntry> entries;
    // The listing includes folders made inside this one, so a parent cannot go before its
    // children.
    if (!list(path, entries) || !entries.empty()) return 5;
    made_.erase(path);
    // Forgetting the overlay too means that a folder made again under this path starts with a
    // fresh one.
    folders_.erase(path);
    return 0;
}

bool RunFolders::list(const std::string& path, std::vector<DriveEntry>& entries) {
    entries.clear();
    const std::shared_ptr<OverlayDrive> overlay = folder(path);
    if (!overlay) return false;
    overlay->list("", entries);
    for (const std::string& made : made_) {
        // Direct children only: listing "ART" shows "ART\OLD" as OLD but passes over "ART\OLD\X".
        if (made.empty() || parent_of(made) != path) continue;
        DriveEntry e;
        e.name = last_of(made);
        e.has_fcb_name = true;
        e.attributes = attribute::DIRECTORY;
        entries.push_back(e);
    }
    return true;
}

}  // namespace pc
