// The terminal console: ncursesw draws the adapter's 80x25 cells, our own
// decoder reads the keys from the raw terminal, and a small amount of
// async-signal-safe state restores the terminal on every way out.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <string>
#include <vector>

// ncurses stays inside this folder.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#undef lines
#undef columns

#include "host/cp437.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_style.h"
#include "host/terminal/terminal.h"

namespace host {

namespace {

constexpr int ROWS = 25, COLUMNS = 80;

// ---- restoring the terminal, also from a signal handler

// Everything a signal handler needs, prepared while the console opens.
struct RestoreState {
    int fd = -1;
    termios saved{};
    char sequence[512] = {};
    size_t length = 0;
};
RestoreState g_restore;
volatile sig_atomic_t g_active = 0;
int g_wake_pipe[2] = {-1, -1};
std::string g_closing_messages;

void restore_terminal_now() {
    if (!g_active) return;
    g_active = 0;
    if (g_restore.length > 0) {
        ssize_t ignored = write(g_restore.fd, g_restore.sequence, g_restore.length);
        (void)ignored;
    }
    tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
}

void ending_signal(int sig) {
    restore_terminal_now();
    _exit(128 + sig);
}

void crash_signal(int sig) {
    restore_terminal_now();
    signal(sig, SIG_DFL);
    raise(sig);
}

void window_changed(int) {
    const int saved_errno = errno;
    if (g_wake_pipe[1] >= 0) {
        ssize_t ignored = write(g_wake_pipe[1], "w", 1);
        (void)ignored;
    }
    errno = saved_errno;
}

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

alignas(16) char g_signal_stack[1 << 16];

void install_handlers() {
    stack_t stack{};
    stack.ss_sp = g_signal_stack;
    stack.ss_size = sizeof g_signal_stack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int sig : ENDING_SIGNALS) sigaddset(&action.sa_mask, sig);
    action.sa_handler = ending_signal;
    for (int sig : ENDING_SIGNALS) sigaction(sig, &action, nullptr);
    action.sa_handler = crash_signal;
    action.sa_flags = SA_ONSTACK;
    for (int sig : CRASH_SIGNALS) sigaction(sig, &action, nullptr);
    action.sa_handler = window_changed;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

void remove_handlers() {
    for (int sig : ENDING_SIGNALS) signal(sig, SIG_DFL);
    for (int sig : CRASH_SIGNALS) signal(sig, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
}

std::string capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    return value;
}

void append_restore(const std::string& text) {
    const size_t room = sizeof g_restore.sequence - g_restore.length;
    const size_t n = std::min(room, text.size());
    std::memcpy(g_restore.sequence + g_restore.length, text.data(), n);
    g_restore.length += n;
}

void restore_at_exit() {
    restore_terminal_now();
}

int escape_delay_ms() {
    const char* value = std::getenv("ESCDELAY");
    if (value && *value) {
        char* end = nullptr;
        const long ms = std::strtol(value, &end, 10);
        if (end && *end == '\0' && ms >= 0 && ms <= 10000) return static_cast<int>(ms);
    }
    return 25;
}

// ---- the console

class TerminalConsole final : public pc::HostConsole {
  public:
    TerminalConsole(SCREEN* screen, int fd, bool utf8, TerminalFamily family,
                    std::vector<pc::KeyPress> typed_ahead)
        : screen_(screen),
          fd_(fd),
          utf8_(utf8),
          decoder_(family, utf8),
          typed_ahead_(typed_ahead.begin(), typed_ahead.end()) {
        choose_colours();
        add_terminal_keys();
        for (int c = 0; c < 256; ++c) {
            glyphs_[c] = static_cast<wchar_t>(cp437_to_unicode(static_cast<uint8_t>(c)));
            single_column_[c] =
                utf8_ && iswprint(static_cast<wint_t>(glyphs_[c])) && wcwidth(glyphs_[c]) == 1;
        }
        escape_delay_ = escape_delay_ms();
        read_size();
    }

