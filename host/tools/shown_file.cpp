/*
 * Passes the reader's calls on to the machine and learns from two of them what is on the screen: a
 * successful open sets the file and the title, Esc takes both back. shown_file later reopens that
 * file from the remembered drive and name.
 */
#include "host/tools/shown_file.h"

#include <cstring>

#include "host/tools/disk_tools.h"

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
    if (key.ascii == 0x1B) {
        show(magazine_);
        shown_ = false;
    }
    return key;
}

uint8_t ShownFileWatch::dos_open_file(uint8_t* fcb) {
    const uint8_t result = machine_.dos_open_file(fcb);
    if (result == 0) {
        // "TOC     TXT" -> "TOC.TXT"
        std::string name(reinterpret_cast<const char*>(fcb + 1), 8);
        std::string ext(reinterpret_cast<const char*>(fcb + 9), 3);
        // On an all-blank field find_last_not_of gives npos, and npos + 1 is 0, so the whole field
        // goes.
        name.erase(name.find_last_not_of(' ') + 1);
        ext.erase(ext.find_last_not_of(' ') + 1);
        name_ = name + (ext.empty() ? "" : "." + ext);
        show(magazine_.empty() ? name_ : magazine_ + ": " + name_);
        shown_ = true;
        // The block counts drives from 1: 3 for C becomes 2.
        drive_ = static_cast<uint8_t>(fcb[0] - 1);  // the drive the open found it on
        std::memcpy(name11_, fcb + 1, sizeof name11_);
    }
    return result;
}

bool ShownFileWatch::shown_file(std::string& name, std::string& text) {
    if (!shown_) return false;
    pc::Drive* drive = machine_.drive(drive_);
    pc::DriveFile file{};
    if (!drive || !drive->open(name11_, file)) return false;
    text.clear();
    const bool read = read_file_text(*drive, file, text, COPY_LIMIT);
    // Closed whether or not the reading succeeded; name is set only on success, while text may
    // already have changed.
    drive->close(file);
    if (!read) return false;
    name = name_;
    return true;
}

}  // namespace host
