/*
 * Carries out file calls on FCBs, the blocks a program keeps in its own memory. Opening puts the
 * file in a slot of files_ and writes the slot number and a tag into the FCB's reserved bytes;
 * record reads and writes find the file again through these, so they need an open first. Search,
 * remove, rename and file size go by the name alone. Positions live in the FCB as a current block
 * and record and as a random record, and read_records and write_records turn a record number into
 * a byte position for the calls above them.
 */
#include "machine/child/dos_fcb_set.h"

#include <cstring>

#include "machine/platform/bytes.h"
#include "machine/platform/platform.h"

namespace pc::dos {

namespace {

constexpr uint16_t FCB_TAG = 0xF0CB;  // in the reserved bytes of an open FCB

std::string path_of(const uint8_t* f, uint8_t current) {
    return fcb_path(f[fcb::DRIVE], current, reinterpret_cast<const char*>(f + fcb::NAME));
}
uint32_t record_size(const uint8_t* f) {
    // A record size of zero counts as 128, which also keeps file_size from dividing by zero.
    const uint16_t size = get16(f + fcb::RECORD_SIZE);
    return size ? size : 128;
}
uint32_t current_record(const uint8_t* f) {
    // A block is 128 records, so block 2, record 5 is record 261.
    return static_cast<uint32_t>(get16(f + fcb::CURRENT_BLOCK)) * 128 + f[fcb::CURRENT_RECORD];
}
void set_current_record(uint8_t* f, uint32_t record) {
    put16(f + fcb::CURRENT_BLOCK, static_cast<uint16_t>(record / 128));
    f[fcb::CURRENT_RECORD] = static_cast<uint8_t>(record % 128);
}
// The random record: 4 bytes for records under 64 bytes, else 3.
uint32_t random_record(const uint8_t* f) {
    // With 128-byte records the bytes 05 00 00 FF mean record 5, as the fourth is masked off. The
    // same bytes read differently once the record size drops below 64.
    const uint32_t value = get32(f + fcb::RANDOM_RECORD);
    return record_size(f) < 64 ? value : value & 0xFFFFFF;
}
void set_random(uint8_t* f, uint32_t record) {
    put16(f + fcb::RANDOM_RECORD, static_cast<uint16_t>(record));
    f[fcb::RANDOM_RECORD + 2] = static_cast<uint8_t>(record >> 16);
    // For larger records the fourth byte is left as the program had it.
    if (record_size(f) < 64) f[fcb::RANDOM_RECORD + 3] = static_cast<uint8_t>(record >> 24);
}
bool fits(TransferArea dta, uint32_t size, uint32_t count) {
    return static_cast<uint64_t>(size) * count <= dta.room && dta.bytes;
}

}  // namespace

// The FCB lies in the program's memory and can hold anything, so both the tag and the slot's range
// are checked before files_ is indexed. Gives null for a closed slot too; the pointer stays owned
// by files_.
OpenFile* FcbSet::open_of(const uint8_t* f) const {
    if (get16(f + fcb::RESERVED + 2) != FCB_TAG) return nullptr;
    const uint16_t slot = get16(f + fcb::RESERVED);
    return slot < files_.size() ? files_[slot].get() : nullptr;
}

uint8_t FcbSet::open(uint8_t* f, bool create) {
    const uint8_t current = volumes_->current_drive();
    FileRef h;
    const uint16_t error = volumes_->open(path_of(f, current), create, 2, h);
    // The first empty slot is used again, and the table grows only when none is free, up to SIZE.
    // Open FCBs hold slot numbers, so entries must not be moved.
    size_t slot = 0;
    while (slot < files_.size() && files_[slot]) ++slot;
    if (error || slot >= SIZE) return FCB_NOT_FOUND;
    if (slot == files_.size()) files_.emplace_back();
    files_[slot] = h;
    // Drive 0 means the current one. Writing the real number keeps the FCB on its drive when the
    // program later changes the current drive.
    if (f[fcb::DRIVE] == 0) f[fcb::DRIVE] = static_cast<uint8_t>(current + 1);
    put16(f + fcb::CURRENT_BLOCK, 0);
    // Set on each successful open, so a program wanting another record size has to store it after
    // opening. The current record within the block is not touched here.
    put16(f + fcb::RECORD_SIZE, 128);
    put32(f + fcb::FILE_SIZE, volumes_->size(*h));
    put16(f + fcb::DATE, h->file.date ? h->file.date : 0x0921);
    put16(f + fcb::TIME, h->file.time);
    put16(f + fcb::RESERVED, static_cast<uint16_t>(slot));
    put16(f + fcb::RESERVED + 2, FCB_TAG);
    return FCB_OK;
}

uint8_t FcbSet::close(uint8_t* f) {
    if (get16(f + fcb::RESERVED + 2) == FCB_TAG) {
        const uint16_t slot = get16(f + fcb::RESERVED);
        if (slot < files_.size()) files_[slot].reset();
        // Without the tag a second close does nothing, and still returns FCB_OK.
        put16(f + fcb::RESERVED + 2, 0);
    }
    return FCB_OK;
}

uint8_t FcbSet::search(const uint8_t* f, bool first, bool extended, uint8_t attributes,
                       TransferArea dta) {
    const uint8_t current = volumes_->current_drive();
    // The search's state is kept in volumes_, not in the FCB, and matching() starts searches there
    // as well. Only an extended FCB can ask for attributes.
    if (first) volumes_->find_first(path_of(f, current), extended ? attributes : 0);
    // A drive byte and a 32-byte directory entry, with 7 bytes ahead for an extended FCB: 33 or
    // 40. The room is checked before find_next, so an area too small uses up no entry.
    const size_t needed = (extended ? 7 : 0) + 33;
    if (!dta.bytes || dta.room < needed) return FCB_NOT_FOUND;
    const Found* found = volumes_->find_next();
    if (!found) return FCB_NOT_FOUND;
    uint8_t* out = dta.bytes;
    if (extended) {
        std::memset(out, 0, 7);
        out[0] = 0xFF;
        out[6] = found->attributes;
        out += 7;
    }
    char name[11];
    if (found->name == "." || found->name == "..") {
        // A folder's own entries: the dots, then blanks.
        std::memset(name, ' ', 11);
        std::memcpy(name, found->name.data(), found->name.size());
    } else if (!host_name_to_fcb_name(found->name, name)) {
        std::memset(name, ' ', 11);
    }
    std::memset(out, 0, 33);
    out[0] = f[fcb::DRIVE] ? f[fcb::DRIVE] : static_cast<uint8_t>(current + 1);
    std::memcpy(out + 1, name, 11);
    out[1 + 11] = found->attributes;
    // Offsets within the directory entry, which starts after the drive byte: time at 22, date at
    // 24, size at 28.
    put16(out + 1 + 22, found->time);
    put16(out + 1 + 24, found->date);
    put32(out + 1 + 28, found->size);
    return FCB_OK;
}

// Gathers the whole list before the caller deletes or renames, so that the folder is not changed
// in the middle of a search.
std::vector<Found> FcbSet::matching(const std::string& path) {
    std::vector<Found> matched;
    if (volumes_->find_first(path, 0) == 0)
        while (const Found* m = volumes_->find_next()) matched.push_back(*m);
    return matched;
}

uint8_t FcbSet::remove(const uint8_t* f) {
    const std::string path = path_of(f, volumes_->current_drive());
    const std::vector<Found> matched = matching(path);
    const std::string drive = path.substr(0, 2);
    bool any = false;
    // The call stands left of the || so that it runs for each match, even after one has succeeded.
    // One success is enough for FCB_OK.
    for (const Found& m : matched) any = volumes_->remove(drive + m.name) == 0 || any;
    return any ? FCB_OK : FCB_NOT_FOUND;
}

uint8_t FcbSet::rename(const uint8_t* f) {
    const uint8_t current = volumes_->current_drive();
    const std::string path = path_of(f, current);
    const std::vector<Found> matched = matching(path);
    const std::string drive = path.substr(0, 2);
    bool any = false;
    for (const Found& m : matched) {
        // The new name, its ? taking the old name's characters.
        char old_name[11], new_name[11];
        if (!host_name_to_fcb_name(m.name, old_name)) continue;
        for (int i = 0; i < 11; ++i)
            new_name[i] = f[0x11 + i] == '?' ? old_name[i] : static_cast<char>(f[0x11 + i]);
        any = volumes_->rename(drive + m.name, fcb_path(f[fcb::DRIVE], current, new_name)) == 0 ||
              any;
    }
    return any ? FCB_OK : FCB_NOT_FOUND;
}

uint8_t FcbSet::file_size(uint8_t* f) {
    FileRef h;
    if (volumes_->open(path_of(f, volumes_->current_drive()), false, 0, h)) return FCB_NOT_FOUND;
    const uint32_t size = record_size(f);
    // Rounds up: 300 bytes in records of 128 give 3, which is also the number of the first record
    // past the end. The file is opened only for its size and takes no slot.
    set_random(f, (volumes_->size(*h) + size - 1) / size);
    return FCB_OK;
}

void FcbSet::set_random_record(uint8_t* f) {
    set_random(f, current_record(f));
}

// Reads up to count records one by one and reports in done how many were delivered. The area must
// hold all of them, or nothing is read. From a 300-byte file, 4 records of 128 asked from record 0
// give two whole ones and a third of 44 bytes padded with 84 zeros: done is 3 and the result
// READ_PARTIAL.
uint8_t FcbSet::read_records(uint8_t* f, OpenFile& h, uint32_t record, uint32_t count,
                             TransferArea dta, uint32_t& done) {
    const uint32_t size = record_size(f);
    done = 0;
    if (!fits(dta, size, count)) return READ_DTA_TOO_SMALL;
    h.position = record * size;
    for (; done < count; ++done) {
        const size_t got = volumes_->read(h, dta.bytes + done * size, size);
        if (got == 0) return READ_END_OF_FILE;
        if (got < size) {
            std::memset(dta.bytes + done * size + got, 0, size - got);
            ++done;
            return READ_PARTIAL;
        }
    }
    return READ_OK;
}

// Writes all the records in one go: 2 when the area is too small, 1 when the write fails. The
// FCB's file size is renewed only after success.
uint8_t FcbSet::write_records(uint8_t* f, OpenFile& h, uint32_t record, uint32_t count,
                              TransferArea dta) {
    const uint32_t size = record_size(f);
    if (!fits(dta, size, count)) return 2;
    h.position = record * size;
    if (!volumes_->write(h, dta.bytes, static_cast<size_t>(size) * count)) return 1;
    put32(f + fcb::FILE_SIZE, volumes_->size(h));
    return 0;
}

uint8_t FcbSet::sequential_read(uint8_t* f, TransferArea dta) {
    OpenFile* h = open_of(f);
    if (!h) return READ_END_OF_FILE;
    uint32_t done = 0;
    const uint8_t result = read_records(f, *h, current_record(f), 1, dta, done);
    // A partial record counts as done and moves the position on by one; at the end of the file
    // done is 0 and it stays.
    set_current_record(f, current_record(f) + done);
    return result;
}

uint8_t FcbSet::sequential_write(uint8_t* f, TransferArea dta) {
    OpenFile* h = open_of(f);
    if (!h) return 1;
    const uint8_t result = write_records(f, *h, current_record(f), 1, dta);
    if (result == 0) set_current_record(f, current_record(f) + 1);
    return result;
}

uint8_t FcbSet::random_read(uint8_t* f, TransferArea dta) {
    OpenFile* h = open_of(f);
    if (!h) return READ_END_OF_FILE;
    uint32_t done = 0;
    // The current position follows the random record, which itself does not move: repeating the
    // call reads the same record, and so does a sequential read after it.
    set_current_record(f, random_record(f));
    return read_records(f, *h, random_record(f), 1, dta, done);
}

uint8_t FcbSet::random_write(uint8_t* f, TransferArea dta) {
    OpenFile* h = open_of(f);
    if (!h) return 1;
    set_current_record(f, random_record(f));
    return write_records(f, *h, random_record(f), 1, dta);
}

uint8_t FcbSet::block_read(uint8_t* f, TransferArea dta, uint16_t& count) {
    OpenFile* h = open_of(f);
    if (!h) {
        count = 0;
        return READ_END_OF_FILE;
    }
    uint32_t done = 0;
    const uint8_t result = read_records(f, *h, random_record(f), count, dta, done);
    count = static_cast<uint16_t>(done);
    // Unlike the single random calls, this moves the random record past what was read: 3 records
    // from record 2 leave it at 5. The current position is then set to match.
    set_random(f, random_record(f) + done);
    set_current_record(f, random_record(f));
    return result;
}

uint8_t FcbSet::block_write(uint8_t* f, TransferArea dta, uint16_t& count) {
    OpenFile* h = open_of(f);
    if (!h) {
        count = 0;
        return 1;
    }
    // A count of zero writes no data but cuts the file at the random record: record 10 of 128
    // bytes puts the position at 1280. Neither record position in the FCB changes.
    if (count == 0) {
        h->position = random_record(f) * record_size(f);
        if (!volumes_->truncate(*h)) return 1;
        put32(f + fcb::FILE_SIZE, volumes_->size(*h));
        return 0;
    }
    const uint8_t result = write_records(f, *h, random_record(f), count, dta);
    // Moves on only after a successful write, so a failed one leaves the random record where it
    // was.
    if (result == 0) set_random(f, random_record(f) + count);
    set_current_record(f, random_record(f));
    return result;
}

}  // namespace pc::dos
