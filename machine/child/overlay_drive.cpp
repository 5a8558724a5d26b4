#include "machine/child/overlay_drive.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace pc {

namespace {
std::string key(const char name11[11]) {
    std::string k(name11, 11);
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
}
}  // namespace

std::vector<uint8_t>* OverlayDrive::written(const char name11[11]) {
    auto it = files_.find(key(name11));
    return it == files_.end() ? nullptr : &it->second;
}

std::vector<uint8_t>& OverlayDrive::write(const char name11[11], bool keep) {
    const std::string k = key(name11);
    auto it = files_.find(k);
    if (it != files_.end()) {
        if (!keep) it->second.clear();
        return it->second;
    }
    std::vector<uint8_t>& bytes = files_[k];
    DriveFile file{};
    if (keep && base_ && base_->open(name11, file)) {
        bytes.resize(file.size);
        bytes.resize(base_->read(file, 0, bytes.data(), bytes.size()));
        base_->close(file);
    }
    return bytes;
}

bool OverlayDrive::exists(const char name11[11]) {
    if (written(name11)) return true;
    DriveFile file{};
    if (!base_ || !base_->open(name11, file)) return false;
    base_->close(file);
    return true;
}

bool OverlayDrive::remove(const char name11[11]) {
    stamps_.erase(key(name11));
    return files_.erase(key(name11)) != 0;
}

void OverlayDrive::stamp(const char name11[11], uint16_t& date, uint16_t& time) const {
    auto it = stamps_.find(key(name11));
    if (it == stamps_.end()) return;
    date = it->second.first;
    time = it->second.second;
}

void OverlayDrive::set_stamp(const char name11[11], uint16_t date, uint16_t time) {
    if (files_.count(key(name11))) stamps_[key(name11)] = {date, time};
}

bool OverlayDrive::rename(const char from11[11], const char to11[11]) {
    auto it = files_.find(key(from11));
    if (it == files_.end() || exists(to11)) return false;
    std::vector<uint8_t> bytes = std::move(it->second);
    files_.erase(it);
    files_[key(to11)] = std::move(bytes);
    if (auto s = stamps_.find(key(from11)); s != stamps_.end()) {
        stamps_[key(to11)] = s->second;
        stamps_.erase(key(from11));
    }
    return true;
}

bool OverlayDrive::open(const char name11[11], DriveFile& file) {
    const std::string k = key(name11);
    auto it = files_.find(k);
    if (it == files_.end()) return base_ && base_->open(name11, file);
    auto at = std::find(ids_.begin(), ids_.end(), k);
    if (at == ids_.end()) at = ids_.insert(ids_.end(), k);
    file = DriveFile{};
    file.id = OWN | static_cast<uint32_t>(at - ids_.begin());
    file.size = static_cast<uint32_t>(it->second.size());
    stamp(name11, file.date, file.time);
    return true;
}

size_t OverlayDrive::read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) {
    if (!(file.id & OWN)) return base_ ? base_->read(file, offset, out, count) : 0;
    const size_t index = file.id & ~OWN;
    if (index >= ids_.size()) return 0;
    auto it = files_.find(ids_[index]);
    if (it == files_.end() || offset >= it->second.size()) return 0;
    const size_t n = std::min(count, it->second.size() - offset);
    std::memcpy(out, it->second.data() + offset, n);
    return n;
}

void OverlayDrive::close(const DriveFile& file) {
    if (!(file.id & OWN) && base_) base_->close(file);
}

bool OverlayDrive::extract(const DriveFile& file, const std::string& host_path) {
    if (!(file.id & OWN)) return base_ && base_->extract(file, host_path);
    std::vector<uint8_t> bytes(file.size);
    bytes.resize(read(file, 0, bytes.data(), bytes.size()));
    std::ofstream out(host_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string OverlayDrive::describe() const {
    return (base_ ? base_->describe() : std::string("nothing")) + " with the run's files";
}

bool OverlayDrive::list(const std::string& directory, std::vector<DriveEntry>& entries) {
    entries.clear();
    const bool listed = base_ && base_->list(directory, entries);
    if (!directory.empty()) return listed;
    // The drive's entry of a file the run wrote gives way to the run's.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const DriveEntry& e) {
                                     char name[11];
                                     return e.has_fcb_name && host_name_to_fcb_name(e.name, name) &&
                                            files_.count(key(name));
                                 }),
                  entries.end());
    for (const auto& [name, bytes] : files_) {
        DriveEntry e;
        e.name = fcb_name_to_host_name(name.c_str());
        e.has_fcb_name = true;
        e.size = static_cast<uint32_t>(bytes.size());
        e.attributes = attribute::ARCHIVE;
        stamp(name.c_str(), e.date, e.time);
        entries.push_back(e);
    }
    return true;
}

bool OverlayDrive::open_path(const std::string& path, DriveFile& file) {
    std::vector<std::string> names;
    if (split_drive_path(path, names) && names.size() == 1) {
        char name[11];
        if (host_name_to_fcb_name(names[0], name) && written(name)) return open(name, file);
    }
    return base_ && base_->open_path(path, file);
}

}  // namespace pc
