/*
 * Chooses the kind of drive from what lies at the host path. A directory is served in place, a
 * regular file is tried as an archive and then as a floppy image, and anything else sets the
 * error.
 */
#include "machine/drive.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "machine/archive/archive_drive.h"
#include "machine/directory_drive.h"
#include "machine/fat/fat_image.h"

namespace pc {

std::unique_ptr<Drive> open_drive(const std::string& host_path, std::string& error) {
    struct stat st {};
    if (::stat(host_path.c_str(), &st) != 0) {
        error = host_path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return open_directory_drive(host_path);
    if (S_ISREG(st.st_mode)) {
        // An archive when libarchive knows its format, else a floppy image.
        bool is_archive = false;
        auto archive = open_archive_drive(host_path, is_archive, error);
        // A recognised archive that could not be opened gives null here and is not tried as an
        // image.
        if (is_archive) return archive;
        return open_fat_image(host_path, error);
    }
    error = host_path + ": not a directory, floppy image or archive";
    return nullptr;
}

}  // namespace pc
