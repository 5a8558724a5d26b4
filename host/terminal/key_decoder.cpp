#include "host/terminal/key_decoder.h"

#include <algorithm>

#include "host/common/keyboard.h"

namespace host {

namespace {

constexpr char ESC = '\x1b';

pc::KeyPress extended(uint8_t scan) {
    return {0, scan};
}

// xterm's modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4) as the PC's
// function-key shift state; the PC's firmware lets Alt win over Ctrl, and
// Ctrl over Shift.
Modifier modifier_of(int parameter) {
    const int bits = parameter - 1;
    if (bits & 2) return Modifier::Alt;
    if (bits & 4) return Modifier::Ctrl;
    if (bits & 1) return Modifier::Shift;
    return Modifier::None;
}

using Table = std::vector<std::pair<std::string, pc::KeyPress>>;

void add(Table& t, std::string seq, pc::KeyPress key) {
    t.emplace_back(std::move(seq), key);
}

// Sequences every family sends: cursor keys (normal and application mode),
// the editing keys of the VT220 layout, xterm's and rxvt's Home and End.
void add_common(Table& t) {
    const std::string csi = "\x1b[", ss3 = "\x1bO";
    const std::pair<char, uint8_t> arrows[] = {
        {'A', scan::UP}, {'B', scan::DOWN}, {'C', scan::RIGHT}, {'D', scan::LEFT}};
    for (auto [c, s] : arrows) {
        add(t, csi + c, extended(s));
        add(t, ss3 + c, extended(s));
    }
    add(t, csi + "H", extended(scan::HOME));
    add(t, ss3 + "H", extended(scan::HOME));
    add(t, csi + "F", extended(scan::END));
    add(t, ss3 + "F", extended(scan::END));
    add(t, csi + "1~", extended(scan::HOME));
    add(t, csi + "7~", extended(scan::HOME));
    add(t, csi + "4~", extended(scan::END));
    add(t, csi + "8~", extended(scan::END));
    add(t, csi + "2~", extended(scan::INS));
    add(t, csi + "3~", extended(scan::DEL));
    add(t, csi + "5~", extended(scan::PGUP));
    add(t, csi + "6~", extended(scan::PGDN));
    // Keypad in application mode: Enter, the digits (as with Num Lock on)
    // and the decimal point.
    add(t, ss3 + "M", {0x0D, 0x1C});
    const uint8_t digit_scans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int d = 0; d < 10; ++d)
        add(t, ss3 + static_cast<char>('p' + d), {static_cast<uint8_t>('0' + d), digit_scans[d]});
    add(t, ss3 + "n", {'.', 0x53});
}

// xterm and tmux: F1..F4 as SS3 P..S, F5..F10 as CSI n ~, and the xterm
// modifier forms CSI 1 ; m P and CSI n ; m ~.
void add_xterm(Table& t) {
    const std::string csi = "\x1b[", ss3 = "\x1bO";
    const char f1_4[4] = {'P', 'Q', 'R', 'S'};
    const int f5_10[6] = {15, 17, 18, 19, 20, 21};
    for (int n = 1; n <= 4; ++n) {
        add(t, ss3 + f1_4[n - 1], function_key(n));
        add(t, csi + std::to_string(10 + n) + "~", function_key(n));  // VT100 style, rxvt
        for (int m = 2; m <= 8; ++m)
            add(t, csi + "1;" + std::to_string(m) + f1_4[n - 1], function_key(n, modifier_of(m)));
    }
    for (int n = 5; n <= 10; ++n) {
        const std::string code = std::to_string(f5_10[n - 5]);
        add(t, csi + code + "~", function_key(n));
        for (int m = 2; m <= 8; ++m)
            add(t, csi + code + ";" + std::to_string(m) + "~", function_key(n, modifier_of(m)));
    }
    add(t, csi + "23~", SEARCH_KEY);       // F11
    add(t, csi + "24~", SCREENSHOT_KEY);   // F12
    add(t, csi + "24;2~", COPY_FILE_KEY);  // Shift+F12
    // Modified cursor keys: Shift gives the plain key, Ctrl the PC's Ctrl
    // codes for Left, Right, Home, End, PgUp and PgDn.
    const struct {
        std::string final;
        uint8_t plain, ctrl;
    } nav[] = {{"A", scan::UP, 0},       {"B", scan::DOWN, 0},    {"C", scan::RIGHT, 0x74},
               {"D", scan::LEFT, 0x73},  {"H", scan::HOME, 0x77}, {"F", scan::END, 0x75},
               {"5~", scan::PGUP, 0x84}, {"6~", scan::PGDN, 0x76}};
    for (const auto& k : nav) {
        const std::string lead = k.final.size() == 1 ? "1" : k.final.substr(0, 1);
        const std::string last = k.final.substr(k.final.size() - 1);
        add(t, csi + lead + ";2" + last, extended(k.plain));
        if (k.ctrl) add(t, csi + lead + ";5" + last, extended(k.ctrl));
    }
    // Keypad + - * / in application mode.
    add(t, ss3 + "k", {'+', scan::KEYPAD_PLUS});
    add(t, ss3 + "m", {'-', scan::KEYPAD_MINUS});
    add(t, ss3 + "j", {'*', 0x37});
    add(t, ss3 + "o", {'/', 0x35});
}

// The Linux console: F1..F5 as CSI [ A..E, F6..F10 as CSI n ~, and
// Shift+F1..F10 as the console's F11..F20 (CSI 23 ~ .. CSI 34 ~), of which
// F12 (CSI 24 ~, also Shift+F2) is the screenshot key.
void add_linux(Table& t) {
    const std::string csi = "\x1b[", ss3 = "\x1bO";
    for (int n = 1; n <= 5; ++n)
        add(t, csi + "[" + static_cast<char>('A' + n - 1), function_key(n));
    const int f6_10[5] = {17, 18, 19, 20, 21};
    for (int n = 6; n <= 10; ++n) add(t, csi + std::to_string(f6_10[n - 6]) + "~", function_key(n));
    const int shifted[10] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    add(t, csi + "24~", SCREENSHOT_KEY);
    for (int n = 1; n <= 10; ++n)
        if (n != 2)
            add(t, csi + std::to_string(shifted[n - 1]) + "~", function_key(n, Modifier::Shift));
    // Keypad in application mode, as the console's keyboard driver sends it.
    add(t, ss3 + "l", {'+', scan::KEYPAD_PLUS});
    add(t, ss3 + "S", {'-', scan::KEYPAD_MINUS});
    add(t, ss3 + "R", {'*', 0x37});
    add(t, ss3 + "Q", {'/', 0x35});
}

size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

TerminalFamily terminal_family(const std::string& term) {
    if (term.rfind("linux", 0) == 0) return TerminalFamily::Linux;
    if (term.rfind("screen", 0) == 0 || term.rfind("tmux", 0) == 0) return TerminalFamily::Tmux;
    return TerminalFamily::Xterm;
}

KeyDecoder::KeyDecoder(TerminalFamily family, bool utf8) : utf8_(utf8) {
    if (family == TerminalFamily::Linux) {
        add_linux(table_);
    } else {
        add_xterm(table_);
    }
    add_common(table_);
}

void KeyDecoder::add_sequence(const std::string& sequence, pc::KeyPress key) {
    if (sequence.size() < 2 || sequence[0] != ESC) return;
    for (const auto& entry : table_)
        if (entry.first == sequence) return;
    // A sequence that would hide part of the table, or be hidden by it, is
    // left out.
    for (const auto& entry : table_)
        if (entry.first.rfind(sequence, 0) == 0 || sequence.rfind(entry.first, 0) == 0) return;
    table_.emplace_back(sequence, key);
}

KeyDecoder::Match KeyDecoder::lookup(size_t& length, pc::KeyPress& key) const {
    bool prefix = false;
    for (const auto& [seq, k] : table_) {
        if (buffer_.size() >= seq.size()) {
            if (buffer_.compare(0, seq.size(), seq) == 0) {
                length = seq.size();
                key = k;
                return Match::Full;
            }
        } else if (seq.compare(0, buffer_.size(), buffer_) == 0) {
            prefix = true;
        }
    }
    return prefix ? Match::Prefix : Match::None;
}

void KeyDecoder::feed(const char* bytes, size_t size, std::vector<DecodedKey>& out) {
    buffer_.append(bytes, size);
    while (!buffer_.empty() && decode_one(false, out)) {
    }
}

void KeyDecoder::expire(std::vector<DecodedKey>& out) {
    while (!buffer_.empty()) decode_one(true, out);
}

bool KeyDecoder::decode_one(bool final, std::vector<DecodedKey>& out) {
    const unsigned char first = static_cast<unsigned char>(buffer_[0]);
    if (first == ESC) {
        size_t length = 0;
        pc::KeyPress key;
        switch (lookup(length, key)) {
            case Match::Full:
                out.push_back({key, false});
                buffer_.erase(0, length);
                return true;
            case Match::Prefix:
                if (!final) return false;
                break;
            case Match::None:
                break;
        }
        if (buffer_.size() == 1) {
            if (!final) return false;
            out.push_back({{0x1B, 0x01}, false});
            buffer_.clear();
            return true;
        }
        const unsigned char second = static_cast<unsigned char>(buffer_[1]);
        if (!final && (second == '[' || second == 'O')) {
            // An escape sequence the table does not know: skipped whole
            // (CSI parameters up to the final byte; SS3 and one byte).
            size_t end = 2;
            if (second == '[') {
                // CSI [ x on the Linux console: the second '[' is not final.
                if (buffer_.size() > 2 && buffer_[2] == '[') end = 3;
                while (end < buffer_.size() && end < 32 &&
                       !(buffer_[end] >= 0x40 && buffer_[end] <= 0x7E))
                    ++end;
            }
            if (end >= 32) {
                buffer_.erase(0, 1);  // no sequence after all
                return true;
            }
            if (end >= buffer_.size()) return false;
            buffer_.erase(0, end + 1);
            return true;
        }
        // Alt with a key: Alt+1 .. Alt+0 are F1 .. F10, Alt+letter the PC's
        // Alt code; Esc before anything else is Esc on its own.
        if (second >= '0' && second <= '9') {
            out.push_back({function_key(second == '0' ? 10 : second - '0'), false});
            buffer_.erase(0, 2);
            return true;
        }
        if ((second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z')) {
            auto letter = key_for_ascii(static_cast<uint8_t>(second | 0x20));
            if (letter) out.push_back({extended(letter->scan), false});
            buffer_.erase(0, 2);
            return true;
        }
        out.push_back({{0x1B, 0x01}, false});
        buffer_.erase(0, 1);
        return true;
    }
    if (first >= 0x80) {
        // A character beyond ASCII is no key of the PC's keyboard here.
        size_t length = utf8_ ? utf8_length(first) : 1;
        if (buffer_.size() < length && !final) return false;
        buffer_.erase(0, std::min(length, buffer_.size()));
        return true;
    }
    buffer_.erase(0, 1);
    switch (first) {
        case 0x03:
            out.push_back({{0x03, 0x2E}, true});
            return true;
        case 0x1A:
            out.push_back({{0x1A, 0x2C}, false, true});
            return true;
        case 0x7F:
            out.push_back({{0x08, 0x0E}, false});
            return true;
        case 0x0A:
            out.push_back({{0x0A, 0x1C}, false});
            return true;
        default:
            break;
    }
    if (auto key = key_for_ascii(first)) out.push_back({*key, false});
    return true;
}

}  // namespace host
