// The demo runners' log (--demo-log, or a run's private file): each run
// appends a heading and at most RUN_LOG_LIMIT bytes of messages, then a note
// of what was left out; the first failed write or close is kept, to be told
// once the run is over. The external runners copy their child's output
// through it; the built-in runner hands it its messages.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// What one run may add to the log.
constexpr size_t RUN_LOG_LIMIT = 256 * 1024;

// One run's messages written to an open file, up to a limit.
class BoundedLog {
  public:
    explicit BoundedLog(int fd = -1, size_t limit = RUN_LOG_LIMIT) : fd_(fd), limit_(limit) {}
    // Writes what fits under the limit and counts the rest; after a failed
    // write nothing more is written.
    void write(const char* data, size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Writes the note of what was left out, if anything was.
    void finish();
    // The errno of the first failed write, 0 when none failed.
    int error() const { return error_; }
    // What was taken for the log (the note included), written or not.
    const std::string& kept() const { return kept_; }

  private:
    void write_all(const char* data, size_t size);
    int fd_;
    size_t limit_;
    size_t copied_ = 0, dropped_ = 0;
    int error_ = 0;
    std::string kept_;
};

// A child's console output (code page 437 bytes, as DOS wrote them) as the
// lines a screen would show, in UTF-8: LF ends a line, CR goes back to its
// start and what follows writes over it, backspace moves back a place, a
// tab moves to the next multiple of 8, a bell shows nothing; each line
// without its trailing blanks, a last line without LF ended too.
std::string console_transcript(const std::string& cp437);

// The log file named by --demo-log, opened for each run (appending) and
// closed after it.
class RunLogFile {
  public:
    explicit RunLogFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }
    // Opens the file for a run and writes `heading` ("== PROGRAM run by
    // RUNNER\n"); -1, with errno set, when it cannot be opened.
    int begin_run(const std::string& heading);
    // Closes the file of the run.
    void end_run();
    // A run whose messages are all at hand: heading, bounded messages, note.
    void write_run(const std::string& heading, const std::string& messages);
    // Keeps the first failure.
    void note_error(int error) {
        if (error_ == 0) error_ = error;
    }
    // The errno of the first failed write or close, 0 when none failed.
    int error() const { return error_; }

  private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace host
