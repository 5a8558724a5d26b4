// Archives for tests, written with libarchive: members with names, bytes,
// and optionally a declared size that differs from the bytes.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pc::testing {

struct Member {
    std::string name;  // a trailing "/" makes a directory
    std::string bytes;
};

// Writes an archive in the format libarchive names ("zip", "7zip", "ustar",
// "cpio"), through a filter ("gzip", "xz") when one is given.
inline bool write_archive(const std::string& path, const std::string& format,
                          const std::vector<Member>& members, const std::string& filter = "") {
    archive* a = archive_write_new();
    // Named one by one: the writers of other formats are not linked in.
    const int set = format == "zip"     ? archive_write_set_format_zip(a)
                    : format == "7zip"  ? archive_write_set_format_7zip(a)
                    : format == "ustar" ? archive_write_set_format_ustar(a)
                    : format == "cpio"  ? archive_write_set_format_cpio(a)
                                        : ARCHIVE_FATAL;
    const int filtered = filter.empty()     ? ARCHIVE_OK
                         : filter == "gzip" ? archive_write_add_filter_gzip(a)
                         : filter == "xz"   ? archive_write_add_filter_xz(a)
                                            : ARCHIVE_FATAL;
    bool ok = set == ARCHIVE_OK && filtered == ARCHIVE_OK &&
              archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
    for (const Member& m : members) {
        if (!ok) break;
        archive_entry* e = archive_entry_new();
        const bool dir = !m.name.empty() && m.name.back() == '/';
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, dir ? 0755 : 0644);
        archive_entry_set_size(e, dir ? 0 : static_cast<la_int64_t>(m.bytes.size()));
        archive_entry_set_mtime(e, 470000000, 0);  // 1984-11-22
        ok = archive_write_header(a, e) == ARCHIVE_OK;
        if (ok && !dir && !m.bytes.empty())
            ok = archive_write_data(a, m.bytes.data(), m.bytes.size()) ==
                 static_cast<la_ssize_t>(m.bytes.size());
        archive_entry_free(e);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Tests that need an outside tool fail in CI when it is missing, and are
// skipped elsewhere, saying why.
inline bool have_tool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace pc::testing

#define REQUIRE_TOOL(tool, package)                                                    \
    do {                                                                               \
        if (!pc::testing::have_tool(tool)) {                                           \
            const char* ci = std::getenv("CI");                                        \
            if (ci && std::string(ci) == "true")                                       \
                FAIL() << tool << " is missing (apt-get install " << package << ")";   \
            GTEST_SKIP() << tool << " is missing (apt-get install " << package << ")"; \
        }                                                                              \
    } while (0)
