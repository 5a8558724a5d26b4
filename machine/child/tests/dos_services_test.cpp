// The child DOS's line editing and seeking, without a CPU.
#include "machine/child/dos_services.h"

#include <gtest/gtest.h>

namespace pc::dos {
namespace {

TEST(DosLineEditor, KeepsToTheBufferAndEditsAsDosDoes) {
    struct Case {
        const char* what;
        uint8_t max;  // the buffer's size, the CR included
        std::string typed;
        std::string line, echo;
    } cases[] = {
        {"a line", 10, "hi\r", "hi", "hi\r"},
        {"max-1 characters; a further one rings", 3, "abcd\r", "ab", "ab\a\a\r"},
        {"a buffer of one holds the CR only", 1, "a\r", "", "\a\r"},
        {"no buffer", 0, "a\r", "", "\a\r"},
        {"Backspace takes back one", 10, "ab\bc\r", "ac", "ab\b \bc\r"},
        {"Backspace on an empty line does nothing", 10, "\bx\r", "x", "x\r"},
        {"Esc cancels the line", 10,
         "ab\x1B"
         "c\r",
         "c", "ab\\\r\nc\r"},
        {"a control character shows as ^X and takes two places back", 10, "\x1A\b\r", "",
         "^Z\b \b\b \b\r"},
        {"a control character is stored as it is", 10, "\x01\r", "\x01", "^A\r"},
    };
    for (const Case& c : cases) {
        LineEditor editor(c.max);
        std::string echo;
        bool done = false;
        for (const char k : c.typed) done = editor.key(static_cast<uint8_t>(k), echo);
        EXPECT_TRUE(done) << c.what;
        EXPECT_EQ(editor.line(), c.line) << c.what;
        EXPECT_EQ(echo, c.echo) << c.what;
    }
}

TEST(DosSeek, CxDxIsASignedOffsetFromTheStartThePositionOrTheEnd) {
    struct Case {
        uint32_t position, size;
        uint8_t method;
        uint16_t cx, dx;
        uint16_t error;
        int64_t to;
    } cases[] = {
        {5, 10, 0, 0x0001, 0x0000, 0, 0x10000},
        {5, 10, 0, 0x0000, 0x8000, 0, 0x8000},
        {5, 10, 1, 0xFFFF, 0xFFFE, 0, 3},
        {5, 10, 2, 0xFFFF, 0xFFFD, 0, 7},
        {5, 10, 2, 0xFFFF, 0xFFF4, 0, -2},  // before the start: taken as it is
        {5, 10, 1, 0x8000, 0x0000, 0, 5 - 0x80000000LL},
        {5, 10, 3, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        int64_t to = 0;
        EXPECT_EQ(seek(c.position, c.size, c.method, c.cx, c.dx, to), c.error) << c.method;
        if (!c.error) {
            EXPECT_EQ(to, c.to) << c.method << " " << c.cx << ":" << c.dx;
        }
    }
}

}  // namespace
}  // namespace pc::dos
