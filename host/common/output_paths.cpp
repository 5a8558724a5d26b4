/*
 * Checks before a run that its outputs can be written, and gives the run streams that remember why
 * writing failed. check_output_paths puts one path after another through problem_of and compares
 * it with the earlier ones through same_file, using only stat and access. OutputStream lays a
 * stdio stream over a raw descriptor with fopencookie; the callbacks and close() share one Sink,
 * which keeps the first errno.
 */
#include "host/common/output_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/common/messages.h"

namespace host {

namespace {

std::string folder_of(const std::string& path) {
    // "out.txt" gives ".", "/out.txt" gives "/" and "a/b/out.txt" gives "a/b".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Why `path` cannot be written, "" when it can.
std::string problem_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
        if (::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
        return "";
    }
    // Only ENOENT leads on to the folder check; another errno, such as ENOTDIR, is already the
    // reason.
    if (errno != ENOENT) return std::strerror(errno);
    const std::string folder = folder_of(path);
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT) return "the folder " + escape_controls(folder) + " does not exist";
        return escape_controls(folder) + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return escape_controls(folder) + " is not a folder";
    // Making a new entry takes both write and search permission on the folder.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot make a file in " + escape_controls(folder) + ": " + std::strerror(errno);
    return "";
}

// Two outputs to one regular file would overwrite each other; a device or a
// pipe (/dev/stdout) takes both.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Equal names clash even when nothing exists there yet, since both outputs would go to the one
    // new file. Different names are compared by device and inode, which also finds links to one
    // existing file.
    if (a == b) return ::stat(a.c_str(), &sa) != 0 || S_ISREG(sa.st_mode);
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino && S_ISREG(sa.st_mode);
}

}  // namespace

std::string check_output_paths(const std::vector<OutputPath>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const OutputPath& out = outputs[i];
        if (out.path.empty() || out.path == "-") continue;  // none, or standard output
        const std::string named = out.option + "=" + escape_controls(out.path) + ": ";
        const std::string why = problem_of(out.path);
        if (!why.empty()) return named + why;
        // Only earlier entries are compared, so a clash is told at the later option and names the
        // earlier one.
        for (size_t j = 0; j < i; ++j) {
            if (!outputs[j].path.empty() && same_file(outputs[j].path, out.path))
                return named + "the same file as " + outputs[j].option;
        }
    }
    return "";
}

bool output_dir_writable(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = std::strerror(ENOTDIR);
        return false;
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

OutputStream::OutputStream(const std::string& path) : sink_(std::make_unique<Sink>()) {
    sink_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (sink_->fd < 0) return;
    // The cookie is the Sink itself, so it must outlive the stream: the destructor closes the
    // stream before sink_ is freed.
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
        Sink& sink = *static_cast<Sink*>(cookie);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(sink.fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A later failure does not replace the first. A write of 0 bytes sets no errno, so
                // ENOSPC stands in.
                if (sink.error == 0) sink.error = n < 0 ? errno : ENOSPC;
                return -1;
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    };
    io.close = [](void* cookie) -> int {
        Sink& sink = *static_cast<Sink*>(cookie);
        const int result = ::close(sink.fd);
        if (result != 0 && sink.error == 0) sink.error = errno;
        sink.fd = -1;
        return result;
    };
    stream_ = fopencookie(sink_.get(), "w", io);
    if (!stream_) {
        // ::close may change errno, which tells the caller why stream() is null.
        const int error = errno;
        ::close(sink_->fd);
        errno = error;
    }
}

OutputStream::~OutputStream() {
    close();
}

int OutputStream::close() {
    if (!stream_) return sink_->error;
    std::FILE* stream = stream_;
    // Cleared first, so a second close(), such as the destructor's, returns the stored error and
    // does not close again.
    stream_ = nullptr;
    const bool failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
    std::fclose(stream);
    // EIO stands in only when neither callback recorded an errno.
    if (failed && sink_->error == 0) sink_->error = EIO;
    return sink_->error;
}

}  // namespace host
