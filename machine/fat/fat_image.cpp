/*
 * Serves the regular files in the root directory of a FAT12 or FAT16 floppy image held in memory.
 * The openers load the bytes, have read_fat_geometry() work out the disk layout, and build a
 * FatImage only when that succeeds. open() finds a directory entry, follows its FAT chain once and
 * keeps the cluster list under a new id; read() and extract() work from that list until close()
 * drops it. Bytes past the end of the image read as zero, and a damaged chain shortens what can be
 * read and is reported on stderr.
 */
#include "machine/fat/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace pc {

namespace {

constexpr size_t SECTOR = 512;
constexpr size_t ENTRY_BYTES = 32;
constexpr const char* NOT_SUPPORTED = "hard disk images and partitioned images are not supported";

// Built from single bytes because the fields are little-endian and may lie at odd offsets, such as
// 11 in the boot sector.
uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Clearing the lowest set bit leaves zero only for a single-bit value: 512 & 511 is 0, but 768 &
// 767 is 512. Zero passes that test too, so `low` must be at least 1 to keep it out.
bool power_of_two_between(uint32_t value, uint32_t low, uint32_t high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

bool valid_media(uint8_t media) {
    return media == 0xF0 || media >= 0xF8;
}

// Folds ASCII letters only, whatever the locale; bytes from 80h up keep their value and so must
// match exactly.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "NAME.EXT" for messages.
std::string display_name(const char name11[11]) {
    std::string out;
    auto append = [&out](const char* part, int length) {
        // Strips only the padding at the end, so "README  TXT" gives "README.TXT" while a space
        // inside a name stays.
        int end = length;
        while (end > 0 && part[end - 1] == ' ') --end;
        for (int i = 0; i < end; ++i) {
            const auto c = static_cast<unsigned char>(part[i]);
            // Control and non-ASCII bytes become '?', so a damaged name cannot break up the
            // one-line message.
            out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        }
    };
    append(name11, 8);
    if (name11[8] != ' ' || name11[9] != ' ' || name11[10] != ' ') {
        out += '.';
        append(name11 + 8, 3);
    }
    return out;
}

// Computes the cluster count and FAT type of a geometry whose sector fields
// are set; false with a reason when they do not describe a volume.
bool finish_geometry(FatGeometry& g, std::string& error) {
    // Rounds up to whole sectors: 224 entries of 32 bytes are 7168 bytes, or 14 sectors of 512.
    const uint32_t root_sectors =
        (g.root_entries * static_cast<uint32_t>(ENTRY_BYTES) + g.bytes_per_sector - 1) /
        g.bytes_per_sector;
    const uint64_t first_data = static_cast<uint64_t>(g.reserved_sectors) +
                                static_cast<uint64_t>(g.fat_count) * g.sectors_per_fat +
                                root_sectors;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (first_data >= g.total_sectors) {
        error =
            "the boot sector makes no sense (no room for data after the FATs and root "
            "directory): not a FAT12/FAT16 floppy image";
        return false;
    }
    // With 2880 sectors, 1 reserved, two FATs of 9 and 14 for the root, data starts at sector 33
    // and leaves 2847 one-sector clusters. Sectors left over that do not fill a cluster are
    // dropped.
    const uint32_t clusters =
        (g.total_sectors - static_cast<uint32_t>(first_data)) / g.sectors_per_cluster;
    if (clusters == 0) {
        error =
            "the boot sector makes no sense (no data clusters): not a FAT12/FAT16 floppy "
            "image";
        return false;
    }
    if (clusters >= 65525) {
        error = "FAT32 volumes are not supported: not a FAT12/FAT16 floppy image";
        return false;
    }
    // The cluster count alone decides the FAT type: below 4085 it is FAT12. This uses the count
    // from the disk size, before the FAT's own capacity lowers it.
    g.fat16 = clusters >= 4085;
    // A FAT too small for the disk describes only the clusters it has room for.
    const uint64_t fat_bytes = static_cast<uint64_t>(g.sectors_per_fat) * g.bytes_per_sector;
    // FAT12 packs two entries into three bytes. Entries 0 and 1 stand for no cluster, so a FAT of
    // 9 sectors (4608 bytes) has 3072 entries and room for 3070 clusters.
    const uint64_t fat_entries = g.fat16 ? fat_bytes / 2 : fat_bytes * 2 / 3;
    g.cluster_count =
        static_cast<uint32_t>(std::min<uint64_t>(clusters, fat_entries > 2 ? fat_entries - 2 : 0));
    if (g.cluster_count == 0) {
        error =
            "the boot sector makes no sense (the FAT has no room for any cluster): not a "
            "FAT12/FAT16 floppy image";
        return false;
    }
    return true;
}

// Reads the BIOS parameter block; false when its fields make no sense.
bool read_bpb(const uint8_t* boot, FatGeometry& g) {
    // Needs the first 36 bytes of the boot sector; the caller has already refused files shorter
    // than a sector.
    g.bytes_per_sector = u16(boot + 11);
    g.sectors_per_cluster = boot[13];
    g.reserved_sectors = u16(boot + 14);
    g.fat_count = boot[16];
    g.root_entries = u16(boot + 17);
    // A zero 16-bit sector count means the real one is in the 32-bit field at offset 32.
    g.total_sectors = u16(boot + 19) != 0 ? u16(boot + 19) : u32(boot + 32);
    g.media = boot[21];
    g.sectors_per_fat = u16(boot + 22);
    g.has_bpb = true;
    // These limits also keep finish_geometry() from dividing by zero. On failure `g` is already
    // filled with the rejected values, so the caller must not use it.
    return power_of_two_between(g.bytes_per_sector, 128, 4096) &&
           power_of_two_between(g.sectors_per_cluster, 1, 128) && g.reserved_sectors >= 1 &&
           g.fat_count >= 1 && g.fat_count <= 4 && g.root_entries >= 1 && g.total_sectors >= 1 &&
           g.sectors_per_fat >= 1 && valid_media(g.media);
}

// DOS 1.x disks have no parameter block; their media byte (the first byte of
// the FAT, in the sector after the boot sector) tells the format.
struct Dos1Format {
    uint8_t media;
    // Size of the full disk, which is the largest image accepted for this format.
    uint32_t bytes;
    uint32_t sectors_per_cluster;
    uint32_t sectors_per_fat;
    uint32_t root_entries;
};
constexpr Dos1Format DOS1_FORMATS[] = {
    {0xFE, 160 * 1024, 1, 1, 64},
    {0xFC, 180 * 1024, 1, 2, 64},
    {0xFF, 320 * 1024, 2, 1, 112},
    {0xFD, 360 * 1024, 2, 2, 112},
};

bool read_dos1_geometry(const uint8_t* data, size_t size, FatGeometry& g) {
    // The size check covers the three FAT bytes read here: the media byte and the two FFh bytes
    // that must follow it.
    if (size < SECTOR + 3 || data[SECTOR + 1] != 0xFF || data[SECTOR + 2] != 0xFF) return false;
    for (const Dos1Format& format : DOS1_FORMATS) {
        // A shorter file is a truncated image of that disk.
        if (data[SECTOR] != format.media || size > format.bytes) continue;
        // Clears what the failed read_bpb() left in `g`.
        g = FatGeometry{};
        g.bytes_per_sector = SECTOR;
        g.sectors_per_cluster = format.sectors_per_cluster;
        g.reserved_sectors = 1;
        g.fat_count = 2;
        g.root_entries = format.root_entries;
        // For media FDh this gives 720 sectors. The boot sector, four FAT sectors and seven root
        // sectors take 12, leaving 708, or 354 clusters of two sectors.
        g.total_sectors = format.bytes / SECTOR;
        g.sectors_per_fat = format.sectors_per_fat;
        g.media = format.media;
        g.has_bpb = false;
        return true;
    }
    return false;
}

}  // namespace

// The 55h AAh signature can also end a plain boot sector, so the four 16-byte slots at offset 446
// must look like a partition table as well, with at least one in use.
bool looks_like_partitioned_disk(const uint8_t* data, size_t size) {
    if (data == nullptr || size < SECTOR || data[510] != 0x55 || data[511] != 0xAA) return false;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = data + 446 + 16 * i;
        // Checked for empty slots too: a first byte other than 00h or 80h means these bytes are
        // something else, such as boot code.
        if (entry[0] != 0x00 && entry[0] != 0x80) return false;
        // Type 0 marks an unused slot; a used one must have a nonzero start and length.
        if (entry[4] == 0) continue;
        if (u32(entry + 8) == 0 || u32(entry + 12) == 0) return false;
        ++used;
    }
    return used > 0;
}

