// The few gz file calls the font loader makes, for the web module, which has
// no zlib: they read plain files only. The page's font is embedded unpacked
// (host/web/CMakeLists.txt inflates it at build time), and a compressed file
// reads as damaged.
#pragma once

#include <cstdio>

struct gzFile_s {
    std::FILE* file;
    bool compressed;
};
using gzFile = gzFile_s*;

inline constexpr int Z_ERRNO = -1;
inline constexpr int Z_DATA_ERROR = -3;

inline gzFile gzopen(const char* path, const char* mode) {
    std::FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    const int first = std::fgetc(file), second = std::fgetc(file);
    std::rewind(file);
    return new gzFile_s{file, first == 0x1F && second == 0x8B};
}

inline int gzread(gzFile f, void* buffer, unsigned size) {
    if (f->compressed) return -1;
    const size_t n = std::fread(buffer, 1, size, f->file);
    return std::ferror(f->file) ? -1 : static_cast<int>(n);
}

inline const char* gzerror(gzFile f, int* code) {
    *code = f->compressed ? Z_DATA_ERROR : Z_ERRNO;
    return f->compressed ? "gzip-compressed (the web page reads fonts unpacked)" : "read error";
}

inline int gzclose(gzFile f) {
    const int result = std::fclose(f->file);
    delete f;
    return result;
}
