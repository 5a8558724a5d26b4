// The terminal console: the display half draws the adapter's 80x25 cells
// straight to the terminal or through ncursesw, the input half reads the
// keys from the raw terminal, and
// a small amount of async-signal-safe state restores the terminal on every
// way out.
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/keyboard.h"
#include "host/common/messages.h"
#include "host/common/screen_controls.h"
#include "host/common/screen_dump.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_clipboard.h"
#include "host/terminal/terminal_curses.h"
#include "host/terminal/terminal_display.h"
#include "host/terminal/terminal_input.h"
#include "host/terminal/terminal_restore.h"
#include "host/terminal/terminal_session.h"

namespace host {

namespace {

// The title strings of a terminal: from its description where it has a
// status line in the window's title, else xterm's own where TERM says it
// talks like xterm; none on the Linux console.
struct TitleStrings {
    std::string begin, end;
    bool known() const { return !begin.empty(); }
};

TitleStrings title_strings(const std::string& term, TerminalFamily family) {
    TitleStrings t;
    if (tigetflag("hs") > 0) {
        t.begin = capability("tsl");
        t.end = capability("fsl");
        if (!t.begin.empty()) return t;
    }
    if (family != TerminalFamily::Linux && term.rfind("vt", 0) != 0 && term.rfind("ansi", 0) != 0) {
        t.begin = "\x1b]2;";
        t.end = "\x07";
    }
    return t;
}

// xterm's title stack: the old title is kept while ours shows.
constexpr const char* PUSH_TITLE = "\x1b[22;0t";
constexpr const char* POP_TITLE = "\x1b[23;0t";

class TerminalConsole final : public pc::HostConsole, public ScreenControls {
  public:
    TerminalConsole(std::unique_ptr<TerminalSession> session,
                    std::unique_ptr<TerminalDisplay> display, int fd, bool utf8,
                    TerminalFamily family, std::vector<pc::KeyPress> typed_ahead,
                    TitleStrings title, ScreenshotTaker* screenshots)
        : session_(std::move(session)),
          fd_(fd),
          display_holder_(std::move(display)),
          display_(*display_holder_),
          input_(fd, utf8, family, std::move(typed_ahead)),
          title_(std::move(title)),
          screenshots_(screenshots) {}

    ~TerminalConsole() override {
        display_.hand_back();
        session_->send(rmkx_);
        put_back_title();
        session_->leave(false);
        session_.reset();
        restore_saved_modes();
        set_terminal_active(false);
        remove_terminal_handlers();
        close_wake_pipe();
        release_stderr();
    }

    pc::KeyPress wait_key(const pc::ScreenView& view) override {
        pc::KeyPress key;
        while (input_.take_typed_ahead(key))
            if (!host_key(key, view)) return key;
        for (;;) {
            display_.present(view, true);
            if (!display_.too_small() && input_.take_key(key)) {
                if (!host_key(key, view)) return key;
                continue;
            }
            const InputEvents events = input_.wait();
            if (events.resized) display_.read_size();
            if (events.quit) quit_now();
            if (events.suspend) stop_as_a_job();
        }
    }

    bool poll_key(const pc::ScreenView& view, pc::KeyPress& key) override {
        if (input_.take_typed_ahead(key)) return true;
        if (!display_.too_small() && input_.take_key(key)) return true;
        display_.present(view, false);
        const InputEvents events = input_.poll_now();
        if (events.resized) {
            // The terminal's picture went with its size: all of the screen
            // again, also for a program that polls and never writes.
            display_.read_size();
            display_.present(view, true);
        }
        if (events.quit) quit_now();
        if (events.suspend) {
            // Ctrl-Z while a child runs: stopped as a job, and on `fg` the
            // child's screen is drawn again at once.
            stop_as_a_job();
            display_.present(view, true);
        }
        return !display_.too_small() && input_.take_key(key);
    }

    void refresh(const pc::ScreenView& view) override { display_.present(view, true); }

    void screen_changed(const pc::ScreenView& view) override {
        const bool lit = view.mono || view.lit;
        display_.present(view, lit && !display_.was_lit());
    }

    void beep() override { session_->beep(); }

