/*
 * Writes a run's messages to a log file under a byte limit, and turns a DOS program's console
 * bytes into UTF-8 lines. RunLogFile::write_run opens the file through begin_run, sends the
 * messages through a BoundedLog and closes with end_run. begin_run gives the heading a BoundedLog
 * of its own, so the heading takes nothing from the messages' limit. Each BoundedLog's error is
 * handed to note_error, which lets the first one stand.
 */
#include "host/demo_runner/runner_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/common/cp437.h"

namespace host {

// A short write goes on from where it stopped and an interrupted one is repeated. A result of 0
// sets no errno, so it is kept as EIO.
void BoundedLog::write_all(const char* data, size_t size) {
    while (size > 0 && error_ == 0 && fd_ >= 0) {
        const ssize_t w = ::write(fd_, data, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            error_ = w < 0 ? errno : EIO;
            break;
        }
        data += w;
        size -= static_cast<size_t>(w);
    }
}

void BoundedLog::write(const char* data, size_t size) {
    // copied_ never passes limit_, so the subtraction cannot wrap: with 1000 bytes of room, 1500
    // give take 1000 and 500 dropped.
    const size_t take = std::min(size, limit_ - copied_);
    dropped_ += size - take;
    copied_ += take;
    kept_.append(data, take);
    write_all(data, take);
}

void BoundedLog::finish() {
    if (dropped_ == 0) return;
    const std::string note =
        "[" + std::to_string(dropped_) + " further bytes of messages left out]\n";
    // Cleared so that a second finish() adds no second note.
    dropped_ = 0;
    kept_ += note;
    write_all(note.data(), note.size());
}

std::string console_transcript(const std::string& cp437) {
    std::string out;
    std::vector<char32_t> line;
    size_t column = 0;
    bool open = false;  // a line has been started
    auto end_line = [&]() {
        while (!line.empty() && line.back() == U' ') line.pop_back();
        for (char32_t c : line) append_utf8(out, c);
        out += '\n';
        line.clear();
        column = 0;
        open = false;
    };
    auto put = [&](char32_t c) {
        if (column < line.size()) {
            line[column] = c;
        } else {
            // A tab can leave the column past the end: for "A", tab, "B" the line is padded to 8
            // places before B goes in.
            line.resize(column, U' ');
            line.push_back(c);
        }
        ++column;
    };
    for (const char ch : cp437) {
        const auto b = static_cast<uint8_t>(ch);
        switch (b) {
            case 0x0A:
                end_line();
                continue;
            case 0x0D:
                column = 0;
                break;
            case 0x08:
                if (column) --column;
                break;
            case 0x09:
                column = (column / 8 + 1) * 8;
                break;
            case 0x07:
                continue;
            default:
                put(cp437_to_unicode(b));
        }
        open = true;
    }
    if (open) end_line();
    return out;
}

int RunLogFile::begin_run(const std::string& heading) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        note_error(errno);
        return -1;
    }
    BoundedLog head(fd_, heading.size());
    head.write(heading);
    note_error(head.error());
    return fd_;
}

void RunLogFile::end_run() {
    if (fd_ < 0) return;
    // A delayed write failure may show up first at close.
    if (::close(fd_) != 0) note_error(errno);
    fd_ = -1;
}

void RunLogFile::write_run(const std::string& heading, const std::string& messages) {
    const int fd = begin_run(heading);
    if (fd < 0) return;
    BoundedLog log(fd);
    log.write(messages);
    log.finish();
    note_error(log.error());
    end_run();
}

}  // namespace host
