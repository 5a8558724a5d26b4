// Text that reaches the user's terminal in a message: bytes that would
// control the terminal (C0 and C1 controls, DEL) are written as \xNN, so
// that a file name or an argument cannot move the cursor, change the title
// or clear the screen. The function lives with the machine, whose own
// messages (a child's stop on the prompt line) need it too.
//
// Messages are put together by `Message` and written with one write(2)
// when it goes out of scope: no standard streams, whose start-up (the
// locale and its facets) would cost every run of the readers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include "machine/control_bytes.h"

namespace host {

using pc::escape_controls;

// Writes all of `text` to `fd`, again after a short write or a signal;
// false when a write failed.
inline bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// One message, written to `fd` (standard error unless told) as it ends:
//     Message() << program << ": --drive=" << letter << ": " << why << "\n";
// Text goes as it is; numbers in decimal; a char as itself. A failed write
// is not told (as with standard error's stream).
class Message {
  public:
    explicit Message(int fd = STDERR_FILENO) : fd_(fd) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() {
        const int saved = errno;
        if (!text_.empty()) write_all(fd_, text_);
        errno = saved;
    }

    Message& operator<<(std::string_view text) {
        text_ += text;
        return *this;
    }
    Message& operator<<(const char* text) { return *this << std::string_view(text ? text : ""); }
    Message& operator<<(const std::string& text) { return *this << std::string_view(text); }
    Message& operator<<(char c) {
        text_ += c;
        return *this;
    }
    template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) Message& operator<<(
        Number number) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        text_.append(digits, end);
        return *this;
    }

    const std::string& text() const { return text_; }

  private:
    int fd_;
    std::string text_;
};

}  // namespace host