// The size checks come first because the later steps read the whole boot sector without checking
// again. `geometry` is written only on success and `error` only on failure.
bool read_fat_geometry(const uint8_t* data, size_t size, FatGeometry& geometry,
                       std::string& error) {
    if (size == 0) {
        error = "the file is empty: not a floppy image";
        return false;
    }
    if (size > FAT_IMAGE_MAX_BYTES) {
        error = "the file is " + std::to_string(size) +
                " bytes, larger than any floppy: " + NOT_SUPPORTED;
        return false;
    }
    if (size < SECTOR) {
        error = "the file is only " + std::to_string(size) +
                " bytes, shorter than a boot sector: not a floppy image";
        return false;
    }
    FatGeometry g;
    // A usable parameter block wins over the other tests, so a floppy is not refused for what
    // happens to lie in its partition table area.
    if (read_bpb(data, g)) {
        // 64-bit, because a 32-bit sector count times up to 4096 bytes can overflow 32 bits.
        const uint64_t volume_bytes = static_cast<uint64_t>(g.total_sectors) * g.bytes_per_sector;
        if (volume_bytes > FAT_IMAGE_MAX_BYTES) {
            error = "the boot sector describes a volume of " + std::to_string(volume_bytes / 1024) +
                    " KiB, larger than any floppy: " + NOT_SUPPORTED;
            return false;
        }
        if (!finish_geometry(g, error)) return false;
        geometry = g;
        return true;
    }
    // FAT32 leaves the 16-bit FAT size at offset 22 zero and keeps a 32-bit one at 36, so
    // read_bpb() has refused it. Testing for it here gives a more exact reason.
    if (u16(data + 22) == 0 && u32(data + 36) != 0 &&
        power_of_two_between(u16(data + 11), 128, 4096)) {
        error = "FAT32 volumes are not supported: not a FAT12/FAT16 floppy image";
        return false;
    }
    if (looks_like_partitioned_disk(data, size)) {
        error = std::string("the image starts with a partition table: ") + NOT_SUPPORTED;
        return false;
    }
    if (read_dos1_geometry(data, size, g)) {
        if (!finish_geometry(g, error)) return false;
        geometry = g;
        return true;
    }
    error =
        "the boot sector makes no sense (no valid BIOS parameter block, and the size and media "
        "byte match no DOS 1.x disk): not a FAT12/FAT16 floppy image";
    return false;
}

