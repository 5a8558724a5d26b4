/*
 * Serves DOS file reads and writes from 4 KiB pages held in memory, taking whatever was not
 * changed from a lower drive. OverlayDrive looks a name up in files_ first and then asks base_. An
 * OverlayFile fetches unchanged bytes through its drive's read_base and reports its page count to
 * the budget the drive points to, so the drive must outlive its files. Writes and extensions test
 * the budget before they touch a page or the size, so a refusal leaves the file and the count in
 * step.
 */
#include "machine/child/overlay_drive.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace pc {

namespace {
// Upper case makes lookups in files_ and stamps_ ignore case. Exactly 11 characters are taken,
// with no terminator needed.
std::string key(const char name11[11]) {
    std::string k(name11, 11);
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
}
constexpr uint64_t MAX_FILE = 0xFFFFFFFFu;  // a DOS file's size is 32 bits
}  // namespace

// ---- a file of the run's: its base and its pages

OverlayFile::OverlayFile(OverlayDrive& drive, std::string base_name, uint32_t base_size)
    : drive_(drive), base_name_(std::move(base_name)), base_size_(base_size), size_(base_size) {}

OverlayFile::~OverlayFile() {
    drive_.budget_->used -= charged_ * PAGE;
}

// Counts in pages, not bytes. With a base of 10000 bytes (3 pages), a size of 20000 (5 pages) and
// one base page changed, the result is 1 + 2 = 3 pages.
uint64_t OverlayFile::charge(uint64_t size, uint64_t covered) const {
    // The pages changed within the base, and every page past it: a disk
    // would hold them all, zeros or not.
    const uint64_t base_pages = pages_of(base_size_), pages = pages_of(size);
    return covered + (pages > base_pages ? pages - base_pages : 0);
}

// Replaces this file's share of the common total. The old charge is part of used, so taking it off
// first cannot wrap.
void OverlayFile::recharge(uint64_t pages) {
    drive_.budget_->used = drive_.budget_->used - charged_ * PAGE + pages * PAGE;
    charged_ = pages;
}

// A new page is filled from the base so that a write of a few bytes leaves the rest of it as it
// was. This raises covered_ but not the budget; write calls recharge afterwards.
uint8_t* OverlayFile::page(uint32_t index) {
    auto it = pages_.find(index);
    if (it != pages_.end()) return it->second.get();
    auto bytes = std::make_unique<uint8_t[]>(PAGE);  // zeros
    const uint64_t start = static_cast<uint64_t>(index) * PAGE;
    if (start < base_size_) {
        // The base may end inside this page: with base_size_ 5000, page 1 takes 904 bytes and the
        // rest stays zero.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(PAGE, base_size_ - start));
        drive_.read_base(base_name_, static_cast<uint32_t>(start), bytes.get(), n);
        ++covered_;
    }
    return pages_.emplace(index, std::move(bytes)).first->second.get();
}

// Walks the range in spans, each one either part of a kept page or a gap up to the next kept page.
// No page is created, so reading costs nothing against the budget.
size_t OverlayFile::read(uint32_t offset, uint8_t* out, size_t count) const {
    if (offset >= size_) return 0;
    const uint64_t end = std::min<uint64_t>(size_, static_cast<uint64_t>(offset) + count);
    uint64_t at = offset;
    while (at < end) {
        const uint32_t index = static_cast<uint32_t>(at / PAGE);
        auto it = pages_.lower_bound(index);
        uint8_t* to = out + (at - offset);
        if (it != pages_.end() && it->first == index) {
            const uint64_t n = std::min<uint64_t>(end, (index + 1ull) * PAGE) - at;
            std::memcpy(to, it->second.get() + at % PAGE, static_cast<size_t>(n));
            at += n;
            continue;
        }
        // Up to the next kept page: the base's bytes, zeros past them.
        const uint64_t span_end =
            it == pages_.end() ? end : std::min<uint64_t>(end, uint64_t{it->first} * PAGE);
        uint64_t n = 0;
        if (at < base_size_) {
            const uint64_t want = std::min<uint64_t>(span_end, base_size_) - at;
            n = drive_.read_base(base_name_, static_cast<uint32_t>(at), to,
                                 static_cast<size_t>(want));
        }
        // read_base may give less than asked, at the base's end or when the base cannot be opened;
        // zeroing the rest keeps old bytes of the caller's buffer from showing.
        std::memset(to + n, 0, static_cast<size_t>(span_end - at - n));
        at = span_end;
    }
    return static_cast<size_t>(end - offset);
}