    ~TerminalConsole() override {
        putp(rmkx_.c_str());
        curs_set(1);
        endwin();
        delscreen(screen_);
        tcsetattr(fd_, TCSANOW, &g_restore.saved);
        g_active = 0;
        remove_handlers();
        for (int& end : g_wake_pipe) {
            if (end >= 0) close(end);
            end = -1;
        }
    }

    pc::KeyPress wait_key(const pc::ScreenView& view) override {
        if (!typed_ahead_.empty()) {
            const pc::KeyPress key = typed_ahead_.front();
            typed_ahead_.pop_front();
            return key;
        }
        for (;;) {
            present(view, true);
            if (!keys_.empty() && !too_small()) {
                const pc::KeyPress key = keys_.front();
                keys_.pop_front();
                return key;
            }
            wait_for_input();
        }
    }

    void screen_changed(const pc::ScreenView& view) override {
        const bool lit = view.mono || view.lit;
        present(view, lit && !was_lit_);
    }

    void beep() override { ::beep(); }

    void suspend() override {
        putp(rmkx_.c_str());
        def_prog_mode();
        endwin();
        g_active = 0;
    }

    void resume() override {
        reset_prog_mode();
        g_active = 1;
        putp(smkx_.c_str());
        read_size();
        shadow_valid_ = false;
        clearok(curscr, TRUE);
    }

    std::string smkx_, rmkx_;

  private:
    bool too_small() const { return rows_ < ROWS || columns_ < COLUMNS; }

    void choose_colours() {
        const char* no_colour = std::getenv("NO_COLOR");
        if ((no_colour && *no_colour) || !has_colors()) return;
        start_color();
        use_default_colors();  // pair 0: the terminal's own colours
        if (COLORS >= 0x1000000) {
            depth_ = ColourDepth::Direct;
        } else if (COLORS >= 256) {
            depth_ = ColourDepth::Xterm256;
        } else if (COLORS >= 16) {
            depth_ = ColourDepth::Ansi16;
        } else if (COLORS >= 8) {
            depth_ = ColourDepth::Ansi8;
        }
    }

    // The terminal description's own key strings, where our table lacks them.
    void add_terminal_keys() {
        const struct {
            const char* name;
            pc::KeyPress key;
        } keys[] = {
            {"kf1", {0, 0x3B}},   {"kf2", {0, 0x3C}},   {"kf3", {0, 0x3D}},   {"kf4", {0, 0x3E}},
            {"kf5", {0, 0x3F}},   {"kf6", {0, 0x40}},   {"kf7", {0, 0x41}},   {"kf8", {0, 0x42}},
            {"kf9", {0, 0x43}},   {"kf10", {0, 0x44}},  {"khome", {0, 0x47}}, {"kend", {0, 0x4F}},
            {"kpp", {0, 0x49}},   {"knp", {0, 0x51}},   {"kcuu1", {0, 0x48}}, {"kcud1", {0, 0x50}},
            {"kcub1", {0, 0x4B}}, {"kcuf1", {0, 0x4D}}, {"kich1", {0, 0x52}}, {"kdch1", {0, 0x53}},
        };
        for (const auto& k : keys) decoder_.add_sequence(capability(k.name), k.key);
    }

    void read_size() {
        winsize size{};
        if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            rows_ = size.ws_row;
            columns_ = size.ws_col;
            resize_term(rows_, columns_);
        } else {
            rows_ = LINES;
            columns_ = COLS;
        }
        geometry_valid_ = false;
    }

    short pair_for(int fg, int bg) {
        const int key = fg * 16 + bg;
        if (pairs_[key] == 0) {
            if (next_pair_ >= COLOR_PAIRS || next_pair_ > 32767) return 0;
            init_extended_pair(next_pair_, terminal_colour(static_cast<uint8_t>(fg), depth_),
                               terminal_colour(static_cast<uint8_t>(bg), depth_));
            pairs_[key] = static_cast<short>(next_pair_++);
        }
        return pairs_[key];
    }

