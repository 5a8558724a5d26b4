/*
 * Decides from environment variables whether the terminal accepts a clipboard sequence, and builds
 * that sequence. The identity is read once into a plain struct, so the decision itself depends
 * only on its argument. Building the sequence does not check the decision; the caller has to ask
 * first.
 */
#include "host/terminal/terminal_clipboard.h"

#include <cstdlib>

namespace host {

namespace {

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Unset and empty variables look the same to the callers.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

TerminalIdentity terminal_identity_from_environment() {
    TerminalIdentity t;
    t.term = environment("TERM");
    t.in_tmux = !environment("TMUX").empty();
    t.vte = !environment("VTE_VERSION").empty();
    t.term_program = environment("TERM_PROGRAM");
    t.windows_terminal = !environment("WT_SESSION").empty();
    return t;
}

// The order matters: variables of an outer terminal can be inherited inside screen, and VTE's TERM
// would match the xterm prefix in the last test.
bool takes_clipboard_sequence(const TerminalIdentity& t) {
    // tmux keeps the sequence in its buffer (and passes it on) itself,
    // whatever terminal it runs in.
    if (t.in_tmux && (starts_with(t.term, "tmux") || starts_with(t.term, "screen"))) return true;
    if (starts_with(t.term, "screen")) return false;  // GNU screen drops it
    if (t.term_program == "iTerm.app" || t.term_program == "WezTerm" || t.windows_terminal)
        return true;
    if (t.vte) return false;  // VTE's terminals say xterm but ignore it
    for (const char* family : {"xterm", "foot", "alacritty", "wezterm", "tmux"})
        if (starts_with(t.term, family)) return true;
    return false;
}

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Through unsigned char, because a negative char would spread its sign bits over the whole
    // group.
    auto byte = [&](size_t k) -> unsigned { return static_cast<unsigned char>(bytes[k]); };
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    // One or two bytes are left over: "M" becomes "TQ==" and "Ma" becomes "TWE=". Empty input
    // gives an empty string.
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned v = byte(i) << 16 | (two ? byte(i + 1) << 8 : 0u);
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += two ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Base64 has no control characters, so nothing in the text can end the sequence before its closing
// BEL.
std::string clipboard_sequence(const std::string& text) {
    return "\x1b]52;c;" + base64(text) + "\x07";
}

}  // namespace host
