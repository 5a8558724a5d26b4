// A drive mapped to a host directory: its regular files with 8.3 names.
#pragma once

#include <memory>
#include <string>

#include "machine/platform/drive.h"

namespace pc {

std::unique_ptr<Drive> open_directory_drive(const std::string& directory);

}  // namespace pc