    // Attributes and colour pair of a cell style on this terminal.
    void rendition(CellStyle style, attr_t& attrs, short& pair) {
        attrs = A_NORMAL;
        pair = 0;
        if (style.coloured && depth_ == ColourDepth::None) style = colourless_from(style);
        if (style.coloured) {
            int fg = style.fg, bg = style.bg;
            if (depth_ == ColourDepth::Ansi8) {
                if (fg & 8) attrs |= A_BOLD;
                fg &= 7;
                bg &= 7;
            }
            pair = pair_for(fg, bg);
        }
        if (style.bold) attrs |= A_BOLD;
        if (style.underline) attrs |= A_UNDERLINE;
        if (style.reverse) attrs |= A_REVERSE;
        if (style.blink) attrs |= A_BLINK;
    }

    static CellStyle colourless_from(const CellStyle& s) {
        return colourless_style(static_cast<uint8_t>((s.bg << 4) | s.fg), true);
    }

    // The rendition of an adapter attribute, worked out once for each
    // attribute while the mono/blink state stays the same.
    struct Rendered {
        attr_t attrs = A_NORMAL;
        short pair = 0;
        bool invisible = false;
        bool known = false;
    };

    const Rendered& rendered(uint8_t attribute, const pc::ScreenView& view) {
        if (view.mono != rendered_mono_ || view.blink != rendered_blink_) {
            for (Rendered& r : rendered_) r.known = false;
            rendered_mono_ = view.mono;
            rendered_blink_ = view.blink;
        }
        Rendered& r = rendered_[attribute];
        if (!r.known) {
            CellStyle style;
            if (view.mono) {
                style = mono_style(attribute);
            } else if (depth_ == ColourDepth::None) {
                style = colourless_style(attribute, view.blink);
            } else {
                style = colour_style(attribute, view.blink);
            }
            rendition(style, r.attrs, r.pair);
            r.invisible = style.invisible;
            r.known = true;
        }
        return r;
    }

    void wide_cell(cchar_t& cell, uint8_t character, const Rendered& r) {
        const wchar_t text[2] = {r.invisible ? L' ' : glyphs_[character], L'\0'};
        setcchar(&cell, text, r.attrs, r.pair, nullptr);
    }

    void put_cell(int y, int x, uint8_t character, uint8_t attribute, const pc::ScreenView& view) {
        const Rendered& r = rendered(attribute, view);
        if (utf8_) {
            cchar_t cell;
            wide_cell(cell, character, r);
            mvwadd_wch(stdscr, y, x, &cell);
        } else {
            if (r.invisible) character = ' ';
            const AsciiGlyph glyph = ascii_glyph(character);
            chtype ch = static_cast<unsigned char>(glyph.ascii);
            if (glyph.line != LineChar::None) ch = line_char(glyph);
            mvwaddch(stdscr, y, x, ch | r.attrs | static_cast<chtype>(COLOR_PAIR(r.pair)));
        }
    }

    // Cells [from, to) of one row. In a UTF-8 terminal a run of glyphs that
    // each take one column goes in as one string, which ncurses stores as
    // adding them one by one would; any other glyph goes in on its own.
    void put_cells(int row, int from, int to, const pc::ScreenView& view) {
        const int y = top_ + row, x0 = left_;
        const uint8_t* cells = view.cells + 2 * (row * COLUMNS);
        if (!utf8_) {
            for (int x = from; x < to; ++x)
                put_cell(y, x0 + x, cells[2 * x], cells[2 * x + 1], view);
            return;
        }
        cchar_t run[COLUMNS];
        int start = from, n = 0;
        auto flush = [&] {
            if (n > 0) mvwadd_wchnstr(stdscr, y, x0 + start, run, n);
            n = 0;
        };
        for (int x = from; x < to; ++x) {
            const uint8_t character = cells[2 * x];
            if (!single_column_[character]) {
                flush();
                put_cell(y, x0 + x, character, cells[2 * x + 1], view);
                start = x + 1;
                continue;
            }
            if (n == 0) start = x;
            wide_cell(run[n++], character, rendered(cells[2 * x + 1], view));
        }
        flush();
    }

