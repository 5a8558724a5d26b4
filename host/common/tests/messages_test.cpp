/*
 * Checks how escape_controls shows control bytes, how Message joins its parts, and what both
 * Message and write_all do on a closed descriptor. The Message tests that look at content write
 * into a pipe and compare what comes out at the other end.
 */
#include "host/common/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <thread>

namespace host {
namespace {

TEST(EscapeControls, ControlBytesAreShownNotSent) {
    // A control byte becomes a backslash, an x and two hex digits, so one ESC byte is shown as
    // four characters. Printable UTF-8 passes through, while U+009B is escaped byte by byte.
    struct Case {
        std::string text;
        bool keep_newlines;
        std::string shown;
    } cases[] = {
        {"plain /path/file.txt", false, "plain /path/file.txt"},
        {"\x1b[2J\x1b]2;owned\x07", false, "\\x1b[2J\\x1b]2;owned\\x07"},
        {"a\rb\tc\x7f", false, "a\\x0db\\x09c\\x7f"},
        {"line\nnext\n", false, "line\\x0anext\\x0a"},
        {"line\nnext\n", true, "line\nnext\n"},
        {"caf\xc3\xa9 \xe2\x95\x90", false, "caf\xc3\xa9 \xe2\x95\x90"},  // UTF-8 stays
        {"csi \xc2\x9b"
         "31m",
         false, "csi \\xc2\\x9b31m"},  // U+009B, the C1 CSI
    };
    for (const Case& c : cases) EXPECT_EQ(escape_controls(c.text, c.keep_newlines), c.shown);
}

// What reaches the reading end of a pipe from `write` (one Message).
template <typename Write>
std::string through_pipe(Write write) {
    int ends[2];
    if (pipe(ends) != 0) return "pipe failed";
    write(ends[1]);
    // read returns 0 only once no write end is open. Nothing reads before `write` returns, so this
    // helper suits only texts that fit in the pipe's buffer.
    close(ends[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    close(ends[0]);
    return got;
}

TEST(Message, PartsAreWrittenTogetherAsText) {
    struct Case {
        // A plain function pointer, so the lambdas below cannot capture.
        void (*write)(int fd);
        std::string written;
    } cases[] = {
        {[](int fd) {
             const std::string name = "article_reader";
             Message(fd) << name << ": --drive=" << 'C' << ": " << std::string_view("gone") << "\n";
         },
         "article_reader: --drive=C: gone\n"},
        {[](int fd) {
             Message(fd) << "tail " << size_t{130} << " of " << 126 << ", " << -1 << ", "
                         << uint8_t{7} << ", " << LLONG_MIN << ", " << ULLONG_MAX;
         },
         "tail 130 of 126, -1, 7, -9223372036854775808, 18446744073709551615"},
        {[](int fd) {
             const char* none = nullptr;
             Message(fd) << "a" << none << "" << std::string() << "b";
         },
         "ab"},
        {[](int fd) { Message(fd) << ""; }, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(through_pipe(c.write), c.written);
}

TEST(Message, ALongMessageArrivesWholeAndErrnoIsKept) {
    const std::string line(200000, 'x');  // more than a pipe holds at once
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string got;
    // The reader must run alongside, because the writer blocks when the pipe is full.
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    });
    // errno belongs to one thread, so the reader's calls cannot disturb this value.
    errno = ENOENT;
    { Message(ends[1]) << line << "\n"; }
    EXPECT_EQ(errno, ENOENT);
    // Must come before join: the reader's loop ends when the write end closes.
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(got, line + "\n");
}

TEST(Message, AClosedDescriptorIsNoFailure) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    close(ends[1]);
    // With both ends closed a write fails with EBADF. Message must leave errno at 0, while
    // write_all reports the failure, except for an empty text.
    errno = 0;
    { Message(ends[1]) << "nowhere\n"; }
    EXPECT_EQ(errno, 0);
    EXPECT_FALSE(write_all(ends[1], "nowhere"));
    EXPECT_TRUE(write_all(ends[1], ""));
}

}  // namespace
}  // namespace host
