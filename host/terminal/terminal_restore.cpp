/*
 * Puts the terminal back as it was, however the program ends: normal exit, ending signal or crash.
 * The saved modes and restore sequence are prepared beforehand in fixed storage, so that a handler
 * only has to send them. The active flag decides whether there is anything to undo. While the
 * screen is up, standard error can be diverted to a file, which is replayed after the restore.
 * Window changes and stop requests only write to a pipe, which wakes the key wait to deal with
 * them outside the handler.
 */
#include "host/terminal/terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/ending_signals.h"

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
volatile sig_atomic_t g_stop_requested = 0;
int g_wake_pipe[2] = {-1, -1};
std::string g_closing_messages;
// Standard error while the screen is up: the real one kept aside, and the
// file that collects what is written meanwhile.
int g_saved_stderr = -1, g_collected_stderr = -1;

void ending_signal(int sig) {
    restore_terminal_now();
    // _exit skips exit handlers and destructors, which must not run inside a signal handler.
    // SIGTERM, 15, gives status 143.
    _exit(128 + sig);
}

void crash_signal(int sig) {
    restore_terminal_now();
    // The default action must be back before the signal is raised again, or this handler would run
    // once more. The process then dies of the original signal, and its parent sees that.
    signal(sig, SIG_DFL);
    raise(sig);
}

void window_changed(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved_errno = errno;
    if (g_wake_pipe[1] >= 0) {
        // If the pipe is full the byte is lost without harm, as the unread ones already wake the
        // reader.
        ssize_t ignored = write(g_wake_pipe[1], "w", 1);
        (void)ignored;
    }
    errno = saved_errno;
}

void stop_requested(int sig) {
    // Set before the wake byte is written, so that a reader woken by that byte finds the request.
    g_stop_requested = 1;
    window_changed(sig);  // wakes the key wait
}

// Crash handlers run on this stack, so they still work when the fault is an overflow of the normal
// one.
alignas(16) char g_signal_stack[1 << 16];

void restore_at_exit() {
    restore_terminal_now();
}

}  // namespace

bool save_terminal_modes(int fd, std::string& error) {
    // Must run before the modes are changed, since what is read here is what gets restored.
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
    // Text beyond the 512 bytes is cut off: with 500 used, only 12 bytes of a 20-byte text are
    // kept.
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
    if (!g_active) {
        release_stderr();
        return;
    }
    // Cleared first, so that a signal during the restore, or the exit handler after it, does not
    // send the sequence again.
    g_active = 0;
    if (g_restore.length > 0) {
        ssize_t ignored = write(g_restore.fd, g_restore.sequence, g_restore.length);
        (void)ignored;
    }
    tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
    // Comes last, so that the collected messages appear on the restored screen and not on the one
    // being left.
    release_stderr();
}

bool collect_stderr() {
    if (g_saved_stderr >= 0) return true;
    std::fflush(stderr);
    int fd = -1;
    const char* tmpdir = std::getenv("TMPDIR");
    for (const char* dir : {tmpdir && *tmpdir ? tmpdir : "/tmp", "/tmp"}) {
        std::string pattern = std::string(dir) + "/reader-messages-XXXXXX";
        fd = mkstemp(pattern.data());
        if (fd >= 0) {
            // The file loses its name at once but lives until its descriptor is closed, so nothing
            // is left behind even after a crash.
            unlink(pattern.c_str());
            break;
        }
    }
    if (fd < 0) return false;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The copy gets a number of 3 or more and closes on exec. Descriptor 2 itself stays open in
    // child programs, so their messages are collected too.
    const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || dup2(fd, 2) < 0) {
        if (saved >= 0) close(saved);
        close(fd);
        return false;
    }
    g_collected_stderr = fd;
    g_saved_stderr = saved;
    return true;
}

void release_stderr() {
    if (g_saved_stderr < 0) return;
    const int saved = g_saved_stderr, collected = g_collected_stderr;
    // Marked as released before the work starts, so a nested call returns at once and does not
    // close the descriptors twice.
    g_saved_stderr = g_collected_stderr = -1;
    dup2(saved, 2);
    close(saved);
    // Control bytes other than line ends and tabs are shown as \xNN, so
    // that a name in a message cannot drive the terminal.
    static char buffer[4096], shown[4 * sizeof buffer];
    static const char hex[] = "0123456789abcdef";
    // Descriptor 2 shared this file's position, which stands after the last message, so reading
    // has to start over from the beginning.
    if (lseek(collected, 0, SEEK_SET) == 0) {
        for (;;) {
            const ssize_t n = read(collected, buffer, sizeof buffer);
            if (n <= 0) break;
            size_t length = 0;
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char c = static_cast<unsigned char>(buffer[i]);
                if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
                    shown[length++] = '\\';
                    shown[length++] = 'x';
                    shown[length++] = hex[c >> 4];
                    shown[length++] = hex[c & 15];
                } else {
                    shown[length++] = static_cast<char>(c);
                }
            }
            size_t done = 0;
            while (done < length) {
                const ssize_t w = write(2, shown + done, length - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
            if (done < length) break;
        }
    }
    close(collected);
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
    const std::vector<int> ending = ending_signals();
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // The mask stays in place for all the handlers installed below, so an ending signal cannot
    // interrupt any of them.
    for (int sig : ending) sigaddset(&action.sa_mask, sig);
    action.sa_handler = ending_signal;
    for (int sig : ending) sigaction(sig, &action, nullptr);
    action.sa_handler = crash_signal;
    action.sa_flags = SA_ONSTACK;
    for (int sig : fault_signals()) sigaction(sig, &action, nullptr);
    action.sa_handler = window_changed;
    // Interrupted reads and writes resume after a window change. poll still returns early, but the
    // wake byte stays in the pipe for the next one.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    // A stop from outside, unless the shell runs the reader with stops
    // ignored (no job control).
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
        action.sa_handler = stop_requested;
        sigaction(SIGTSTP, &action, nullptr);
    }
}

bool take_stop_request() {
    const bool requested = g_stop_requested != 0;
    g_stop_requested = 0;
    return requested;
}

void remove_terminal_handlers() {
    for (int sig : ending_signals()) signal(sig, SIG_DFL);
    for (int sig : fault_signals()) signal(sig, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
    struct sigaction old {};
    // An ignored stop signal was left alone on installing and stays ignored here.
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        signal(SIGTSTP, SIG_DFL);
}

bool open_wake_pipe(std::string& error) {
    if (pipe(g_wake_pipe) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    // The write end must not block inside a handler when the pipe is full, and the read end must
    // not block in drain_wake_pipe once it is empty.
    for (int end : g_wake_pipe) fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    return true;
}

int wake_pipe_read_end() {
    return g_wake_pipe[0];
}

void drain_wake_pipe() {
    char drain[64];
    // Takes all waiting bytes, so several window changes in a row lead to one event.
    while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
    }
}

void close_wake_pipe() {
    for (int& end : g_wake_pipe) {
        if (end >= 0) close(end);
        // window_changed writes only to a descriptor of 0 or more, so -1 keeps it off a closed
        // pipe.
        end = -1;
    }
}

std::string& pending_closing_messages() {
    return g_closing_messages;
}

}  // namespace host