    static chtype line_char(const AsciiGlyph& glyph) {
        switch (glyph.line) {
            case LineChar::HLine:
                return ACS_HLINE;
            case LineChar::VLine:
                return ACS_VLINE;
            case LineChar::ULCorner:
                return ACS_ULCORNER;
            case LineChar::URCorner:
                return ACS_URCORNER;
            case LineChar::LLCorner:
                return ACS_LLCORNER;
            case LineChar::LRCorner:
                return ACS_LRCORNER;
            case LineChar::LTee:
                return ACS_LTEE;
            case LineChar::RTee:
                return ACS_RTEE;
            case LineChar::TTee:
                return ACS_TTEE;
            case LineChar::BTee:
                return ACS_BTEE;
            case LineChar::Plus:
                return ACS_PLUS;
            case LineChar::Block:
                return ACS_BLOCK;
            case LineChar::Board:
                return ACS_CKBOARD;
            case LineChar::Bullet:
                return ACS_BULLET;
            case LineChar::Degree:
                return ACS_DEGREE;
            case LineChar::PlusMinus:
                return ACS_PLMINUS;
            case LineChar::Diamond:
                return ACS_DIAMOND;
            case LineChar::LessEqual:
                return ACS_LEQUAL;
            case LineChar::GreaterEqual:
                return ACS_GEQUAL;
            case LineChar::Pi:
                return ACS_PI;
            case LineChar::Sterling:
                return ACS_STERLING;
            case LineChar::UArrow:
                return ACS_UARROW;
            case LineChar::DArrow:
                return ACS_DARROW;
            case LineChar::LArrow:
                return ACS_LARROW;
            case LineChar::RArrow:
                return ACS_RARROW;
            case LineChar::None:
                break;
        }
        return static_cast<unsigned char>(glyph.ascii);
    }

    void show_too_small() {
        if (small_shown_) return;
        small_shown_ = true;
        shadow_valid_ = false;
        geometry_valid_ = false;
        wbkgdset(stdscr, ' ');
        werase(stdscr);
        const std::string text = "The terminal is " + std::to_string(columns_) + "x" +
                                 std::to_string(rows_) + "; the reader needs " +
                                 std::to_string(COLUMNS) + "x" + std::to_string(ROWS) + ".";
        const int width = std::min(static_cast<int>(text.size()), columns_);
        mvwaddnstr(stdscr, rows_ / 2, (columns_ - width) / 2, text.c_str(), width);
        curs_set(0);
        leaveok(stdscr, TRUE);
        wnoutrefresh(stdscr);
        doupdate();
    }