// Expects a geometry that read_fat_geometry() accepted, as the sizes are used as divisors without
// a check.
FatImage::FatImage(std::vector<uint8_t> bytes, std::string image_name, const FatGeometry& geometry)
    : bytes_(std::move(bytes)), name_(std::move(image_name)), geometry_(geometry) {
    const size_t bps = geometry_.bytes_per_sector;
    root_offset_ = (geometry_.reserved_sectors +
                    static_cast<size_t>(geometry_.fat_count) * geometry_.sectors_per_fat) *
                   bps;
    const size_t root_bytes = static_cast<size_t>(geometry_.root_entries) * ENTRY_BYTES;
    // The root directory fills whole sectors, so the data area starts on a sector boundary. With
    // the root at byte 9728 and 224 entries, data starts at 16896, which is sector 33.
    data_offset_ = root_offset_ + (root_bytes + bps - 1) / bps * bps;
    cluster_bytes_ = geometry_.sectors_per_cluster * geometry_.bytes_per_sector;
    const size_t volume_bytes = static_cast<size_t>(geometry_.total_sectors) * bps;
    // A short image is still usable: byte_at() and copy_out() supply zeros for what is absent.
    if (bytes_.size() < volume_bytes) {
        report(FAULT_TRUNCATED, "the image file is truncated (" + std::to_string(bytes_.size()) +
                                    " of " + std::to_string(volume_bytes) +
                                    " bytes); the missing part reads as zero");
    }
}

uint8_t FatImage::byte_at(size_t offset) const {
    return offset < bytes_.size() ? bytes_[offset] : 0;
}

void FatImage::copy_out(size_t offset, uint8_t* out, size_t count) const {
    size_t present = 0;
    // Tested before subtracting, which would wrap for an offset past the end. `present` then stays
    // 0 and the whole buffer is zeroed.
    if (offset < bytes_.size()) {
        present = std::min(count, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, present);
    }
    std::memset(out + present, 0, count - present);
}

