// Files and the text the loader's conversion makes of them, one line per
// image line without its trailing blanks: the loader's image, the plain
// text converter and the readers' --cat all give this text.
#pragma once

#include <string>
#include <vector>

namespace reader::testing {

struct ConversionCase {
    const char* what;
    std::string file;
    std::string text;  // code page 437, each line ended by "\n"
};

inline std::string repeat(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

inline std::vector<ConversionCase> conversion_cases() {
    const std::string x20 = std::string(20, 'x');
    return {
        {"80 characters then CR LF", std::string(80, 'a') + "\r\n\x1a",
         std::string(80, 'a') + "\n\n"},
        {"CR alone ends no line", "abc\rdef\r\x1a", "abcdef\n"},
        {"100 characters", std::string(100, 'b') + "\x1a",
         std::string(80, 'b') + "\n" + std::string(20, 'b') + "\n"},
        {"tab at column 0", "\tX\r\n\x1a", "        X\n"},
        {"tab at column 5", "abcde\tX\r\n\x1a", "abcde   X\n"},
        {"tab at column 72", std::string(72, 'c') + "\tX\r\n\x1a", std::string(72, 'c') + "\nX\n"},
        {"tab at column 75", std::string(75, 'd') + "\tX\x1a", std::string(75, 'd') + "\nX\n"},
        {"only a Ctrl-Z", "\x1a", ""},
        {"10 lines, 3 characters, Ctrl-Z", repeat(10, x20 + "\r\n") + "abc\x1a",
         repeat(10, x20 + "\n") + "abc\n"},
        {"bytes after the Ctrl-Z", "ab\x1a" + repeat(30, x20 + "\r\n") + "\x1a", "ab\n"},
        {"control bytes and 80h..FEh stored as they are",
         std::string("\x01\x00\x7f\xdb\xfe\x1a", 6), std::string("\x01\x00\x7f\xdb\xfe\n", 6)},
        {"blank lines and trailing blanks", "a  \r\n\r\n  b \t\r\n\x1a", "a\n\n  b\n"},
        {"no Ctrl-Z, ends in a line end", repeat(3, x20 + "\r\n"), repeat(3, x20 + "\n")},
        {"no Ctrl-Z, last line unfinished", repeat(3, x20 + "\r\n") + "tail",
         repeat(3, x20 + "\n") + "tail\n"},
        {"no Ctrl-Z, whole records", std::string(160, 'e'), repeat(2, std::string(80, 'e') + "\n")},
        {"an unfinished last line of blanks", "a\r\n   \x1a", "a\n"},
        {"empty file", "", ""},
    };
}

}  // namespace reader::testing