// Splits the data at page boundaries and commits piece by piece: 10 bytes at offset 4090 go as 6
// to page 0 and 4 to page 1. When a piece does not fit, the earlier ones stay written.
size_t OverlayFile::write(uint32_t offset, const uint8_t* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        const uint64_t at = static_cast<uint64_t>(offset) + done;
        if (at >= MAX_FILE) break;
        const uint32_t index = static_cast<uint32_t>(at / PAGE);
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>({PAGE - at % PAGE, count - done, MAX_FILE - at}));
        // What this piece costs: the page, when it is the base's and not
        // yet kept, and the pages between the end and it.
        const uint64_t new_size = std::max<uint64_t>(size_, at + n);
        // Worked out before page() runs, because page() raises covered_ itself; the charge tested
        // here is then the one the file ends up with.
        const bool new_covered = !pages_.count(index) && uint64_t{index} * PAGE < base_size_;
        const uint64_t pages = charge(new_size, covered_ + (new_covered ? 1 : 0));
        const OverlayBudget& budget = *drive_.budget_;
        // The file's old charge comes out before the new one goes in, so rewriting a page already
        // counted passes even at the limit.
        if (budget.used - charged_ * PAGE + pages * PAGE > budget.limit) break;  // the disk is full
        std::memcpy(page(index) + at % PAGE, data + done, n);
        size_ = static_cast<uint32_t>(new_size);
        recharge(pages);
        done += n;
    }
    return done;
}

bool OverlayFile::resize(uint32_t size) {
    if (size >= size_) {
        const uint64_t pages = charge(size, covered_);
        const OverlayBudget& budget = *drive_.budget_;
        if (budget.used - charged_ * PAGE + pages * PAGE > budget.limit) return false;
        size_ = size;
        recharge(pages);
        return true;
    }
    // Cut: the pages past the end go, the last one's tail is zeros again
    // (an extension reads zeros), and the base shows no further.
    const uint32_t keep = static_cast<uint32_t>(pages_of(size));
    // With pages 0 to 2 kept, a cut to 5000 gives keep = 2: page 2 goes, and page 1 is zeroed from
    // byte 904 on.
    pages_.erase(pages_.lower_bound(keep), pages_.end());
    if (size % PAGE) {
        auto it = pages_.find(size / PAGE);
        if (it != pages_.end()) std::memset(it->second.get() + size % PAGE, 0, PAGE - size % PAGE);
    }
    // This is lasting: a later extension must not bring the base's old bytes back.
    base_size_ = std::min(base_size_, size);
    size_ = size;
    const uint32_t base_pages = static_cast<uint32_t>(pages_of(base_size_));
    // Counted afresh, since both the erased pages and the shorter base change it. A cut cannot
    // raise the charge, so it needs no budget test.
    covered_ = static_cast<uint64_t>(std::distance(pages_.begin(), pages_.lower_bound(base_pages)));
    recharge(charge(size_, covered_));
    return true;
}

// ---- the drive

OverlayDrive::~OverlayDrive() {
    files_.clear();
    for (const auto& [name, file] : open_bases_) base_->close(file);
}

// Keeps at most OPEN_BASES lower files open, the last used in front; a miss closes the one at the
// back once its own open has succeeded. A file without a base has an empty name, fails the length
// test and gets 0 bytes.
size_t OverlayDrive::read_base(const std::string& name11, uint32_t offset, uint8_t* out,
                               size_t count) {
    if (!base_ || name11.size() != 11) return 0;
    auto it = std::find_if(open_bases_.begin(), open_bases_.end(),
                           [&](const auto& open) { return open.first == name11; });
    if (it == open_bases_.end()) {
        DriveFile file{};
        if (!base_->open(name11.c_str(), file)) return 0;
        if (open_bases_.size() >= OPEN_BASES) {
            base_->close(open_bases_.back().second);
            open_bases_.pop_back();
        }
        open_bases_.emplace_front(name11, file);
    } else if (it != open_bases_.begin()) {
        std::rotate(open_bases_.begin(), it, it + 1);
    }
    return base_->read(open_bases_.front().second, offset, out, count);
}