    void child_running(bool running) override { input_.set_ctrl_c_is_key(running); }

    void suspend() override {
        display_.hand_back();
        session_->send(rmkx_);
        put_back_title();
        session_->leave(true);
        set_terminal_active(false);
    }

    void resume() override {
        session_->resume();
        set_terminal_active(true);
        session_->send(smkx_);
        show_title();
        display_.read_size();
        display_.forget_cells();
        session_->redraw_all();
    }

    void set_title(const std::string& title) override {
        title_text_ = escape_controls(title);
        show_title();
    }

    void hold(const std::string& line) override {
        display_.show_message(line);
        // Ctrl-C and the other signal keys work again (the run is ended and
        // the reader with it); nothing echoes.
        termios modes{};
        if (tcgetattr(fd_, &modes) == 0) {
            held_modes_ = modes;
            held_ = true;
            modes.c_lflag |= ISIG;
            modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
            tcsetattr(fd_, TCSANOW, &modes);
        }
    }

    void release() override {
        input_.discard_typed();
        if (held_) tcsetattr(fd_, TCSANOW, &held_modes_);
        held_ = false;
        display_.read_size();
        display_.forget_cells();
        session_->redraw_all();
    }

    void set_shown_file(ShownFile* file) override { shown_file_ = file; }

    // The keypad's application mode, with the first update where it can.
    void keypad_on(const std::string& smkx, const std::string& rmkx) {
        smkx_ = smkx;
        rmkx_ = rmkx;
        if (display_.send_with_next_frame(smkx_)) return;
        session_->send(smkx_);
        fflush(stdout);
    }

    std::string smkx_, rmkx_;

  private:
    // The keys the host keeps for itself: F12 and Shift+F12.
    bool host_key(pc::KeyPress key, const pc::ScreenView& view) {
        return screenshot(key, view) || copy_file(key, view);
    }

    // Shift+F12: the file the viewer shows (the screen outside it) to the
    // terminal's clipboard, where it takes the sequence; the title says
    // what happened.
    bool copy_file(pc::KeyPress key, const pc::ScreenView& view) {
        if (!is_copy_file_key(key)) return false;
        std::string note;
        if (!clipboard_) {
            note = "this terminal takes no clipboard sequence";
        } else {
            std::string name, text;
            if (!shown_file_ || !shown_file_->shown_file(name, text)) {
                name = "the screen";
                text = screen_copy_text(view.cells, view.columns);
            }
            const std::string sequence = clipboard_sequence(text);
            std::fflush(stdout);
            std::fwrite(sequence.data(), 1, sequence.size(), stdout);
            note = "copied " + escape_controls(name) + " to the clipboard";
        }
        if (title_.known()) session_->send(title_.begin + note + title_.end);
        std::fflush(stdout);
        return true;
    }

    // Keeps the old title on the terminal's stack, then shows ours.
    void show_title() {
        if (!title_.known()) return;
        std::string sequence = title_pushed_ ? "" : PUSH_TITLE;
        if (!title_text_.empty()) sequence += title_.begin + title_text_ + title_.end;
        if (display_.send_with_next_frame(sequence)) {
            title_pushed_ = true;
            return;
        }
        if (!title_pushed_) session_->send(PUSH_TITLE);
        title_pushed_ = true;
        if (!title_text_.empty()) session_->send(title_.begin + title_text_ + title_.end);
        fflush(stdout);
    }

    void put_back_title() {
        if (!title_pushed_) return;
        title_pushed_ = false;
        session_->send(POP_TITLE);
        fflush(stdout);
    }

    // Ctrl-Z: the terminal as the shell had it, the process (and its
    // group) stopped; on the return everything is drawn again.
    void stop_as_a_job() {
        suspend();
        struct sigaction stop {
        }, old{};
        stop.sa_handler = SIG_DFL;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTSTP, &stop, &old);
        kill(0, SIGTSTP);
        sigaction(SIGTSTP, &old, nullptr);
        resume();
    }

