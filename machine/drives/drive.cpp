#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "machine/archive/archive_drive.h"
#include "machine/drives/directory_drive.h"
#include "machine/drives/open_drive.h"
#include "machine/fat/fat_image.h"

namespace pc {

std::unique_ptr<Drive> open_drive(const std::string& host_path, std::string& error) {
    struct stat st {};
    if (::stat(host_path.c_str(), &st) != 0) {
        const int failed = errno;
        // ARCHIVE:MEMBER, a floppy image in an archive: the member's path
        // follows the first colon before which an archive file is there
        // (the archive's own path may hold colons).
        for (size_t colon = host_path.find(':'); colon != std::string::npos;
             colon = host_path.find(':', colon + 1)) {
            const std::string archive = host_path.substr(0, colon);
            if (archive.empty() || ::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            bool is_archive = false;
            auto drive =
                open_archive_member_drive(archive, host_path.substr(colon + 1), is_archive, error);
            if (is_archive) return drive;
            error = archive + ": not an archive (for ARCHIVE:MEMBER)";
            return nullptr;
        }
        error = host_path + ": " + std::strerror(failed);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) return open_directory_drive(host_path);
    if (S_ISREG(st.st_mode)) {
        // An archive when libarchive knows its format, else a floppy image.
        bool is_archive = false;
        auto archive = open_archive_drive(host_path, is_archive, error);
        if (is_archive) return archive;
        return open_fat_image(host_path, error);
    }
    error = host_path + ": not a directory, floppy image or archive";
    return nullptr;
}

}  // namespace pc
