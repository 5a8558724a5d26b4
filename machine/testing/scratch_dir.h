// A private scratch directory for tests, removed with everything in it at
// the end of the test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace pc::testing {

// Ties a uniquely named directory to the object's lifetime; the file helpers build on path_, which
// stays empty if the directory could not be made.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "reader-test-XXXXXX").string();
        // mkdtemp replaces the X's in pattern's own buffer, so pattern holds the real name
        // afterwards.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would delete the directory while the other object still used it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::filesystem::path dir() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file of the directory; returns its path.
    std::string write(const std::string& name, const std::string& bytes,
                      bool executable = false) const {
        const std::string p = file(name);
        // The temporary stream closes at the end of this statement, before the permissions change.
        std::ofstream(p, std::ios::binary) << bytes;
        if (executable)
            std::filesystem::permissions(p, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace);
        return p;
    }
    // A file that cannot be opened gives nullopt; an empty one gives an empty string.
    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    std::string path_;
};

}  // namespace pc::testing
