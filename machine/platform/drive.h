// A DOS drive as the simulated DOS's file services see it: a flat root
// directory of 8.3 files that can be looked up, read and (for running a
// program on the host) copied out whole. Directory drives (directory_drive.h)
// and floppy images implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

// Attribute bits of a DOS directory entry.
namespace attribute {
constexpr uint8_t READ_ONLY = 0x01, HIDDEN = 0x02, SYSTEM = 0x04, VOLUME_LABEL = 0x08,
                  DIRECTORY = 0x10, ARCHIVE = 0x20;
}

// One entry of a directory, for listings.
struct DriveEntry {
    std::string name;           // as stored: "TOC.TXT", a host file name, a member's name
    bool has_fcb_name = false;  // the name has an 8.3 form, so the FCB services can find it
    uint32_t size = 0;
    uint16_t date = 0, time = 0;  // DOS packed date and time
    uint8_t attributes = 0;
    // Why no program can read it although it is a file with an 8.3 name
    // ("damaged", "too large"); empty when it can be read.
    std::string problem;
};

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

    // The entries of a directory: "" is the root, deeper ones are paths of
    // names separated by '\' or '/' ("ART\OLD"). False when there is no
    // such directory. The FCB services above see only the root.
    virtual bool list(const std::string& directory, std::vector<DriveEntry>& entries);
    // Opens a file by its path ("ART\C1.TXT"), each name matched by its
    // 8.3 form or as stored, case-insensitively. The default knows the root
    // only, through open().
    virtual bool open_path(const std::string& path, DriveFile& file);
    // Opens a file by its path to be read once, from its start to its end
    // (--cat). A drive whose open_path checks the whole file first (an
    // archive member's checksum) leaves that to the reads here: a damaged
    // file gives a short read where its fault shows. The default is
    // open_path.
    virtual bool open_path_for_stream(const std::string& path, DriveFile& file);
    // The bytes free on the drive, as DOS's DIR counts them; false where
    // the drive has no such figure (a folder, an archive).
    virtual bool free_bytes(uint64_t& bytes);
};

// Turns "NAME.EXT" style host file names into the 11-character FCB form;
// false when the name has no 8.3 form (too long, several dots, blanks or
// characters DOS does not allow in names).
bool host_name_to_fcb_name(const std::string& host_name, char out[11]);
// "TOC.TXT" from "TOC     TXT".
std::string fcb_name_to_host_name(const char name11[11]);
// Splits a drive path into its names at '\' and '/'; false for a path with
// an empty name (other than a leading or trailing separator), "." or "..".
bool split_drive_path(const std::string& path, std::vector<std::string>& names);
// Whether a stored name is the name a path asks for: the same 8.3 form, or
// the same characters ignoring case.
bool same_drive_name(const std::string& stored, const std::string& wanted);

}  // namespace pc
