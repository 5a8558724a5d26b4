/*
 * Passes key reads and file opens through to the machine and derives a title from them: a
 * successful open shows the file's name, Esc the magazine's, and an unchanged title is not sent
 * again.
 */
#include "host/app/shown_file.h"

namespace host {

ShownFileWatch::ShownFileWatch(pc::Machine& machine, std::string magazine, TitleSink sink)
    : machine_(machine), magazine_(std::move(magazine)), sink_(std::move(sink)) {
    show(magazine_);
}

void ShownFileWatch::show(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    if (sink_) sink_(title_);
}

pc::KeyPress ShownFileWatch::int16_read_key() {
    const pc::KeyPress key = machine_.int16_read_key();
    if (key.ascii == 0x1B) show(magazine_);
    return key;
}

uint8_t ShownFileWatch::dos_open_file(uint8_t* fcb) {
    const uint8_t result = machine_.dos_open_file(fcb);
    if (result == 0) {
        // "TOC     TXT" -> "TOC.TXT"
        std::string name(reinterpret_cast<const char*>(fcb + 1), 8);
        std::string ext(reinterpret_cast<const char*>(fcb + 9), 3);
        // For an all-blank field npos + 1 wraps to 0, so everything is erased; an empty extension
        // then gets no dot.
        name.erase(name.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        show(magazine_.empty() ? name + (ext.empty() ? "" : "." + ext)
                               : magazine_ + ": " + name + (ext.empty() ? "" : "." + ext));
    }
    return result;
}

}  // namespace host
