// A read-only DOS drive backed by a FAT12 or FAT16 floppy image: the root
// directory's 8.3 files, read through their cluster chains. The image is
// read into memory once, from a file opened read-only, and never written.
//
// Damaged images are handled as bad input: a read ends where a cluster chain
// loops, leaves the data area or ends before the directory size, and bytes
// past the end of a truncated image file read as zero. Each kind of fault is
// reported once per image on standard error, naming the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/platform/drive.h"

namespace pc {

// Larger files are not floppy images (the largest floppy is 1.44 MiB).
constexpr size_t FAT_IMAGE_MAX_BYTES = 4u * 1024u * 1024u;

// The geometry a volume is read with: from the boot sector's BIOS parameter
// block, or for DOS 1.x disks without one from the media byte.
struct FatGeometry {
    uint32_t bytes_per_sector = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t fat_count = 0;
    uint32_t root_entries = 0;
    uint32_t total_sectors = 0;
    uint32_t sectors_per_fat = 0;
    uint8_t media = 0;
    bool has_bpb = true;         // false for a DOS 1.x disk known by its media byte
    bool fat16 = false;          // else FAT12
    uint32_t cluster_count = 0;  // data clusters, numbered 2..cluster_count+1
};

class FatImage : public Drive {
  public:
    // Use open_fat_image or open_fat_image_from_memory.
    FatImage(std::vector<uint8_t> bytes, std::string image_name, const FatGeometry& geometry);

    bool open(const char name11[11], DriveFile& file) override;
    size_t read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) override;
    void close(const DriveFile& file) override;
    // Fails without creating host_path when the file cannot be read whole
    // (a damaged chain); removes a partly written file on a write error.
    bool extract(const DriveFile& file, const std::string& host_path) override;
    std::string host_directory() const override { return ""; }
    std::string describe() const override { return "image " + name_; }

    bool list(const std::string& directory, std::vector<DriveEntry>& entries) override;
    bool open_path(const std::string& path, DriveFile& file) override;
    // The free clusters of the first FAT, as DIR counts them.
    bool free_bytes(uint64_t& bytes) override;

    const FatGeometry& geometry() const { return geometry_; }
    // The 11-character names of the root directory's regular files, as stored.
    std::vector<std::array<char, 11>> file_names() const;

  private:
    enum Fault : unsigned {
        FAULT_TRUNCATED = 1u << 0,
        FAULT_CHAIN_LOOPS = 1u << 1,
        FAULT_CHAIN_OUTSIDE = 1u << 2,
        FAULT_CHAIN_SHORT = 1u << 3,
        FAULT_CHAIN_BROKEN = 1u << 4,
    };
    struct OpenFile {
        std::vector<uint32_t> clusters;
        uint32_t size = 0;      // as the directory entry says
        uint32_t readable = 0;  // what the chain holds, at most size
    };

    // A directory entry as stored, with its name as "NAME.EXT".
    struct DirectoryRecord {
        DriveEntry entry;
        uint16_t first_cluster = 0;
    };
    // The entries of the root (cluster 0) or of a subdirectory, without
    // deleted, long-name, "." and ".." entries (fat_paths.cpp).
    std::vector<DirectoryRecord> read_directory(uint32_t first_cluster) const;
    // The first cluster of a directory path (0: the root); false when absent.
    bool find_directory(const std::vector<std::string>& names, uint32_t& cluster) const;
    bool open_record(const DirectoryRecord& record, DriveFile& file);

    uint8_t byte_at(size_t offset) const;
    void copy_out(size_t offset, uint8_t* out, size_t count) const;
    uint32_t fat_entry(uint32_t cluster) const;
    void walk_chain(uint32_t first_cluster, const std::string& file_name, OpenFile& file);
    void report(Fault fault, const std::string& what);
    const OpenFile* find(const DriveFile& file) const;

    std::vector<uint8_t> bytes_;
    std::string name_;
    FatGeometry geometry_;
    size_t root_offset_ = 0;
    size_t data_offset_ = 0;
    uint32_t cluster_bytes_ = 0;
    unsigned reported_ = 0;
    uint32_t next_id_ = 1;
    std::vector<std::pair<uint32_t, OpenFile>> open_files_;
};

// True when the first sector carries an MBR-style partition table (boot
// signature 55h AAh and at least one plausible primary partition entry).
// A floppy boot sector with a valid parameter block is checked for first, so
// this is only asked about sectors that are not floppy boot sectors.
bool looks_like_partitioned_disk(const uint8_t* data, size_t size);

// Works out the geometry of an image's bytes; false with a one-line reason
// (not naming the image) when they are not a usable FAT12/FAT16 floppy.
bool read_fat_geometry(const uint8_t* data, size_t size, FatGeometry& geometry, std::string& error);

// Opens an image file read-only. Returns null and sets `error` to a one-line
// reason naming the image when it is not a usable floppy image.
std::unique_ptr<Drive> open_fat_image(const std::string& image_path, std::string& error);

// The same for image bytes already in memory; image_name is used in messages.
std::unique_ptr<FatImage> open_fat_image_from_memory(const uint8_t* data, size_t size,
                                                     const std::string& image_name,
                                                     std::string& error);

}  // namespace pc
