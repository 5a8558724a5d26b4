// Text that reaches the user's terminal or the prompt line in a message:
// bytes that would control the terminal (C0 and C1 controls, DEL) are
// written as \xNN, so that a file name or an argument cannot move the
// cursor, change the title or clear the screen. The machine's own messages
// (a child's stop on the prompt line) and the host's share it.
#pragma once

#include <cstdio>
#include <string>

namespace pc {

// `text` with its control bytes escaped; line ends stay when `keep_newlines`.
inline std::string escape_controls(const std::string& text, bool keep_newlines = false) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            // U+0080..U+009F in UTF-8: the terminal's C1 controls.
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\xc2\\x%02x", static_cast<unsigned char>(text[++i]));
            out += hex;
        } else if ((c < 0x20 && !(keep_newlines && c == '\n')) || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace pc
