#include "host/terminal/terminal_session.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/terminal/terminal_restore.h"

namespace host {

namespace {

class CursesSession final : public TerminalSession {
  public:
    explicit CursesSession(SCREEN* screen) : screen_(screen) {}
    ~CursesSession() override { delscreen(screen_); }

    void send(const std::string& sequence) override { putp(sequence.c_str()); }
    void beep() override { ::beep(); }
    void leave(bool keep_modes) override {
        if (keep_modes)
            def_prog_mode();
        else
            curs_set(1);
        endwin();
    }
    void resume() override { reset_prog_mode(); }
    void redraw_all() override { clearok(curscr, TRUE); }

  private:
    SCREEN* screen_;
};

class PlainSession final : public TerminalSession {
  public:
    explicit PlainSession(int fd) : fd_(fd) {}
    ~PlainSession() override { del_curterm(cur_term); }

    bool enter() {
        termios modes{};
        if (tcgetattr(fd_, &modes) != 0) return false;
        // The modes ncurses gives a raw screen without echo or newline
        // translation: every byte as typed, no signal keys, a return read
        // as CR, a line feed written as a line feed, no flush on a signal.
        modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
        modes.c_lflag |= NOFLSH;
        modes.c_iflag &= static_cast<tcflag_t>(~(IXON | BRKINT | PARMRK | ICRNL));
        modes.c_oflag &= static_cast<tcflag_t>(~ONLCR);
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSANOW, &modes) != 0) return false;
        program_ = modes;
        return true;
    }

    void send(const std::string& sequence) override {
        std::fflush(stdout);
        write_all(fd_, sequence);
    }
    void beep() override {
        const std::string sound = capability("bel");
        send(sound.empty() ? capability("flash") : sound);
    }
    void leave(bool keep_modes) override {
        if (keep_modes) tcgetattr(fd_, &program_);
        // The cursor to the bottom row, shown, the shell's screen back.
        std::string out = capability("sgr0");
        int rows = 0;
        winsize size{};
        if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) rows = size.ws_row;
        const std::string place = capability("cup");
        if (rows > 0 && !place.empty()) {
            if (const char* s = tiparm(place.c_str(), rows - 1, 0)) out += s;
        }
        out += capability("cnorm");
        out += capability("rmcup");
        send(out);
        restore_saved_modes();
    }
    void resume() override { tcsetattr(fd_, TCSANOW, &program_); }
    void redraw_all() override {}

  private:
    int fd_;
    termios program_{};
};

}  // namespace

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::unique_ptr<TerminalSession> open_curses_session(const char* term) {
    del_curterm(cur_term);
    SCREEN* screen = newterm(term, stdout, stdin);
    if (!screen) return nullptr;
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
    fflush(stdout);
    return std::make_unique<CursesSession>(screen);
}

std::unique_ptr<TerminalSession> open_plain_session(int fd) {
    auto session = std::make_unique<PlainSession>(fd);
    if (!session->enter()) return nullptr;
    return session;
}

}  // namespace host