bool FatImage::free_bytes(uint64_t& bytes) {
    uint64_t free = 0;
    // Cluster numbers start at 2, so the last one is cluster_count + 1. FAT entries cut off by
    // truncation read as zero and count as free.
    for (uint32_t cluster = 2; cluster < geometry_.cluster_count + 2; ++cluster)
        if (fat_entry(cluster) == 0) ++free;
    bytes = free * geometry_.sectors_per_cluster * geometry_.bytes_per_sector;
    return true;
}

// Reads the first FAT only; the other copies are not consulted.
uint32_t FatImage::fat_entry(uint32_t cluster) const {
    const size_t fat = static_cast<size_t>(geometry_.reserved_sectors) * geometry_.bytes_per_sector;
    if (geometry_.fat16) {
        const size_t at = fat + static_cast<size_t>(cluster) * 2;
        return static_cast<uint32_t>(byte_at(at) | (byte_at(at + 1) << 8));
    }
    // Each FAT12 entry takes a byte and a half. Clusters 2 and 3 start at bytes 3 and 4 and share
    // byte 4: the even one takes the low 12 bits of its pair, the odd one the high 12.
    const size_t at = fat + cluster + cluster / 2;
    const uint32_t pair = static_cast<uint32_t>(byte_at(at) | (byte_at(at + 1) << 8));
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

void FatImage::report(Fault fault, const std::string& what) {
    // Each kind of fault is printed once per image, so a second file with the same kind of damage
    // adds no message.
    if ((reported_ & fault) != 0) return;
    reported_ |= fault;
    std::fprintf(stderr, "%s: %s\n", name_.c_str(), what.c_str());
}

// Expects `file.size` to be set and `file.clusters` to be empty. Afterwards each listed cluster
// lies in the data area and the list covers `readable` bytes, which read() relies on when it
// indexes the list.
void FatImage::walk_chain(uint32_t first_cluster, const std::string& file_name, OpenFile& file) {
    file.readable = 0;
    if (file.size == 0) return;
    // Rounds up: 1025 bytes in 512-byte clusters need 3.
    const uint64_t needed =
        (static_cast<uint64_t>(file.size) + cluster_bytes_ - 1) / cluster_bytes_;
    const uint32_t last = geometry_.cluster_count + 1;
    const uint32_t end_of_chain = geometry_.fat16 ? 0xFFF8 : 0xFF8;
    const uint32_t bad = geometry_.fat16 ? 0xFFF7 : 0xFF7;
    // Indexed by cluster number, so it needs last + 1 places. It stops a looping chain from being
    // read as repeated data.
    std::vector<bool> seen(static_cast<size_t>(last) + 1, false);
    uint32_t cluster = first_cluster;
    // Works out the readable length when called, so the message counts the clusters gathered up to
    // the break.
    auto ends = [&](const std::string& why) {
        return "damaged image: the FAT chain of " + file_name + " " + why +
               "; its read ends after " +
               std::to_string(
                   std::min<uint64_t>(file.size, file.clusters.size() * uint64_t{cluster_bytes_})) +
               " of " + std::to_string(file.size) + " bytes";
    };
    // Stops once the size is covered; a chain that runs on past that is neither followed nor
    // reported.
    while (file.clusters.size() < needed) {
        if (cluster < 2 || cluster > last) {
            // FAT12 entries never exceed FFFh, but the first cluster comes from a 16-bit directory
            // field. A value such as 1234h is therefore no end mark and is reported as outside the
            // data area.
            const bool end_mark = cluster >= end_of_chain && (geometry_.fat16 || cluster <= 0xFFF);
            // A first cluster of 0 means the entry has no chain at all; a 0 met later is a link to
            // a free cluster.
            if (end_mark || (file.clusters.empty() && cluster == 0)) {
                report(FAULT_CHAIN_SHORT, ends("ends before the size its directory entry gives"));
            } else if (cluster <= 1 || cluster == bad) {
                report(FAULT_CHAIN_BROKEN, ends("reaches a free or bad cluster (FAT value " +
                                                std::to_string(cluster) + ")"));
            } else {
                report(FAULT_CHAIN_OUTSIDE, ends("points outside the data area (cluster " +
                                                 std::to_string(cluster) + ")"));
            }
            break;
        }
        if (seen[cluster]) {
            report(FAULT_CHAIN_LOOPS, ends("loops back to cluster " + std::to_string(cluster)));
            break;
        }
        seen[cluster] = true;
        file.clusters.push_back(cluster);
        if (file.clusters.size() < needed) cluster = fat_entry(cluster);
    }
    // Limits the total to the file size, as the last cluster is seldom full. A 1025-byte file
    // whose chain breaks after two 512-byte clusters has 1024 readable bytes.
    file.readable = static_cast<uint32_t>(
        std::min<uint64_t>(file.size, file.clusters.size() * uint64_t{cluster_bytes_}));
}

namespace {

struct RootEntry {
    char name[11];
    uint8_t attributes;
    uint16_t time;
    uint16_t date;
    uint16_t first_cluster;
    uint32_t size;
};

// Decodes a root directory entry; false for entries that are not regular files.
// Sets `end` at the 00h entry that ends the directory.
bool decode_entry(const uint8_t raw[ENTRY_BYTES], RootEntry& entry, bool& end) {
    end = raw[0] == 0x00;
    if (end || raw[0] == 0xE5) return false;
    const uint8_t attributes = raw[11];
    if ((attributes & 0x0F) == 0x0F) return false;               // long-name entry
    if ((attributes & (0x08 | 0x10 | 0x40)) != 0) return false;  // label, directory, device
    std::memcpy(entry.name, raw, 11);
    // E5h as first byte marks a deleted entry, so a name that really starts with E5h is stored
    // with 05h instead.
    if (raw[0] == 0x05) entry.name[0] = static_cast<char>(0xE5);
    entry.attributes = attributes;
    entry.time = u16(raw + 22);
    entry.date = u16(raw + 24);
    entry.first_cluster = u16(raw + 26);
    entry.size = u32(raw + 28);
    return true;
}

}  // namespace

std::vector<std::array<char, 11>> FatImage::file_names() const {
    std::vector<std::array<char, 11>> names;
    for (uint32_t i = 0; i < geometry_.root_entries; ++i) {
        uint8_t raw[ENTRY_BYTES];
        // Directory sectors lost to truncation come back as zeros, which decode_entry() takes as
        // the end of the directory.
        copy_out(root_offset_ + i * ENTRY_BYTES, raw, ENTRY_BYTES);
        RootEntry entry{};
        bool end = false;
        if (decode_entry(raw, entry, end)) {
            std::array<char, 11> name{};
            std::memcpy(name.data(), entry.name, 11);
            names.push_back(name);
        }
        if (end) break;
    }
    return names;
}

// Expects 11 bytes padded with spaces, without a dot or terminator. If two entries have the same
// name, the first one wins. `file` is left alone when nothing matches.
bool FatImage::open(const char name11[11], DriveFile& file) {
    char wanted[11];
    for (int i = 0; i < 11; ++i) wanted[i] = upper(name11[i]);
    for (uint32_t i = 0; i < geometry_.root_entries; ++i) {
        uint8_t raw[ENTRY_BYTES];
        copy_out(root_offset_ + i * ENTRY_BYTES, raw, ENTRY_BYTES);
        RootEntry entry{};
        bool end = false;
        if (!decode_entry(raw, entry, end)) {
            // Separates the end of the directory from an entry that is merely skipped.
            if (end) break;
            continue;
        }
        bool same = true;
        for (int k = 0; k < 11 && same; ++k) same = upper(entry.name[k]) == wanted[k];
        if (!same) continue;

        OpenFile opened;
        opened.size = entry.size;
        // A broken chain does not make the open fail: `file.size` still gives the directory's
        // size, while reads stop at `readable`.
        walk_chain(entry.first_cluster, display_name(entry.name), opened);
        // Keeps id 0 from being handed out, even after the counter wraps.
        if (next_id_ == 0) next_id_ = 1;
        const uint32_t id = next_id_++;
        open_files_.emplace_back(id, std::move(opened));
        file.id = id;
        file.size = entry.size;
        file.date = entry.date;
        file.time = entry.time;
        return true;
    }
    return false;
}

// The pointer leads into open_files_, so do not keep it across open() or close(), which change
// that container.
const FatImage::OpenFile* FatImage::find(const DriveFile& file) const {
    for (const auto& [id, opened] : open_files_) {
        if (id == file.id) return &opened;
    }
    return nullptr;
}

size_t FatImage::read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) {
    const OpenFile* opened = find(file);
    // An unknown handle, a null buffer and an offset at or past the readable end all give 0. This
    // also keeps the subtraction below from wrapping.
    if (opened == nullptr || out == nullptr || offset >= opened->readable) return 0;
    const size_t total = std::min<size_t>(count, opened->readable - offset);
    size_t done = 0;
    while (done < total) {
        const size_t position = offset + done;
        const size_t index = position / cluster_bytes_;
        const size_t within = position % cluster_bytes_;
        // Each step stops at a cluster boundary, since the next cluster may lie elsewhere. With
        // 512-byte clusters, 100 bytes from offset 500 are copied as 12 and then 88.
        const size_t chunk = std::min(total - done, cluster_bytes_ - within);
        // Cluster 2 is the first in the data area, hence the - 2.
        const size_t at = data_offset_ +
                          static_cast<size_t>(opened->clusters[index] - 2) * cluster_bytes_ +
                          within;
        copy_out(at, out + done, chunk);
        done += chunk;
    }
    return total;
}

