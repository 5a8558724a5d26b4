// The web module has no libarchive: a file opened as a drive is never taken
// for an archive, so it is tried as a floppy image (see pc::open_drive).
#include "machine/archive/archive_drive.h"

namespace pc {

std::unique_ptr<Drive> open_archive_drive(const std::string&, bool& is_archive, std::string&) {
    is_archive = false;
    return nullptr;
}

std::unique_ptr<Drive> open_archive_drive_from_memory(const uint8_t*, size_t, const std::string&,
                                                      bool& is_archive, std::string&) {
    is_archive = false;
    return nullptr;
}

}  // namespace pc
