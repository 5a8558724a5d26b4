// The text screen as files: raw cells, or UTF-8 text.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The 25 rows of 80 glyphs (or 40, in the 40-column text modes), each row
// ended by "\n".
std::string screen_text(const uint8_t* cells, int columns = 80);
// The same rows for the clipboard: each without its trailing blanks.
std::string screen_copy_text(const uint8_t* cells, int columns = 80);
// Writes a file whole ("-": standard output); false (with errno set) on failure.
bool write_file(const std::string& path, const void* data, size_t size);

}  // namespace host
