/*
 * Turns terminal bytes and signal wake-ups into queued keys and event flags. wait and poll_now
 * share read_input, which polls the terminal together with the wake pipe, feeds bytes to the
 * decoder and queues the resulting keys for take_key. Keys from the command line stay in a queue
 * of their own. The terminal description must be loaded before construction, because the
 * constructor looks up key strings in it.
 */
#include "host/terminal/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/terminal/terminal_curses.h"
#include "host/terminal/terminal_restore.h"

namespace host {

namespace {

int escape_delay_ms() {
    const char* value = std::getenv("ESCDELAY");
    if (value && *value) {
        char* end = nullptr;
        const long ms = std::strtol(value, &end, 10);
        // The whole value must be a number from 0 to 10000: "50" is taken, while "50ms" or "20000"
        // falls back to 25.
        if (end && *end == '\0' && ms >= 0 && ms <= 10000) return static_cast<int>(ms);
    }
    return 25;
}

}  // namespace

TerminalInput::TerminalInput(int fd, bool utf8, TerminalFamily family,
                             std::vector<pc::KeyPress> typed_ahead)
    : fd_(fd), decoder_(family, utf8), typed_ahead_(typed_ahead.begin(), typed_ahead.end()) {
    add_terminal_keys();
    escape_delay_ = escape_delay_ms();
}

// The terminal description's own key strings, where our table lacks them.
void TerminalInput::add_terminal_keys() {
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
    // The keys are character 0 with a scan code, such as 3Bh for F1. A capability the terminal
    // lacks arrives as an empty string.
    for (const auto& k : keys) decoder_.add_sequence(capability(k.name), k.key);
}

bool TerminalInput::take_typed_ahead(pc::KeyPress& key) {
    if (typed_ahead_.empty()) return false;
    key = typed_ahead_.front();
    typed_ahead_.pop_front();
    return true;
}

bool TerminalInput::take_key(pc::KeyPress& key) {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
}

void TerminalInput::discard_typed() {
    tcflush(fd_, TCIFLUSH);
    std::vector<DecodedKey> dropped;
    // Expiring the decoder ends a half-read escape sequence, whose keys go into a list that is
    // thrown away. Keys from the command line are kept.
    decoder_.expire(dropped);
    keys_.clear();
}

InputEvents TerminalInput::wait() {
    return read_input(true);
}

InputEvents TerminalInput::poll_now() {
    return read_input(false);
}

InputEvents TerminalInput::read_input(bool block) {
    InputEvents events;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_pipe_read_end(), POLLIN, 0}};
    // A sequence under way limits the wait to the escape delay, even for poll_now. Otherwise -1
    // waits without limit and 0 returns at once.
    const int timeout = decoder_.pending() ? escape_delay_ : block ? -1 : 0;
    const int ready = poll(fds, 2, timeout);
    if (ready < 0) {
        // A signal cut the wait short; the caller gets no events and simply asks again.
        if (errno == EINTR) return events;
        throw pc::InputEnded();
    }
    std::vector<DecodedKey> decoded;
    if (ready == 0) {
        decoder_.expire(decoded);
    } else {
        if (fds[1].revents & POLLIN) {
            // The pipe is emptied before the stop flag is read. In the other order, a stop
            // arriving in between would lose its wake byte and go unnoticed until something else
            // woke the wait. A stop also reports a resize, since both use the same pipe.
            drain_wake_pipe();
            events.resized = true;
            if (take_stop_request()) events.suspend = true;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char bytes[256];
            const ssize_t n = read(fd_, bytes, sizeof bytes);
            // Zero bytes mean the terminal has closed. An interrupted or empty read is no error
            // and brings no keys.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) throw pc::InputEnded();
            if (n > 0) decoder_.feed(bytes, static_cast<size_t>(n), decoded);
        }
    }
    for (const DecodedKey& key : decoded) {
        if (key.quit && ctrl_c_is_key_) {
            keys_.push_back(key.key);
            continue;
        }
        if (key.quit) {
            events.quit = true;
            // Keys decoded before Ctrl-C stay queued; those after it in this batch are dropped.
            break;
        }
        if (key.suspend) {
            // The keys after it wait for the return.
            events.suspend = true;
            continue;
        }
        keys_.push_back(key.key);
    }
    return events;
}

}  // namespace host