    // F12: the screen goes to the screenshot taker, its note into the
    // terminal's title where it has one (the Linux console has none).
    bool screenshot(pc::KeyPress key, const pc::ScreenView& view) {
        if (!is_screenshot_key(key) || !screenshots_) return false;
        const std::string note = screenshots_->take(view);
        if (title_.known()) {
            session_->send(title_.begin + escape_controls(note) + title_.end);
            fflush(stdout);
        }
        return true;
    }

    [[noreturn]] void quit_now() {
        std::fflush(nullptr);  // what the service log has buffered
        display_.hand_back();
        session_->send(rmkx_);
        put_back_title();
        session_->leave(false);
        restore_terminal_now();
        const std::string messages =
            pending_closing_messages() + (screenshots_ ? screenshots_->summary() : std::string());
        if (!messages.empty()) {
            ssize_t ignored = write(2, messages.data(), messages.size());
            (void)ignored;
        }
        _exit(130);
    }

    std::unique_ptr<TerminalSession> session_;
    int fd_;
    std::unique_ptr<TerminalDisplay> display_holder_;
    TerminalDisplay& display_;
    TerminalInput input_;
    TitleStrings title_;
    std::string title_text_;
    bool title_pushed_ = false;
    termios held_modes_{};
    bool held_ = false;
    ScreenshotTaker* screenshots_;
    ShownFile* shown_file_ = nullptr;
    bool clipboard_ = takes_clipboard_sequence(terminal_identity_from_environment());
};

}  // namespace

std::unique_ptr<pc::HostConsole> open_terminal_console(const Options& options, std::string& error,
                                                       ScreenshotTaker* screenshots) {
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
        error = "the terminal type '" + escape_controls(term) + "' is unknown (or use --headless)";
        return nullptr;
    }
    if (capability("cup").empty()) {
        del_curterm(cur_term);
        error = "the terminal type '" + escape_controls(term) +
                "' cannot place the cursor, so it cannot show the screen (or use --headless)";
        return nullptr;
    }
    const TerminalFamily family = terminal_family(term);
    const TitleStrings title = title_strings(term, family);
    if (!save_terminal_modes(fd, error)) {
        del_curterm(cur_term);
        return nullptr;
    }
    // The way back, written in one go: cancel any half-sent sequence, then
    // plain attributes, normal keypad, visible cursor, the shell's screen.
    clear_restore_sequence();
    append_restore_sequence("\x18");
    append_restore_sequence(capability("sgr0"));
    append_restore_sequence(capability("rmkx"));
    append_restore_sequence(capability("cnorm"));
    append_restore_sequence(capability("rmcup"));
    if (title.known()) append_restore_sequence(POP_TITLE);
    const std::string smkx = capability("smkx"), rmkx = capability("rmkx");

    if (!open_wake_pipe(error)) {
        del_curterm(cur_term);
        return nullptr;
    }
    install_terminal_handlers();
    restore_terminal_at_exit();

    // Straight to the terminal where it allows, under the description read
    // once, in the program's modes; else through an ncurses screen, from
    // the shell's modes.
    std::unique_ptr<TerminalSession> session = open_plain_session(fd);
    std::unique_ptr<TerminalDisplay> display;
    if (session) display = TerminalDisplay::open_direct(fd, utf8);
    if (!display) {
        restore_saved_modes();
        session.reset();
        session = open_curses_session(term);
        if (!session) {
            remove_terminal_handlers();
            error = "cannot open the terminal '" + escape_controls(term) + "'";
            return nullptr;
        }
        display = TerminalDisplay::open_curses(fd, utf8);
    }
    set_terminal_active(true);

    std::string& closing = pending_closing_messages();
    closing.clear();
    if (!utf8) {
        closing =
            "The locale is not UTF-8, so the screen was shown with the nearest ASCII and "
            "line-drawing characters; set a UTF-8 locale (e.g. LANG=C.UTF-8) for the exact "
            "characters.\n";
    }
    // Messages written while the screen is up wait for it to close.
    collect_stderr();
    auto console = std::make_unique<TerminalConsole>(
        std::move(session), std::move(display), fd, utf8, family, options.keys, title, screenshots);
    console->keypad_on(smkx, rmkx);
    console->set_title("");
    return console;
}

std::string terminal_closing_messages() {
    return pending_closing_messages();
}

}  // namespace host
