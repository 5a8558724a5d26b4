// The child's drive parameter blocks (INT 21h 1Fh, 32h, 53h), in DOS's
// tables: an image's as its boot sector has it, a folder's or archive's a
// fixed disk's of its size.
#include <sys/statvfs.h>

#include <cstring>

#include "machine/child/child.h"
#include "machine/child/dos_disks.h"
#include "machine/platform/bytes.h"

namespace pc {

namespace {
// In DOS's own tables, after the media byte of 1Bh: the block device the
// drive parameter blocks name.
constexpr uint16_t BLOCK_DEVICE = 0x00C0;
}  // namespace

uint16_t Child::drive_parameter_chain(uint8_t wanted) {
    uint8_t* tables = memory_ + linear(DOS_TABLES_SEGMENT, 0);
    // The block device: the last in its chain, one unit.
    uint8_t* device = tables + BLOCK_DEVICE;
    std::memset(device, 0, 18);
    put32(device, 0xFFFFFFFFu);
    device[10] = 1;
    uint16_t found = 0;
    uint8_t* previous_next = tables + LIST_OF_LISTS;  // the list's pointer to the first
    for (uint8_t index = 0; index < 26; ++index) {
        Drive* drive = volumes_.drive(index);
        if (!drive) continue;
        FatGeometry geometry;
        if (const auto* image = dynamic_cast<const FatImage*>(drive)) {
            geometry = image->geometry();
        } else {
            uint64_t total = 0;
            struct statvfs fs {};
            const std::string dir = drive->host_directory();
            if (!dir.empty() && statvfs(dir.c_str(), &fs) == 0)
                total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
            geometry = dos::fixed_disk_geometry(total);
        }
        const uint16_t offset = static_cast<uint16_t>(DPB_CHAIN + index * DPB_SLOT);
        uint8_t* block = tables + offset;
        dos::drive_parameter_block(index, geometry, block);
        put16(block + dos::dpb::DEVICE, BLOCK_DEVICE);
        put16(block + dos::dpb::DEVICE + 2, DOS_TABLES_SEGMENT);
        std::string folder;
        volumes_.current_folder(index, folder);
        put16(block + dos::dpb::FOLDER_CLUSTER, folder.empty() ? 0 : 0xFFFF);
        const std::string path = "\\" + folder.substr(0, 62);
        std::memcpy(block + dos::dpb::FOLDER_PATH, path.c_str(), path.size() + 1);
        put16(previous_next, offset);
        put16(previous_next + 2, DOS_TABLES_SEGMENT);
        previous_next = block + dos::dpb::NEXT;
        if (index == wanted) found = offset;
    }
    put32(previous_next, 0xFFFFFFFFu);
    return found;
}

bool Child::dos_disks(uint8_t function) {
    auto& r = regs_;
    switch (function) {
        case 0x1F:
        case 0x32: {
            const uint8_t index = function == 0x1F || r.dl() == 0
                                      ? volumes_.current_drive()
                                      : static_cast<uint8_t>(r.dl() - 1);
            const uint16_t block = volumes_.drive(index) ? drive_parameter_chain(index) : 0;
            if (!block) {
                r.al() = 0xFF;
                trace_.line("int21 %02x drive=%02x -> ff", function, r.dl());
                return true;
            }
            r.al() = 0;
            r.ds() = DOS_TABLES_SEGMENT;
            r.bx() = block;
            const uint8_t* dpb = memory_ + linear(DOS_TABLES_SEGMENT, block);
            trace_.line("int21 %02x drive=%c -> %u clusters", function, 'A' + index,
                        get16(dpb + dos::dpb::HIGHEST_CLUSTER) - 1u);
            return true;
        }
        case 0x53: {
            // DS:SI a BPB, ES:BP the block to fill.
            const uint8_t* bpb = at(r.ds(), r.si(), 13);
            uint8_t* out = at(r.es(), r.bp(), dos::DPB_SIZE);
            FatGeometry geometry;
            if (bpb && out && dos::geometry_of_bpb(bpb, geometry)) {
                // The fields of the layout; the drive, unit, device and
                // chain stay the caller's.
                uint8_t kept[dos::DPB_SIZE];
                std::memcpy(kept, out, sizeof kept);
                dos::drive_parameter_block(kept[dos::dpb::DRIVE], geometry, out);
                out[dos::dpb::UNIT] = kept[dos::dpb::UNIT];
                std::memcpy(out + dos::dpb::DEVICE, kept + dos::dpb::DEVICE, 4);
                std::memcpy(out + dos::dpb::NEXT, kept + dos::dpb::NEXT, 4);
            }
            trace_.line("int21 53 -> %u clusters", geometry.cluster_count);
            return true;
        }
    }
    return false;
}

}  // namespace pc
