/*
 * Finds a reader's sample disk by cutting two levels off the running program's absolute path and
 * testing the share folder there, with the configured folder returned untested as the fallback.
 */
#include "host/app/sample_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace host {

namespace {

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/usr" for "/usr/bin/article_reader"; "" when the path has no two levels.
std::string prefix_of(const std::string& executable) {
    const size_t name = executable.find_last_of('/');
    if (name == std::string::npos || name == 0) return "";
    // Starts left of the last slash, which the test for 0 makes possible: "/usr/bin/x" has slashes
    // at 8 and 4, giving "/usr".
    const size_t bin = executable.find_last_of('/', name - 1);
    if (bin == std::string::npos) return "";
    return executable.substr(0, bin);
}

}  // namespace

std::string installed_sample_disk(const std::string& executable, const std::string& disk,
                                  const std::string& configured_disks) {
    const std::string prefix = prefix_of(executable);
    if (!executable.empty() && executable[0] == '/') {
        const std::string beside = prefix + "/share/disk_magazine_readers/disks/" + disk;
        if (is_folder(beside)) return beside;
    }
    return configured_disks + "/" + disk;
}

std::string running_executable() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    // readlink writes no terminating zero, so the length bounds the string.
    return std::string(path, static_cast<size_t>(n));
}

}  // namespace host
