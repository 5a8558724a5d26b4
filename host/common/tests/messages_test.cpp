#include "host/common/messages.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(EscapeControls, ControlBytesAreShownNotSent) {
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

}  // namespace
}  // namespace host
