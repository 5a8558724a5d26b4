/*
 * Checks, without a live terminal, which terminals count as taking the clipboard escape sequence
 * and which bytes it consists of. Hand-built identities go through the yes/no decision; base64 is
 * tested by itself before the full sequence, so a coding error shows apart from a framing one.
 */
#include "host/terminal/terminal_clipboard.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(TerminalClipboard, KnownTerminalsTakeTheSequenceOthersAreToldNo) {
    struct Case {
        const char* what;
        TerminalIdentity terminal;
        bool takes;
    };
    // The xterm and VTE rows share one TERM and differ only in the third member, so that flag has
    // to turn a yes into a no.
    const Case cases[] = {
        {"tmux", {"tmux-256color", true, false, "", false}, true},
        {"tmux with TERM=screen", {"screen-256color", true, false, "", false}, true},
        {"GNU screen", {"screen.xterm-256color", false, false, "", false}, false},
        {"xterm", {"xterm-256color", false, false, "", false}, true},
        {"kitty", {"xterm-kitty", false, false, "", false}, true},
        {"foot", {"foot", false, false, "", false}, true},
        {"Alacritty", {"alacritty", false, false, "", false}, true},
        {"GNOME Terminal (VTE)", {"xterm-256color", false, true, "", false}, false},
        {"iTerm2", {"xterm-256color", false, false, "iTerm.app", false}, true},
        {"Windows Terminal", {"xterm-256color", false, false, "", true}, true},
        {"the Linux console", {"linux", false, false, "", false}, false},
        {"a VT100", {"vt100", false, false, "", false}, false},
        {"no TERM", {"", false, false, "", false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(takes_clipboard_sequence(c.terminal), c.takes) << c.what;
}

TEST(TerminalClipboard, SequenceIsOsc52OfTheBase64OfTheBytes) {
    // RFC 4648's vectors: every length of the last group.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : vectors) EXPECT_EQ(base64(plain), coded) << plain;
    // Bytes above 7Fh (UTF-8 of the PC's glyphs) and the top digits.
    EXPECT_EQ(base64("\xE2\x95\x94\xff\xfe"), "4pWU//4=");
    // Bytes 61 62 0A fill one group of three, giving YWIK without padding; the newline is coded,
    // not trimmed, and BEL ends the sequence.
    EXPECT_EQ(clipboard_sequence("ab\n"), "\x1b]52;c;YWIK\x07");
}

}  // namespace
}  // namespace host