    // Brings the terminal up to date: the margin and cursor always, the
    // cells when `with_cells` (a lit display only), and only what changed.
    void present(const pc::ScreenView& view, bool with_cells) {
        const bool lit = view.mono || view.lit;
        was_lit_ = lit;
        if (too_small()) {
            show_too_small();
            return;
        }
        small_shown_ = false;
        bool changed = false;
        const int top = (rows_ - ROWS) / 2, left = (columns_ - COLUMNS) / 2;
        if (!geometry_valid_ || view.border != border_ || view.mono != mono_) {
            geometry_valid_ = true;
            border_ = view.border;
            mono_ = view.mono;
            attr_t attrs = A_NORMAL;
            short pair = 0;
            if (!view.mono && depth_ != ColourDepth::None) {
                rendition(colour_style(static_cast<uint8_t>(border_ << 4 | 7), false), attrs, pair);
            }
            wbkgdset(stdscr, ' ' | static_cast<chtype>(COLOR_PAIR(pair)));
            // Only the margin: the 80x25 area is drawn from the cells below.
            for (int y = 0; y < rows_; ++y) {
                if (y < top || y >= top + ROWS) {
                    wmove(stdscr, y, 0);
                    wclrtoeol(stdscr);
                } else {
                    for (int x = 0; x < left; ++x) mvwaddch(stdscr, y, x, ' ' | COLOR_PAIR(pair));
                    for (int x = left + COLUMNS; x < columns_; ++x)
                        mvwaddch(stdscr, y, x, ' ' | COLOR_PAIR(pair));
                }
            }
            shadow_valid_ = false;
            changed = true;
        }
        if (with_cells && lit && view.cells) {
            if (!shadow_valid_ || view.blink != blink_) {
                blink_ = view.blink;
                top_ = top;
                left_ = left;
                for (int row = 0; row < ROWS; ++row) put_cells(row, 0, COLUMNS, view);
                std::memcpy(shadow_, view.cells, sizeof shadow_);
                shadow_valid_ = true;
                changed = true;
            } else if (std::memcmp(shadow_, view.cells, sizeof shadow_) != 0) {
                top_ = top;
                left_ = left;
                for (int row = 0; row < ROWS; ++row) {
                    const uint8_t* was = shadow_ + 2 * row * COLUMNS;
                    const uint8_t* now = view.cells + 2 * row * COLUMNS;
                    if (std::memcmp(was, now, 2 * COLUMNS) == 0) continue;
                    // Each run of changed cells in the row.
                    int x = 0;
                    while (x < COLUMNS) {
                        while (x < COLUMNS && was[2 * x] == now[2 * x] &&
                               was[2 * x + 1] == now[2 * x + 1])
                            ++x;
                        const int from = x;
                        while (x < COLUMNS &&
                               (was[2 * x] != now[2 * x] || was[2 * x + 1] != now[2 * x + 1]))
                            ++x;
                        if (from < x) put_cells(row, from, x, view);
                    }
                }
                std::memcpy(shadow_, view.cells, sizeof shadow_);
                changed = true;
            }
        }
        // The cursor: hidden by start line bit 5, else an underline or, for
        // a tall shape, a block.
        const bool hidden = (view.cursor_start & 0x20) != 0 || view.cursor_row >= ROWS ||
                            view.cursor_column >= COLUMNS;
        const int visibility =
            hidden ? 0 : ((view.cursor_end & 0x1F) - (view.cursor_start & 0x1F) >= 4 ? 2 : 1);
        const int cursor_y = top + (hidden ? ROWS - 1 : view.cursor_row);
        const int cursor_x = left + (hidden ? 0 : view.cursor_column);
        if (visibility != visibility_ || cursor_y != cursor_y_ || cursor_x != cursor_x_) {
            visibility_ = visibility;
            cursor_y_ = cursor_y;
            cursor_x_ = cursor_x;
            changed = true;
        }
        if (!changed) return;
        leaveok(stdscr, hidden ? TRUE : FALSE);
        wmove(stdscr, cursor_y, cursor_x);
        wnoutrefresh(stdscr);
        curs_set(visibility);
        doupdate();
    }

    [[noreturn]] void quit_now() {
        putp(rmkx_.c_str());
        curs_set(1);
        endwin();
        restore_terminal_now();
        const std::string& messages = g_closing_messages;
        if (!messages.empty()) {
            ssize_t ignored = write(2, messages.data(), messages.size());
            (void)ignored;
        }
        _exit(130);
    }

