/*
 * Turns disk layouts into DOS's drive parameter blocks. A FatGeometry comes either from a boot
 * sector's parameters, which are checked and completed with a cluster count, or from a plain byte
 * size, for which a FAT16 layout is made up. drive_parameter_block then writes such a geometry out
 * in the block's field widths. The functions share no state; the geometry is their only link.
 */
#include "machine/child/dos_disks.h"

#include <algorithm>
#include <cstring>

#include "machine/platform/bytes.h"

namespace pc::dos {

bool geometry_of_bpb(const uint8_t* bpb, FatGeometry& g) {
    g = FatGeometry{};
    g.bytes_per_sector = get16(bpb);
    g.sectors_per_cluster = bpb[2];
    g.reserved_sectors = get16(bpb + 3);
    g.fat_count = bpb[5];
    g.root_entries = get16(bpb + 6);
    g.total_sectors = get16(bpb + 8);
    g.media = bpb[10];
    g.sectors_per_fat = get16(bpb + 11);
    const uint32_t spc = g.sectors_per_cluster;
    // Must come before the divisions below, which a zero sector or cluster size would break. On
    // false, g already holds the raw fields, so go by the result.
    if (g.bytes_per_sector < 32 || spc == 0 || (spc & (spc - 1)) != 0 || g.fat_count == 0)
        return false;
    const uint32_t root_sectors =
        (g.root_entries * 32 + g.bytes_per_sector - 1) / g.bytes_per_sector;
    const uint32_t data = g.reserved_sectors + g.fat_count * g.sectors_per_fat + root_sectors;
    // Worked through: 720 sectors of 512 bytes, 1 reserved, two FATs of 2, 112 root entries (7
    // sectors) and 2 sectors a cluster give (720 - 12) / 2 = 354 clusters.
    g.cluster_count = g.total_sectors > data ? (g.total_sectors - data) / spc : 0;
    g.fat16 = g.cluster_count >= 4085;
    return true;
}

FatGeometry fixed_disk_geometry(uint64_t total_bytes) {
    FatGeometry g;
    g.bytes_per_sector = 512;
    g.sectors_per_cluster = 4;
    g.reserved_sectors = 1;
    g.fat_count = 2;
    g.root_entries = 512;
    g.media = 0xF8;
    g.fat16 = true;
    // 4085 is the least count geometry_of_bpb takes as FAT16. The upper bound keeps the sector
    // total within 16 bits: 16320 clusters make 161 + 65280 = 65441.
    g.cluster_count = static_cast<uint32_t>(std::clamp<uint64_t>(total_bytes / 2048, 4085, 16320));
    g.sectors_per_fat = ((g.cluster_count + 2) * 2 + 511) / 512;
    const uint32_t data = g.reserved_sectors + g.fat_count * g.sectors_per_fat + 512 * 32 / 512;
    g.total_sectors = std::min<uint32_t>(data + g.cluster_count * 4, 0xFFFF);
    return g;
}

void drive_parameter_block(uint8_t drive, const FatGeometry& g, uint8_t out[DPB_SIZE]) {
    std::memset(out, 0, DPB_SIZE);
    const uint32_t bps = std::max<uint32_t>(g.bytes_per_sector, 1);
    const uint32_t root_sectors = (g.root_entries * 32 + bps - 1) / bps;
    const uint32_t first_root = g.reserved_sectors + g.fat_count * g.sectors_per_fat;
    int shift = 0;
    while ((1u << shift) < g.sectors_per_cluster && shift < 7) ++shift;
    out[dpb::DRIVE] = drive;
    out[dpb::UNIT] = drive;
    put16(out + dpb::BYTES_PER_SECTOR, static_cast<uint16_t>(bps));
    out[dpb::CLUSTER_MASK] = static_cast<uint8_t>(std::max<uint32_t>(g.sectors_per_cluster, 1) - 1);
    out[dpb::CLUSTER_SHIFT] = static_cast<uint8_t>(shift);
    put16(out + dpb::RESERVED_SECTORS, static_cast<uint16_t>(g.reserved_sectors));
    out[dpb::FAT_COUNT] = static_cast<uint8_t>(g.fat_count);
    put16(out + dpb::ROOT_ENTRIES, static_cast<uint16_t>(g.root_entries));
    put16(out + dpb::FIRST_DATA_SECTOR, static_cast<uint16_t>(first_root + root_sectors));
    // Data clusters are numbered from 2, so 354 of them end at 355.
    put16(out + dpb::HIGHEST_CLUSTER,
          static_cast<uint16_t>(std::min<uint32_t>(g.cluster_count + 1, 0xFFFF)));
    out[dpb::SECTORS_PER_FAT] = static_cast<uint8_t>(std::min<uint32_t>(g.sectors_per_fat, 0xFF));
    put16(out + dpb::FIRST_ROOT_SECTOR, static_cast<uint16_t>(first_root));
    out[dpb::MEDIA] = g.media;
    out[dpb::ACCESSED] = 0;
    put32(out + dpb::NEXT, 0xFFFFFFFFu);
}

}  // namespace pc::dos
