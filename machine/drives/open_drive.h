// The drive a host path opens as, for a --drive mapping.
#pragma once

#include <memory>
#include <string>

#include "machine/platform/drive.h"

namespace pc {

// Opens a drive for a --drive mapping: a directory, a floppy image file, an
// archive, or ARCHIVE:MEMBER, a floppy image in an archive. On failure
// returns null and sets `error` to a one-line reason.
std::unique_ptr<Drive> open_drive(const std::string& host_path, std::string& error);

}  // namespace pc
