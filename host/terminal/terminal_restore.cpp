#include "host/terminal/terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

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

void restore_at_exit() {
    restore_terminal_now();
}

}  // namespace

bool save_terminal_modes(int fd, std::string& error) {
    if (tcgetattr(fd, &g_restore.saved) != 0) {
        error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
        return false;
    }
    g_restore.fd = fd;
    return true;
}

void clear_restore_sequence() {
    g_restore.length = 0;
}

void append_restore_sequence(const std::string& text) {
    const size_t room = sizeof g_restore.sequence - g_restore.length;
    const size_t n = std::min(room, text.size());
    std::memcpy(g_restore.sequence + g_restore.length, text.data(), n);
    g_restore.length += n;
}

void restore_saved_modes() {
    tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
}

void set_terminal_active(bool active) {
    g_active = active ? 1 : 0;
}

void restore_terminal_now() {
    if (!g_active) return;
    g_active = 0;
    if (g_restore.length > 0) {
        ssize_t ignored = write(g_restore.fd, g_restore.sequence, g_restore.length);
        (void)ignored;
    }
    tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
}

void restore_terminal_at_exit() {
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(restore_at_exit);
        at_exit_registered = true;
    }
}

void install_terminal_handlers() {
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

void remove_terminal_handlers() {
    for (int sig : ENDING_SIGNALS) signal(sig, SIG_DFL);
    for (int sig : CRASH_SIGNALS) signal(sig, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
}

bool open_wake_pipe(std::string& error) {
    if (pipe(g_wake_pipe) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    for (int end : g_wake_pipe) fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    return true;
}

int wake_pipe_read_end() {
    return g_wake_pipe[0];
}

void drain_wake_pipe() {
    char drain[64];
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

void close_wake_pipe() {
    for (int& end : g_wake_pipe) {
        if (end >= 0) close(end);
        end = -1;
    }
}

std::string& pending_closing_messages() {
    return g_closing_messages;
}

}  // namespace host
