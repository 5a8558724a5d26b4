// Start-up checks of the places a run will write to, so that a bad path is
// told before the run instead of lost after it.
#pragma once

#include <string>

namespace host {

// Whether a file can be written at `path` at the end of the run: an
// existing file must be writable and not a folder, a new one needs a
// writable folder; "-" is standard output. Nothing is created. False with
// the reason.
bool output_file_writable(const std::string& path, std::string& why);
// Whether `path` is a folder new files can be made in.
bool output_dir_writable(const std::string& path, std::string& why);

}  // namespace host
