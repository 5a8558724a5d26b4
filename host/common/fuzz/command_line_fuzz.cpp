// Arbitrary bytes as a reader's command line (arguments split at NUL bytes)
// and as the file of a --keys-file: the parse either runs, prints help, or
// refuses with one line, and it never takes more keys than there are bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/common/options.h"

namespace {

// The bytes in a file of their own, named by its /proc path.
std::string keys_file(const uint8_t* data, size_t size, int& fd) {
    fd = memfd_create("keys", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

void check(const std::vector<std::string>& words, size_t size) {
    std::vector<std::string> args = {"showcase_reader"};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    host::Options options;
    std::string out, error;
    switch (host::parse_options(static_cast<int>(args.size()), argv.data(), "showcase_reader",
                                host::FOR_SHOWCASE_READER, options, out, error, "MOSSGATEDIGEST")) {
        case host::ParseOutcome::Error:
            if (error.empty() || error.find('\n') != std::string::npos) std::abort();
            break;
        case host::ParseOutcome::Done:
            if (out.empty()) std::abort();
            break;
        case host::ParseOutcome::Run:
            // Each key is a word of one byte at least.
            if (options.keys.size() > size) std::abort();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as arguments.
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    // An option that names a file to read reads only the fuzzer's own.
    int fd = -1;
    const std::string own = keys_file(data, size, fd);
    for (std::string& w : words)
        if (w.rfind("--keys-file", 0) == 0) w = "--keys-file=" + own;
    check(words, size);
    // The bytes as a keys file.
    check({"--keys-file=" + own}, size);
    close(fd);
    return 0;
}
