// The files of a folder drive that a run writes itself (--demo-writable):
// opened relative to the folder, never through a symbolic link, and only
// when they are regular files, so that the run's writes stay in the folder
// and no open waits on a FIFO or a device.
#pragma once

#include <cstdio>
#include <string>

namespace pc::host_files {

// `folder` is a DOS path of folders under `directory` ("" the directory
// itself, "ART\\OLD"), each found by the folder's own spelling of its name
// whatever its case and never through a symbolic link: a link to a folder
// is no folder here, so that nothing outside `directory` is reached.

// Opens the file `name` ("NAME.EXT") of the folder for reading and
// writing, by the folder's own spelling of the name whatever its case
// (else as given), created when it is not there and emptied when
// `truncate`. Null (DOS's access denied) for a symbolic link (a dangling
// one too: nothing is created where it points), a FIFO, a device, a
// socket, a folder, or a file with other names (a hard link: a write
// would change it there too).
std::FILE* open_for_writing(const std::string& directory, const std::string& folder,
                            const std::string& name, bool truncate);
// Removes a regular file of the folder; false for anything else.
bool remove_file(const std::string& directory, const std::string& folder, const std::string& name);
// Renames a regular file of one folder to `to` (upper case) in another
// (or the same) folder; false for anything else or a name that is taken.
bool rename_file(const std::string& directory, const std::string& from_folder,
                 const std::string& from, const std::string& to_folder, const std::string& to);

}  // namespace pc::host_files