OverlayFile* OverlayDrive::written(const char name11[11]) {
    auto it = files_.find(key(name11));
    return it == files_.end() ? nullptr : it->second.get();
}

OverlayFile& OverlayDrive::write(const char name11[11], bool keep) {
    const std::string k = key(name11);
    auto it = files_.find(k);
    if (it != files_.end()) {
        if (!keep) it->second->clear();
        return *it->second;
    }
    // The drive's file is read from where it is, page by page as the run
    // changes it: nothing of it is copied now.
    std::string base_name;
    uint32_t base_size = 0;
    DriveFile file{};
    // Opened just to learn the size; read_base opens it again by name when bytes are needed. If
    // this open fails, the new file starts empty.
    if (keep && base_ && base_->open(name11, file)) {
        base_name = std::string(name11, 11);
        base_size = file.size;
        base_->close(file);
    }
    auto made = std::make_unique<OverlayFile>(*this, base_name, base_size);
    return *files_.emplace(k, std::move(made)).first->second;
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

// The target must be free among the run's files and on the lower drive, so renaming a file to its
// own name fails too.
bool OverlayDrive::rename(const char from11[11], const char to11[11]) {
    auto it = files_.find(key(from11));
    if (it == files_.end() || exists(to11)) return false;
    std::unique_ptr<OverlayFile> file = std::move(it->second);
    files_.erase(it);
    files_[key(to11)] = std::move(file);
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
    // A name keeps its index for good, so opening it again gives the same id. The id leads to a
    // name, not to a file: after a remove, read finds nothing and returns 0.
    auto at = std::find(ids_.begin(), ids_.end(), k);
    if (at == ids_.end()) at = ids_.insert(ids_.end(), k);
    file = DriveFile{};
    file.id = OWN | static_cast<uint32_t>(at - ids_.begin());
    file.size = it->second->size();
    stamp(name11, file.date, file.time);
    return true;
}

// The OWN bit picks the side, so ids from the lower drive must leave it clear. The run's files are
// read at their present size, not at file.size.
size_t OverlayDrive::read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) {
    if (!(file.id & OWN)) return base_ ? base_->read(file, offset, out, count) : 0;
    const size_t index = file.id & ~OWN;
    if (index >= ids_.size()) return 0;
    auto it = files_.find(ids_[index]);
    return it == files_.end() ? 0 : it->second->read(offset, out, count);
}

void OverlayDrive::close(const DriveFile& file) {
    if (!(file.id & OWN) && base_) base_->close(file);
}

// For the run's files this copies up to the size recorded at open and stops early if the file has
// been cut since. A host file that cannot be opened or written gives false.
bool OverlayDrive::extract(const DriveFile& file, const std::string& host_path) {
    if (!(file.id & OWN)) return base_ && base_->extract(file, host_path);
    std::ofstream out(host_path, std::ios::binary);
    std::vector<uint8_t> buffer(64 * 1024);
    for (uint64_t at = 0; at < file.size && out;) {
        const size_t n = read(file, static_cast<uint32_t>(at), buffer.data(), buffer.size());
        if (n == 0) break;
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
        at += n;
    }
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
    for (const auto& [name, file] : files_) {
        DriveEntry e;
        e.name = fcb_name_to_host_name(name.c_str());
        e.has_fcb_name = true;
        e.size = file->size();
        e.attributes = attribute::ARCHIVE;
        stamp(name.c_str(), e.date, e.time);
        entries.push_back(e);
    }
    return true;
}

// Just a path of a single name that the run has written is answered here; the others go to the
// lower drive.
bool OverlayDrive::open_path(const std::string& path, DriveFile& file) {
    std::vector<std::string> names;
    if (split_drive_path(path, names) && names.size() == 1) {
        char name[11];
        if (host_name_to_fcb_name(names[0], name) && written(name)) return open(name, file);
    }
    return base_ && base_->open_path(path, file);
}

}  // namespace pc
