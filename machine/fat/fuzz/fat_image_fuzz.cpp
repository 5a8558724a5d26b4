// libFuzzer target: any bytes as a floppy image. Opens the image, then opens,
// reads and extracts its root directory's files and a few fixed names.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#include "machine/fat/fat_image.h"

namespace {

std::string extract_path;

void remove_extract_dir() {
    if (extract_path.empty()) return;
    ::unlink(extract_path.c_str());
    ::rmdir(extract_path.substr(0, extract_path.rfind('/')).c_str());
}

void exercise(pc::FatImage& image, const char name11[11], bool extract) {
    pc::DriveFile file;
    if (!image.open(name11, file)) return;
    uint8_t record[128];
    uint32_t offset = 0;
    for (;;) {
        const size_t got = image.read(file, offset, record, sizeof record);
        if (got > sizeof record) __builtin_trap();
        offset += static_cast<uint32_t>(got);
        if (got < sizeof record) break;
    }
    if (offset > file.size) __builtin_trap();
    // Odd offsets, including ones past the end.
    const uint32_t probes[] = {file.size / 2 + 1, file.size - 1, file.size, 0xFFFFFFFFu};
    for (const uint32_t probe : probes) {
        if (image.read(file, probe, record, sizeof record) > sizeof record) __builtin_trap();
    }
    if (extract && !extract_path.empty()) image.extract(file, extract_path);
    image.close(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader reports damage on std::cerr; keep the fuzzer's output readable.
    std::cerr.rdbuf(nullptr);
    char dir[] = "/tmp/fat_fuzz_XXXXXX";
    if (mkdtemp(dir) != nullptr) {
        extract_path = std::string(dir) + "/extracted";
        atexit(remove_extract_dir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto image = pc::open_fat_image_from_memory(data, size, "fuzz.img", error);
    if (!image) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    static const char* const fixed[] = {"BIG     DAT", "README     ", "COMMAND COM", "big     dat",
                                        "\xE5IG     DAT"};
    for (const char* name : fixed) exercise(*image, name, false);
    bool first = true;
    int tried = 0;
    for (const auto& name : image->file_names()) {
        if (++tried > 32) break;
        exercise(*image, name.data(), first);
        first = false;
    }
    return 0;
}
