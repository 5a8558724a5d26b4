// libFuzzer target: any bytes as an archive. Opens the drive, lists its
// root and folders, and opens, reads and extracts every member it lists.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "machine/archive/archive_drive.h"

namespace {

// Puts arbitrary bytes through the archive drive: LLVMFuzzerInitialize sets up extract_dir once,
// then each input is opened from memory and exercise walks the resulting drive, folder by folder.
// An input that gives no drive ends there. An empty extract_dir, as when mkdtemp fails, leaves
// extraction out and the rest still runs.
std::string extract_dir;

void exercise(pc::Drive& drive, const std::string& directory, int depth) {
    std::vector<pc::DriveEntry> entries;
    if (!drive.list(directory, entries) || depth > 3) return;
    for (const pc::DriveEntry& e : entries) {
        const std::string path = directory.empty() ? e.name : directory + "\\" + e.name;
        if (e.attributes & pc::attribute::DIRECTORY) {
            exercise(drive, path, depth + 1);
            continue;
        }
        pc::DriveFile file;
        if (!drive.open_path(path, file)) continue;
        uint8_t record[80];
        uint32_t offset = 0;
        for (size_t got; (got = drive.read(file, offset, record, sizeof record)) > 0;) {
            if (got > sizeof record) __builtin_trap();
            offset += static_cast<uint32_t>(got);
        }
        // A total below the declared size is let pass; only reading more than was declared traps.
        if (offset > file.size) __builtin_trap();
        if (drive.read(file, file.size / 2, record, sizeof record) > sizeof record)
            __builtin_trap();
        if (!extract_dir.empty()) {
            // One name serves every member, so the file is unlinked after each extraction: extract
            // does not overwrite an existing file, and the rmdir at exit needs an empty directory.
            const std::string out = extract_dir + "/member";
            drive.extract(file, out);
            ::unlink(out.c_str());
        }
        drive.close(file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.rdbuf(nullptr);  // damaged images inside archives are reported there
    char dir[] = "/tmp/archive_fuzz_XXXXXX";
    if (mkdtemp(dir) != nullptr) {
        extract_dir = dir;
        std::atexit([] { ::rmdir(extract_dir.c_str()); });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool is_archive = false;
    std::string error;
    auto drive = pc::open_archive_drive_from_memory(data, size, "fuzz", is_archive, error);
    if (drive) exercise(*drive, "", 0);
    return 0;
}
