// A drive whose root is a directory of another drive: the FCB services of a
// reader opened on it find that directory's files (for showing a file in a
// subdirectory in the viewer).
#pragma once

#include <memory>
#include <string>

#include "machine/platform/drive.h"

namespace pc {

std::unique_ptr<Drive> open_subdirectory_drive(std::unique_ptr<Drive> drive,
                                               const std::string& directory);

}  // namespace pc
