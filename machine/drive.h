// A DOS drive as the simulated DOS's file services see it: a flat root
// directory of 8.3 files that can be looked up, read and (for running a
// program on the host) copied out whole. Directory drives (directory_drive.h)
// and floppy images implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

struct DriveFile {
    uint32_t id = 0;    // the drive's own handle, valid until close()
    uint32_t size = 0;  // bytes
    uint16_t date = 0;  // DOS packed date
    uint16_t time = 0;  // DOS packed time
};

class Drive {
  public:
    virtual ~Drive() = default;

    // Looks up the FCB form of a name: 8 name and 3 extension characters,
    // blank-padded. Matching is case-insensitive. Returns false for a name
    // that is not there or cannot be read; never blocks.
    virtual bool open(const char name11[11], DriveFile& file) = 0;
    // Reads up to `count` bytes at `offset`; returns the bytes read (0 past
    // the end or on a fault). Never reads outside the file's data.
    virtual size_t read(const DriveFile& file, uint32_t offset, uint8_t* out, size_t count) = 0;
    virtual void close(const DriveFile& file) = 0;
    // Copies the whole file to a new host file at host_path; false on failure.
    virtual bool extract(const DriveFile& file, const std::string& host_path) = 0;
    // The host directory that holds the drive's files as they are, or "" when
    // the files exist only inside an image.
    virtual std::string host_directory() const = 0;
    // What the drive is mapped to, for messages.
    virtual std::string describe() const = 0;
};

// Turns "NAME.EXT" style host file names into the 11-character FCB form;
// false when the name has no 8.3 form (too long, several dots, blanks or
// characters DOS does not allow in names).
bool host_name_to_fcb_name(const std::string& host_name, char out[11]);

// Opens a drive for a --drive mapping: a directory, or a floppy image file.
// On failure returns null and sets `error` to a one-line reason.
std::unique_ptr<Drive> open_drive(const std::string& host_path, std::string& error);

}  // namespace pc
