// The terminal console: the display half draws the adapter's 80x25 cells
// through ncursesw, the input half reads the keys from the raw terminal, and
// a small amount of async-signal-safe state restores the terminal on every
// way out.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_curses.h"
#include "host/terminal/terminal_display.h"
#include "host/terminal/terminal_input.h"
#include "host/terminal/terminal_restore.h"

namespace host {

namespace {

class TerminalConsole final : public pc::HostConsole {
  public:
    TerminalConsole(SCREEN* screen, int fd, bool utf8, TerminalFamily family,
                    std::vector<pc::KeyPress> typed_ahead)
        : screen_(screen), display_(fd, utf8), input_(fd, utf8, family, std::move(typed_ahead)) {}

    ~TerminalConsole() override {
        putp(rmkx_.c_str());
        curs_set(1);
        endwin();
        delscreen(screen_);
        restore_saved_modes();
        set_terminal_active(false);
        remove_terminal_handlers();
        close_wake_pipe();
    }

    pc::KeyPress wait_key(const pc::ScreenView& view) override {
        pc::KeyPress key;
        if (input_.take_typed_ahead(key)) return key;
        for (;;) {
            display_.present(view, true);
            if (!display_.too_small() && input_.take_key(key)) return key;
            const InputEvents events = input_.wait();
            if (events.resized) display_.read_size();
            if (events.quit) quit_now();
        }
    }

    bool poll_key(const pc::ScreenView& view, pc::KeyPress& key) override {
        if (input_.take_typed_ahead(key)) return true;
        if (!display_.too_small() && input_.take_key(key)) return true;
        display_.present(view, false);
        const InputEvents events = input_.poll_now();
        if (events.resized) display_.read_size();
        if (events.quit) quit_now();
        return !display_.too_small() && input_.take_key(key);
    }

    void refresh(const pc::ScreenView& view) override { display_.present(view, true); }

    void screen_changed(const pc::ScreenView& view) override {
        const bool lit = view.mono || view.lit;
        display_.present(view, lit && !display_.was_lit());
    }

    void beep() override { ::beep(); }

    void suspend() override {
        putp(rmkx_.c_str());
        def_prog_mode();
        endwin();
        set_terminal_active(false);
    }

    void resume() override {
        reset_prog_mode();
        set_terminal_active(true);
        putp(smkx_.c_str());
        display_.read_size();
        display_.forget_cells();
        clearok(curscr, TRUE);
    }

    std::string smkx_, rmkx_;

  private:
    [[noreturn]] void quit_now() {
        putp(rmkx_.c_str());
        curs_set(1);
        endwin();
        restore_terminal_now();
        const std::string& messages = pending_closing_messages();
        if (!messages.empty()) {
            ssize_t ignored = write(2, messages.data(), messages.size());
            (void)ignored;
        }
        _exit(130);
    }

    SCREEN* screen_;
    TerminalDisplay display_;
    TerminalInput input_;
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
    if (!save_terminal_modes(fd, error)) return nullptr;
    // The way back, written in one go: cancel any half-sent sequence, then
    // plain attributes, normal keypad, visible cursor, the shell's screen.
    clear_restore_sequence();
    append_restore_sequence("\x18");
    append_restore_sequence(capability("sgr0"));
    append_restore_sequence(capability("rmkx"));
    append_restore_sequence(capability("cnorm"));
    append_restore_sequence(capability("rmcup"));
    const std::string smkx = capability("smkx"), rmkx = capability("rmkx");
    del_curterm(cur_term);

    if (!open_wake_pipe(error)) return nullptr;
    install_terminal_handlers();
    restore_terminal_at_exit();

    SCREEN* screen = newterm(term, stdout, stdin);
    if (!screen) {
        remove_terminal_handlers();
        error = std::string("cannot open the terminal '") + term + "'";
        return nullptr;
    }
    set_terminal_active(true);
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

    std::string& closing = pending_closing_messages();
    closing.clear();
    if (!utf8) {
        closing =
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
    return pending_closing_messages();
}

}  // namespace host
