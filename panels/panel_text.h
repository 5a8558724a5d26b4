// Building panel texts at compile time from their lines.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace reader {

struct PanelBuffer {
    char text[1200]{};
};

// Joins body lines with a separator of "~" marks and ends the text with
// "@". An empty line stands for an empty slot: its separator still counts.
constexpr PanelBuffer join_lines(std::initializer_list<const char*> lines, const char* separator) {
    PanelBuffer out{};
    std::size_t n = 0;
    bool first = true;
    for (const char* line : lines) {
        if (!first)
            for (const char* p = separator; *p; ++p) out.text[n++] = *p;
        first = false;
        for (const char* p = line; *p; ++p) out.text[n++] = *p;
    }
    out.text[n++] = '@';
    out.text[n] = '\0';
    return out;
}

}  // namespace reader
