// DOS console output and the file control block services: 09h, 0Fh, 10h,
// 14h, 1Ah and 19h.
#include <algorithm>
#include <cstring>

#include "machine/machine.h"
#include "machine/platform/bytes.h"

namespace pc {

// The text itself is not shown; only its bell characters have an effect. The scan stops after 64
// KiB, one whole segment, when no '$' ends the text.
void Machine::dos_display_string(const uint8_t* text) {
    trace_.line("int21 09");
    for (size_t i = 0; i < 0x10000 && text[i] != '$'; ++i) {
        if (text[i] == 0x07) console_.beep();
    }
}

Drive* Machine::drive_for_fcb_byte(uint8_t drive_byte, uint8_t& index) const {
    // In an FCB 0 means the current drive and 1 means A, while indexes start at 0 for A. The index
    // is handed back so that dos_open_file can store the drive it resolved.
    index = drive_byte == 0 ? config_.current_drive : static_cast<uint8_t>(drive_byte - 1);
    return drive(index);
}

Machine::OpenFile* Machine::open_file_of(const uint8_t* fcb) {
    // Our own bytes in the FCB's reserved area: a tag and the slot number.
    if (fcb[fcb::RESERVED] != 0xD5 || fcb[fcb::RESERVED + 1] >= open_files_.size()) return nullptr;
    OpenFile& open = open_files_[fcb[fcb::RESERVED + 1]];
    return open.used ? &open : nullptr;
}

uint8_t Machine::dos_open_file(uint8_t* fcb) {
    char name[12];
    std::memcpy(name, fcb + fcb::NAME, 11);
    name[11] = '\0';
    char quoted[64];
    quote_bytes(fcb + fcb::NAME, 11, quoted, sizeof quoted);
    // Kept for the trace line, because a successful open overwrites this byte.
    uint8_t drive_byte = fcb[fcb::DRIVE];
    uint8_t index = 0;
    Drive* drive = drive_for_fcb_byte(drive_byte, index);
    uint8_t result = FCB_NOT_FOUND;
    DriveFile file;
    if (drive && drive->open(name, file)) {
        auto slot = std::find_if(open_files_.begin(), open_files_.end(),
                                 [](const OpenFile& f) { return !f.used; });
        if (slot == open_files_.end()) {
            // The result stays FCB_NOT_FOUND, so the program sees a full table as a missing file.
            drive->close(file);  // no free handle: DOS has no room for it
        } else {
            slot->used = true;
            slot->drive = drive;
            slot->file = file;
            // A drive byte of 0 is replaced by the real drive number, index 2 becoming 3, so that
            // the FCB no longer depends on the current drive.
            fcb[fcb::DRIVE] = static_cast<uint8_t>(index + 1);
            put16(fcb + fcb::CURRENT_BLOCK, 0);
            put16(fcb + fcb::RECORD_SIZE, 128);
            put32(fcb + fcb::FILE_SIZE, file.size);
            put16(fcb + fcb::DATE, file.date);
            put16(fcb + fcb::TIME, file.time);
            std::memset(fcb + fcb::RESERVED, 0, 8);
            fcb[fcb::RESERVED] = 0xD5;
            fcb[fcb::RESERVED + 1] = static_cast<uint8_t>(slot - open_files_.begin());
            result = FCB_OK;
        }
    }
    trace_.line("int21 0f drive=%u name=\"%s\" -> %02x", drive_byte, quoted, result);
    return result;
}

// Bit i stands for slot i, so open files in slots 0 and 2 give 5. The result has the form
// close_files takes.
uint8_t Machine::open_file_mask() const {
    uint8_t mask = 0;
    for (size_t i = 0; i < open_files_.size(); ++i)
        if (open_files_[i].used) mask = static_cast<uint8_t>(mask | (1u << i));
    return mask;
}

void Machine::close_files(uint8_t mask) {
    for (size_t i = 0; i < open_files_.size(); ++i) {
        // Bits for slots that hold no open file are ignored, so a mask taken earlier can be used
        // after some of its files were closed.
        if (!(mask & (1u << i)) || !open_files_[i].used) continue;
        open_files_[i].drive->close(open_files_[i].file);
        open_files_[i] = OpenFile{};
    }
}

uint8_t Machine::dos_close_file(uint8_t* fcb) {
    trace_.line("int21 10");
    OpenFile* open = open_file_of(fcb);
    if (!open) return FCB_NOT_FOUND;
    open->drive->close(open->file);
    *open = OpenFile{};
    // With the tag gone, a second close or a later read through this FCB finds no file.
    fcb[fcb::RESERVED] = 0;
    return FCB_OK;
}

uint8_t Machine::dos_sequential_read(uint8_t* fcb) {
    uint8_t result = READ_END_OF_FILE;
    OpenFile* open = open_file_of(fcb);
    if (open && transfer_area_) {
        uint32_t record_size = get16(fcb + fcb::RECORD_SIZE);
        if (record_size == 0) record_size = 128;
        uint32_t block = get16(fcb + fcb::CURRENT_BLOCK);
        uint32_t record = fcb[fcb::CURRENT_RECORD] & 0x7F;
        // A block is 128 records, so block 2, record 5 with 128-byte records starts at 261 * 128 =
        // 33408. The largest block and record size would overflow 32 bits.
        uint64_t position = (static_cast<uint64_t>(block) * 128 + record) * record_size;
        size_t got = 0;
        if (position < open->file.size) {
            got = open->drive->read(
                open->file, static_cast<uint32_t>(position), transfer_area_,
                static_cast<size_t>(std::min<uint64_t>(record_size, open->file.size - position)));
        }
        if (got > 0) {
            // The program gets a full record even at the end. In a 300-byte file the third
            // 128-byte record has 44 bytes, is filled with 84 zeros and returns READ_PARTIAL.
            if (got < record_size) std::memset(transfer_area_ + got, 0, record_size - got);
            result = got < record_size ? READ_PARTIAL : READ_OK;
            ++record;
            // The position moves only after data was read, so reads at the end keep giving
            // READ_END_OF_FILE. Record 127 is followed by record 0 of the next block.
            if (record == 128) {
                record = 0;
                put16(fcb + fcb::CURRENT_BLOCK, block + 1);
            }
            fcb[fcb::CURRENT_RECORD] = static_cast<uint8_t>(record);
        }
    }
    trace_.line("int21 14 -> %02x", result);
    return result;
}

void Machine::dos_set_transfer_area(uint8_t* buffer) {
    trace_.line("int21 1a");
    // Only the pointer is kept. The buffer must stay valid for later reads and hold a whole
    // record, as dos_sequential_read writes that much.
    transfer_area_ = buffer;
}

uint8_t Machine::dos_current_drive() {
    trace_.line("int21 19 -> %u", config_.current_drive);
    return config_.current_drive;
}

}  // namespace pc
