// A read-only DOS drive backed by an archive that libarchive reads (zip, 7z,
// tar and its compressed forms, cab, LHA, RAR, cpio, ISO 9660): the members
// at the archive's root are the drive's files, matched by their 8.3 names as
// in folders; members in folders are reached by paths.
//
// Nothing is unpacked whole: a member is read from the archive as the reader
// asks for its bytes, and read through once at the open to check that it is
// whole (a member that fails, such as one with a wrong checksum, is not
// found). Members with unsafe names ("../", absolute paths) are never
// opened. An archive that holds one floppy image and no other file with an
// 8.3 name at its root is that image's drive.
//
// Bounds against hostile archives: at most ARCHIVE_MAX_ENTRIES entries, at
// most ARCHIVE_MAX_TOTAL_BYTES of declared member data, members above
// ARCHIVE_MAX_MEMBER_BYTES listed but not opened; an archive beyond them is
// refused at the start with a one-line reason. A member more than
// ARCHIVE_MAX_PATH_NAMES folders deep, which no DOS path of 64 characters
// reaches, is left out (its folders down to that depth are there).
//
// The bytes inflated when a member is opened are kept, up to
// ARCHIVE_MAX_KEPT_BYTES for the drive, so that reading it backwards or
// opening it again inflates nothing more; beyond that (members open at once
// that hold it all), a member read backwards is inflated again from its
// start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/platform/drive.h"

namespace pc {

constexpr size_t ARCHIVE_MAX_ENTRIES = 10000;
constexpr uint64_t ARCHIVE_MAX_MEMBER_BYTES = 16u * 1024u * 1024u;
constexpr uint64_t ARCHIVE_MAX_TOTAL_BYTES = 256u * 1024u * 1024u;
constexpr size_t ARCHIVE_MAX_PATH_NAMES = 32;
constexpr uint64_t ARCHIVE_MAX_KEPT_BYTES = 32u * 1024u * 1024u;

// Opens the file at `path` as an archive drive. `is_archive` is false when
// libarchive does not know the file's format (then `error` is untouched and
// the file may be a floppy image); when it is true, a null result means a
// damaged or refused archive, with a one-line reason naming it in `error`.
std::unique_ptr<Drive> open_archive_drive(const std::string& path, bool& is_archive,
                                          std::string& error);

// The floppy image `member` of the archive at `path` (its path in the
// archive, '/' or '\\' between names, in any case) as a drive: null with a
// one-line reason when the member is not there, is damaged or is no floppy
// image. `is_archive` as above.
std::unique_ptr<Drive> open_archive_member_drive(const std::string& path, const std::string& member,
                                                 bool& is_archive, std::string& error);

// The paths in the archive at `path` of its floppy images, in the
// archive's order, each as open_archive_member_drive takes it: what a front
// end offers to choose from when there are several. Empty when there is
// none, when the file is no archive (`is_archive` false) or when the
// archive is refused (`is_archive` true, the reason in `error`).
std::vector<std::string> archive_floppy_images(const std::string& path, bool& is_archive,
                                               std::string& error);

// The same for archive bytes in memory, which must outlive the drive;
// `name` is used in messages.
std::unique_ptr<Drive> open_archive_drive_from_memory(const uint8_t* data, size_t size,
                                                      const std::string& name, bool& is_archive,
                                                      std::string& error);

}  // namespace pc
