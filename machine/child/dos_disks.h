// DOS 2.x's drive parameter blocks (INT 21h 1Fh, 32h, 53h): a disk's
// layout as DOS keeps it, from a boot sector's BIOS parameter block or a
// floppy image's geometry, and a plausible fixed disk for a folder or an
// archive, which have no sectors of their own.
#pragma once

#include <cstdint>

#include "machine/fat/fat_image.h"

namespace pc::dos {

// DOS 2.x's form: the layout, the device and the next block, then the
// current folder's first cluster and its path (64 bytes).
constexpr int DPB_SIZE = 0x5E;
namespace dpb {
constexpr int DRIVE = 0x00, UNIT = 0x01, BYTES_PER_SECTOR = 0x02, CLUSTER_MASK = 0x04,
              CLUSTER_SHIFT = 0x05, RESERVED_SECTORS = 0x06, FAT_COUNT = 0x08, ROOT_ENTRIES = 0x09,
              FIRST_DATA_SECTOR = 0x0B, HIGHEST_CLUSTER = 0x0D, SECTORS_PER_FAT = 0x0F,
              FIRST_ROOT_SECTOR = 0x10, DEVICE = 0x12, MEDIA = 0x16, ACCESSED = 0x17, NEXT = 0x18,
              FOLDER_CLUSTER = 0x1C, FOLDER_PATH = 0x1E;
}

// A BPB as it stands at 0Bh of a boot sector (bytes per sector first,
// 13 bytes); false for one no disk has (no sectors, clusters that are no
// power of two).
bool geometry_of_bpb(const uint8_t* bpb, FatGeometry& geometry);
// The layout of a fixed disk of `total_bytes` (at most 32 MiB counted):
// 512-byte sectors, 2 KiB clusters, media F8h.
FatGeometry fixed_disk_geometry(uint64_t total_bytes);
// The block for drive `drive` (0 A); the device, the next block and the
// folder are the caller's to fill.
void drive_parameter_block(uint8_t drive, const FatGeometry& geometry, uint8_t out[DPB_SIZE]);

}  // namespace pc::dos
