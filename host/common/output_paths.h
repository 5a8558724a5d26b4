// The files a run writes, checked before the run starts: a path that names
// a folder, lies in a folder that is missing or not writable, or is given
// for two outputs is told at once, not after the whole session.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host {

struct OutputPath {
    std::string option;  // as on the command line, e.g. "--dump"
    std::string path;    // "" for an output not asked for, "-" standard output
};

// "" when every path can be written; else one line, "--dump=PATH: why",
// for the first that cannot. Nothing is created or changed.
std::string check_output_paths(const std::vector<OutputPath>& outputs);

// Whether `path` is a folder new files can be made in; false with the reason.
bool output_dir_writable(const std::string& path, std::string& why);

// A stream written to `path` (created or emptied) that keeps the errno of
// its first failed write or close, which stdio itself forgets.
class OutputStream {
  public:
    // Null stream(), with errno set, when the file cannot be opened.
    explicit OutputStream(const std::string& path);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    std::FILE* stream() const { return stream_; }
    // Flushes and closes: 0, or the errno of the first failure.
    int close();

  private:
    struct Sink {
        int fd = -1;
        int error = 0;
    };
    std::unique_ptr<Sink> sink_;
    std::FILE* stream_ = nullptr;
};

}  // namespace host
