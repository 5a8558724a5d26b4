// The folders of a run over a drive that stays as it is: each folder the
// run reaches (the drive's own and those it makes) has an OverlayDrive of
// its own, over a view of the drive's folder, so that the run writes in
// folders as it writes in the root. Folders are named by their path in
// upper case, names joined by '\' ("" the root, "ART\OLD").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/child/overlay_drive.h"
#include "machine/platform/drive.h"

namespace pc {

class RunFolders {
  public:
    // `budget`: what the run's files may hold, shared by every folder of
    // every drive of the run.
    RunFolders(Drive* base, OverlayBudget* budget) : base_(base), budget_(budget) {}
    RunFolders(const RunFolders&) = delete;
    RunFolders& operator=(const RunFolders&) = delete;

    Drive* base() const { return base_; }
    // At most this many folders made, each path at most DOS's 63
    // characters.
    static constexpr size_t MAX_MADE = 256, MAX_PATH = 63;
    // A folder's files, the run's first; null when there is no such folder.
    // A folder removed stays with the files still open in it.
    std::shared_ptr<OverlayDrive> folder(const std::string& path);
    bool is_folder(const std::string& path);
    // A folder the run made (it is not the drive's).
    bool is_made(const std::string& path) const { return made_.count(path) != 0; }
    // A new folder in an existing one: 0, or DOS error 3 (no such parent,
    // a path too long) or 5 (its name is taken, or too many are made).
    uint16_t make(const std::string& path);
    // A folder the run made, once empty: 0, or 3 (no such folder) or 5
    // (the root, the drive's own, or not empty).
    uint16_t remove(const std::string& path);
    // A folder's entries: the drive's, the run's files and folders.
    bool list(const std::string& path, std::vector<DriveEntry>& entries);

  private:
    // The view is the drive's folder as a root (null for the root and the
    // run's folders), the overlay the run's files over it.
    struct Folder {
        std::unique_ptr<Drive> view;
        std::unique_ptr<OverlayDrive> overlay;
    };
    bool drive_has(const std::string& path);
    Drive* base_;
    OverlayBudget* budget_;
    std::map<std::string, std::shared_ptr<Folder>> folders_;
    std::set<std::string> made_;
};

}  // namespace pc
