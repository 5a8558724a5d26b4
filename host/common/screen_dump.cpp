/*
 * Turns the character and attribute pairs of a text screen into UTF-8 lines, trims them for
 * copying, and writes bytes to a file or standard output.
 */
#include "host/common/screen_dump.h"

#include <cstdio>

#include "host/common/cp437.h"
#include "machine/platform/platform.h"

namespace host {

std::string screen_text(const uint8_t* cells, int columns) {
    if (columns != 40) columns = pc::TEXT_COLUMNS;
    std::string out;
    out.reserve(25 * 81 * 3);
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < columns; ++column)
            append_utf8(out, cp437_to_unicode(cells[(row * columns + column) * 2]));
        out += '\n';
    }
    return out;
}

std::string screen_copy_text(const uint8_t* cells, int columns) {
    std::string out;
    for (const char c : screen_text(cells, columns)) {
        // Trimming stops at the previous newline, so a blank row stays as an empty line.
        if (c == '\n')
            while (!out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    return out;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    if (path == "-") return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the condition, so the file is closed even after a failed write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace host
