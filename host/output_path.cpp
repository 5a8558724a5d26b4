/*
 * Asks stat and access whether a path could be written, without opening or creating anything. The
 * file check turns to the folder check when nothing exists at the path yet. The reason is set only
 * when the answer is false.
 */
#include "host/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

bool output_dir_writable(const std::string& path, std::string& why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = std::strerror(ENOTDIR);
        return false;
    }
    // Making a file in a folder takes search permission as well as write permission.
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool output_file_writable(const std::string& path, std::string& why) {
    if (path == "-") return true;  // standard output
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = std::strerror(EISDIR);
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            why = std::strerror(errno);
            return false;
        }
        return true;
    }
    // Only a missing file can still be created; other errors are final.
    if (errno != ENOENT) {
        why = std::strerror(errno);
        return false;
    }
    // "out.png" is checked in ".", "/out.png" in "/" and "a/out.png" in "a".
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    return output_dir_writable(dir, why);
}

}  // namespace host
