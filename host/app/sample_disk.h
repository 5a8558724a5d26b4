// Where the installed sample disk of a reader is, for the note a reader
// leaves when drive C was a working folder without the magazine's files.
#pragma once

#include <string>

namespace host {

// The installed sample disk folder `disk` ("article"): under the prefix the
// program `executable` runs from (PREFIX/bin/PROGRAM: PREFIX/share/...),
// else under the prefix the build was configured for, `configured_disks`.
// The first of them that is a folder; the configured one when neither is.
std::string installed_sample_disk(const std::string& executable, const std::string& disk,
                                  const std::string& configured_disks);

// The path of the running program (/proc/self/exe), "" when unknown.
std::string running_executable();

}  // namespace host
