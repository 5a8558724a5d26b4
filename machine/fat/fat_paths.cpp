// Listings and paths of floppy images: the root directory and the
// subdirectories below it, as their cluster chains hold them.
#include <cstring>

#include "machine/fat/fat_image.h"

namespace pc {

namespace {

constexpr size_t ENTRY_BYTES = 32;

// Directory fields are stored low byte first, so the bytes 21h 5Ah read as 5A21h whatever the
// host's byte order.
uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// An all-blank field comes out empty: find_last_not_of then returns npos, and npos + 1 wraps to 0,
// so the erase takes the whole string.
std::string trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

std::vector<FatImage::DirectoryRecord> FatImage::read_directory(uint32_t first_cluster) const {
    // Where the directory's entries lie: the root's fixed area, or the
    // clusters of a subdirectory's chain (ended at a loop or a bad value).
    std::vector<std::pair<size_t, size_t>> areas;  // (offset, entry count)
    if (first_cluster == 0) {
        areas.emplace_back(root_offset_, geometry_.root_entries);
    } else {
        // Indexed by cluster number, so two unused slots lie in front: data clusters run from 2 to
        // cluster_count + 1.
        std::vector<bool> seen(static_cast<size_t>(geometry_.cluster_count) + 2, false);
        // The range test must come before seen[c], which would otherwise be indexed past its end.
        // An end-of-chain mark lies above the data clusters, so it stops the loop just as a
        // damaged value does.
        for (uint32_t c = first_cluster; c >= 2 && c <= geometry_.cluster_count + 1 && !seen[c];
             c = fat_entry(c)) {
            seen[c] = true;
            areas.emplace_back(data_offset_ + static_cast<size_t>(c - 2) * cluster_bytes_,
                               cluster_bytes_ / ENTRY_BYTES);
        }
    }
    std::vector<DirectoryRecord> records;
    for (const auto& [offset, count] : areas) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t raw[ENTRY_BYTES];
            copy_out(offset + i * ENTRY_BYTES, raw, ENTRY_BYTES);
            // A 00h first byte ends the whole directory, so later clusters of the chain are not
            // looked at either.
            if (raw[0] == 0x00) return records;
            const uint8_t attributes = raw[11];
            if (raw[0] == 0xE5 || (attributes & 0x0F) == 0x0F || raw[0] == '.') continue;
            // Must follow the deleted-entry test above: E5h there marks a deleted entry, and 05h
            // is how a live name beginning with E5h is stored.
            if (raw[0] == 0x05) raw[0] = 0xE5;
            DirectoryRecord r;
            DriveEntry& e = r.entry;
            // A label is one 11-character name; splitting it as 8.3 would put a dot into labels
            // longer than eight characters.
            if ((attributes & attribute::VOLUME_LABEL) != 0) {
                e.name = trimmed(raw, 11);
            } else {
                e.name = trimmed(raw, 8);
                const std::string ext = trimmed(raw + 8, 3);
                if (!ext.empty()) e.name += "." + ext;
            }
            e.has_fcb_name = true;
            e.attributes = attributes;
            e.time = u16(raw + 22);
            e.date = u16(raw + 24);
            std::memcpy(&e.size, raw + 28, 4);
            if ((attributes & attribute::DIRECTORY) != 0) e.size = 0;
            r.first_cluster = u16(raw + 26);
            records.push_back(std::move(r));
        }
    }
    return records;
}

// Starts at the root and reads one directory per name, so an empty list gives cluster 0. On
// failure, cluster may hold the last directory that was found.
bool FatImage::find_directory(const std::vector<std::string>& names, uint32_t& cluster) const {
    cluster = 0;
    for (const std::string& name : names) {
        bool found = false;
        for (const DirectoryRecord& r : read_directory(cluster)) {
            if ((r.entry.attributes & attribute::DIRECTORY) == 0 ||
                (r.entry.attributes & attribute::VOLUME_LABEL) != 0 ||
                !same_drive_name(r.entry.name, name))
                continue;
            // A subdirectory starting at cluster 0 or 1 is damaged.
            if (r.first_cluster < 2) return false;
            cluster = r.first_cluster;
            found = true;
            break;
        }
        if (!found) return false;
    }
    return true;
}

bool FatImage::list(const std::string& directory, std::vector<DriveEntry>& entries) {
    std::vector<std::string> names;
    uint32_t cluster = 0;
    if (!split_drive_path(directory, names) || !find_directory(names, cluster)) return false;
    // Cleared only once the path is resolved, so the caller's list is left as it was when the
    // directory is absent.
    entries.clear();
    for (DirectoryRecord& r : read_directory(cluster)) entries.push_back(std::move(r.entry));
    return true;
}

bool FatImage::open_path(const std::string& path, DriveFile& file) {
    std::vector<std::string> names;
    if (!split_drive_path(path, names) || names.empty()) return false;
    // The last name is the file and those before it are directories, so a single name is looked up
    // in the root.
    const std::string wanted = names.back();
    names.pop_back();
    uint32_t cluster = 0;
    if (!find_directory(names, cluster)) return false;
    for (const DirectoryRecord& r : read_directory(cluster)) {
        if ((r.entry.attributes & (attribute::DIRECTORY | attribute::VOLUME_LABEL | 0x40)) != 0)
            continue;
        if (same_drive_name(r.entry.name, wanted)) return open_record(r, file);
    }
    return false;
}

bool FatImage::open_record(const DirectoryRecord& record, DriveFile& file) {
    OpenFile opened;
    opened.size = record.entry.size;
    walk_chain(record.first_cluster, record.entry.name, opened);
    // Id 0 is not handed out, even after the 32-bit counter has wrapped round.
    if (next_id_ == 0) next_id_ = 1;
    const uint32_t id = next_id_++;
    open_files_.emplace_back(id, std::move(opened));
    file.id = id;
    file.size = record.entry.size;
    file.date = record.entry.date;
    file.time = record.entry.time;
    return true;
}

}  // namespace pc
