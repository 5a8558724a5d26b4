// The terminal given back on every way out: the saved modes and the way back
// prepared while the console opens, so that a signal handler can write them;
// the signal handlers; and the pipe that wakes the input wait on a resize.
#pragma once

#include <string>

namespace host {

// Saves the modes of `fd`, the terminal restored later. False, with a
// one-line reason in `error`, when they cannot be read.
bool save_terminal_modes(int fd, std::string& error);
// Starts the byte sequence written on the way back, then adds to it.
void clear_restore_sequence();
void append_restore_sequence(const std::string& text);
// Puts the saved modes back (not the sequence).
void restore_saved_modes();

// While active, the way out writes the sequence and restores the modes.
void set_terminal_active(bool active);
// Writes the sequence and restores the modes once, if active;
// async-signal-safe.
void restore_terminal_now();
// While the screen is up, what is written on standard error is collected in
// an unnamed file; released, it goes to the real standard error after the
// screen is closed. Release is async-signal-safe and part of the restore.
bool collect_stderr();
void release_stderr();
// Restores the terminal at exit() too.
void restore_terminal_at_exit();

// The handlers for the ending, crash and window-change signals.
void install_terminal_handlers();
void remove_terminal_handlers();

// The pipe a window change writes to; its read end wakes the input wait.
bool open_wake_pipe(std::string& error);
int wake_pipe_read_end();
void drain_wake_pipe();
// Whether a SIGTSTP from outside (kill -TSTP; Ctrl-Z itself arrives as a
// key) has come since the last call: the reader then stops as a job as it
// does for Ctrl-Z, with the terminal given back first.
bool take_stop_request();
void close_wake_pipe();

// Messages written once on standard error after the terminal is restored.
std::string& pending_closing_messages();

}  // namespace host