void FatImage::close(const DriveFile& file) {
    std::erase_if(open_files_, [&](const auto& entry) { return entry.first == file.id; });
}

bool FatImage::extract(const DriveFile& file, const std::string& host_path) {
    const OpenFile* opened = find(file);
    // Refuses a file cut short by a broken chain before touching the host file, so an existing one
    // is not truncated for it.
    if (opened == nullptr || opened->readable < opened->size) return false;
    const int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> buffer(cluster_bytes_);
    bool ok = true;
    // An empty file skips the loop and leaves an empty host file, which counts as success.
    for (uint32_t offset = 0; ok && offset < opened->size;) {
        const size_t got = read(file, offset, buffer.data(), buffer.size());
        if (got == 0) {
            ok = false;
            break;
        }
        size_t written = 0;
        // write() may take fewer bytes than asked or be interrupted by a signal, so it repeats
        // until the chunk is out.
        while (written < got) {
            const ssize_t n = ::write(fd, buffer.data() + written, got - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            written += static_cast<size_t>(n);
        }
        offset += static_cast<uint32_t>(got);
    }
    // Some write errors show up only at close, so its result counts too. After a failure the
    // partial copy is removed.
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(host_path.c_str());
    return ok;
}

std::unique_ptr<FatImage> open_fat_image_from_memory(const uint8_t* data, size_t size,
                                                     const std::string& image_name,
                                                     std::string& error) {
    FatGeometry geometry;
    std::string reason;
    if (!read_fat_geometry(data, size, geometry, reason)) {
        error = image_name + ": " + reason;
        return nullptr;
    }
    // Copies the data, so the caller's buffer need not outlive the call.
    return std::make_unique<FatImage>(std::vector<uint8_t>(data, data + size), image_name,
                                      geometry);
}

std::unique_ptr<Drive> open_fat_image(const std::string& image_path, std::string& error) {
    const int fd = ::open(image_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = image_path + ": cannot open the image: " + std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    // Checks the opened descriptor rather than the path, so the type and size belong to the file
    // that is read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = image_path + ": not a regular file: not a floppy image";
        return nullptr;
    }
    const auto file_size = static_cast<uint64_t>(status.st_size);
    // Checked before the buffer is allocated, so a huge file is never loaded just to be refused.
    if (file_size > FAT_IMAGE_MAX_BYTES) {
        ::close(fd);
        error = image_path + ": the file is " + std::to_string(file_size) +
                " bytes, larger than any floppy: " + NOT_SUPPORTED;
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved because close() may change errno before the message is made.
            const int saved = errno;
            ::close(fd);
            error = image_path + ": cannot read the image: " + std::strerror(saved);
            return nullptr;
        }
        if (n == 0) break;  // shrank while reading: keep what is there
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Drops the unread tail, so the size checks and the truncation report see the bytes really
    // read.
    bytes.resize(got);
    FatGeometry geometry;
    std::string reason;
    if (!read_fat_geometry(bytes.data(), bytes.size(), geometry, reason)) {
        error = image_path + ": " + reason;
        return nullptr;
    }
    return std::make_unique<FatImage>(std::move(bytes), image_path, geometry);
}

}  // namespace pc
