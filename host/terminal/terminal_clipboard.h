// The terminal's clipboard: text goes to it through the OSC 52 sequence,
// which only some terminals take (and tmux with set-clipboard on).
#pragma once

#include <string>

namespace host {

// What the environment says of the terminal.
struct TerminalIdentity {
    std::string term;               // TERM
    bool in_tmux = false;           // TMUX is set
    bool vte = false;               // VTE_VERSION is set (GNOME Terminal and its kin)
    std::string term_program;       // TERM_PROGRAM
    bool windows_terminal = false;  // WT_SESSION is set
};
TerminalIdentity terminal_identity_from_environment();

// Whether the terminal is known to take OSC 52: tmux, xterm and the
// terminals that talk like it and take the sequence (kitty, foot,
// Alacritty, WezTerm, iTerm2, Windows Terminal), not the Linux console,
// GNU screen or VTE's terminals.
bool takes_clipboard_sequence(const TerminalIdentity& terminal);

// Standard base64 (RFC 4648, with padding).
std::string base64(const std::string& bytes);
// The sequence that puts UTF-8 text on the clipboard.
std::string clipboard_sequence(const std::string& text);

}  // namespace host
