// Code page 437 glyphs as Unicode, as the PC's character generator draws them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The Unicode code point of a character byte's glyph. 00h, 20h and FFh are
// blank (U+0020).
char32_t cp437_to_unicode(uint8_t byte);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace host
