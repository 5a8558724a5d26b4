// The child's FCB files (INT 21h 0Fh..17h, 21h..24h, 27h, 28h): an open
// FCB refers to a file of the set's own by a tag in the FCB's reserved
// bytes; the files are read and written through the volumes, as the
// handle calls do. Each call takes the FCB's bytes (those after an
// extended FCB's header) and answers as DOS does in AL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/child/dos_volumes.h"

namespace pc::dos {

// The transfer area as the FCB calls see it: its bytes and how many of
// them there are before its segment (or memory) ends.
struct TransferArea {
    uint8_t* bytes = nullptr;
    size_t room = 0;
};

class FcbSet {
  public:
    static constexpr size_t SIZE = 64;
    explicit FcbSet(Volumes& volumes) : volumes_(&volumes) {}

    uint8_t open(uint8_t* fcb, bool create);  // 0Fh, 16h: 00h or FFh
    uint8_t close(uint8_t* fcb);              // 10h
    // 11h, 12h: the entry found into the transfer area (after a header
    // of 7 bytes for an extended FCB's search).
    uint8_t search(const uint8_t* fcb, bool first, bool extended, uint8_t attributes,
                   TransferArea dta);
    uint8_t remove(const uint8_t* fcb);    // 13h: every file the name matches
    uint8_t rename(const uint8_t* fcb);    // 17h: the new name at 11h, its ? from the old
    uint8_t file_size(uint8_t* fcb);       // 23h: the random record past the end
    void set_random_record(uint8_t* fcb);  // 24h
    // Reads: 00h, 01h end of file (nothing read), 02h the area is too
    // small, 03h a last record in part, padded with zeros. Writes: 00h,
    // 01h the disk is full, 02h the area is too small.
    uint8_t sequential_read(uint8_t* fcb, TransferArea dta);   // 14h
    uint8_t sequential_write(uint8_t* fcb, TransferArea dta);  // 15h
    uint8_t random_read(uint8_t* fcb, TransferArea dta);       // 21h
    uint8_t random_write(uint8_t* fcb, TransferArea dta);      // 22h
    // 27h, 28h: `count` records, then the records done; 28h with none
    // cuts or extends the file to the random record.
    uint8_t block_read(uint8_t* fcb, TransferArea dta, uint16_t& count);
    uint8_t block_write(uint8_t* fcb, TransferArea dta, uint16_t& count);
    void close_all() { files_.clear(); }

  private:
    OpenFile* open_of(const uint8_t* fcb) const;
    // The files a search pattern finds, all of them before any changes.
    std::vector<Found> matching(const std::string& path);
    uint8_t read_records(uint8_t* fcb, OpenFile& f, uint32_t record, uint32_t count,
                         TransferArea dta, uint32_t& done);
    uint8_t write_records(uint8_t* fcb, OpenFile& f, uint32_t record, uint32_t count,
                          TransferArea dta);
    Volumes* volumes_;
    std::vector<FileRef> files_;
};

}  // namespace pc::dos