    void wait_for_input() {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
        const int timeout = decoder_.pending() ? escape_delay_ : -1;
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) return;
            throw pc::InputEnded();
        }
        std::vector<DecodedKey> decoded;
        if (ready == 0) {
            decoder_.expire(decoded);
        } else {
            if (fds[1].revents & POLLIN) {
                char drain[64];
                while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
                }
                read_size();
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char bytes[256];
                const ssize_t n = read(fd_, bytes, sizeof bytes);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) throw pc::InputEnded();
                if (n > 0) decoder_.feed(bytes, static_cast<size_t>(n), decoded);
            }
        }
        for (const DecodedKey& key : decoded) {
            if (key.quit) quit_now();
            keys_.push_back(key.key);
        }
    }

    SCREEN* screen_;
    int fd_;
    bool utf8_;
    KeyDecoder decoder_;
    std::deque<pc::KeyPress> typed_ahead_, keys_;
    int escape_delay_ = 25;
    ColourDepth depth_ = ColourDepth::None;
    short pairs_[256] = {};
    int next_pair_ = 1;

    int rows_ = 0, columns_ = 0;
    bool geometry_valid_ = false, small_shown_ = false, shadow_valid_ = false;
    bool was_lit_ = true, mono_ = false, blink_ = true;
    uint8_t border_ = 0;
    uint8_t shadow_[ROWS * COLUMNS * 2] = {};
    int top_ = 0, left_ = 0;
    Rendered rendered_[256];
    bool rendered_mono_ = false, rendered_blink_ = true;
    wchar_t glyphs_[256] = {};
    bool single_column_[256] = {};
    int visibility_ = -1, cursor_y_ = -1, cursor_x_ = -1;
};

}  // namespace

std::unique_ptr<pc::HostConsole> open_terminal_console(const Options& options, std::string& error) {
    const int fd = STDOUT_FILENO;
    if (!isatty(STDIN_FILENO) || !isatty(fd)) {
        error = "standard input and output must be a terminal (or use --headless)";
        return nullptr;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "TERM is not set, so the terminal is unknown (or use --headless)";
        return nullptr;
    }
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    const bool utf8 =
        codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    int status = 0;
    if (setupterm(term, fd, &status) != OK) {
        error = std::string("the terminal type '") + term + "' is unknown (or use --headless)";
        return nullptr;
    }
    if (tcgetattr(fd, &g_restore.saved) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return nullptr;
    }
    // The way back, written in one go: cancel any half-sent sequence, then
    // plain attributes, normal keypad, visible cursor, the shell's screen.
    g_restore.fd = fd;
    g_restore.length = 0;
    append_restore("\x18");
    append_restore(capability("sgr0"));
    append_restore(capability("rmkx"));
    append_restore(capability("cnorm"));
    append_restore(capability("rmcup"));
    const std::string smkx = capability("smkx"), rmkx = capability("rmkx");
    del_curterm(cur_term);

    if (pipe(g_wake_pipe) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    for (int end : g_wake_pipe) fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    install_handlers();
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(restore_at_exit);
        at_exit_registered = true;
    }

    SCREEN* screen = newterm(term, stdout, stdin);
    if (!screen) {
        remove_handlers();
        error = std::string("cannot open the terminal '") + term + "'";
        return nullptr;
    }
    g_active = 1;
    set_term(screen);
    // Until a screen has once been ended and resumed, ncurses flushes its
    // output after every cursor movement: an update of 25 lines goes out in
    // some 30 writes. Ending it here, before anything is drawn, makes the
    // first update resume it, and from then on each update is one write.
    endwin();
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    typeahead(-1);
    idlok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, TRUE);
    curs_set(0);
    putp(smkx.c_str());
    fflush(stdout);

    g_closing_messages.clear();
    if (!utf8) {
        g_closing_messages =
            "The locale is not UTF-8, so the screen was shown with the nearest ASCII and "
            "line-drawing characters; set a UTF-8 locale (e.g. LANG=C.UTF-8) for the exact "
            "characters.\n";
    }
    auto console =
        std::make_unique<TerminalConsole>(screen, fd, utf8, terminal_family(term), options.keys);
    console->smkx_ = smkx;
    console->rmkx_ = rmkx;
    return console;
}

std::string terminal_closing_messages() {
    return g_closing_messages;
}

}  // namespace host
