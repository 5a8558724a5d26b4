/*
 * Runs a DOS program for the emulated machine by starting a host command, DOSBox or another, and
 * waiting for it. run() first turns away requests that cannot work, then makes a private folder in
 * which run_in_folder() prepares the drive, arguments and environment, hands over the screen and
 * calls run_child(). A non-empty string from these steps is a reason, which give_up() shows on the
 * machine's screen. Signals that would end the reader are held in g_ending_signal while the folder
 * exists, so that it is removed before they are raised again.
 */
#include "host/demo_runner/demo_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "host/common/ending_signals.h"
#include "host/common/messages.h"
#include "host/demo_runner/runner_log.h"
#include "host/demo_runner/x_display.h"

extern char** environ;

namespace host {

namespace fs = std::filesystem;

namespace {

// Used before a run, when the command is not found, and after a spawn that failed with ENOENT or
// EACCES.
const char* const NO_DOSBOX =
    "DOSBox is not installed: apt-get install dosbox, or use --demo-runner=COMMAND";
const char* const NO_DISPLAY = "A graphical display is needed to run DEMOs in DOSBox (set DISPLAY)";

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "ESC     EXE" -> "ESC.EXE".
std::string host_name_of(const char fcb_name[11]) {
    // The eleven bytes carry no terminator, so both parts are taken by length. For a part that is
    // all blanks find_last_not_of gives npos, and npos + 1 is 0, which erases the whole part.
    std::string name(fcb_name, 8), ext(fcb_name + 8, 3);
    name.erase(name.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? name : name + "." + ext;
}

std::string tail_text(const std::vector<uint8_t>& tail) {
    std::string text(tail.begin(), tail.end());
    // The tail is appended straight to the program name: "/S" must become " /S", or the command
    // would read ESC.EXE/S.
    if (!text.empty() && text[0] != ' ' && text[0] != '\t') text.insert(0, " ");
    return text;
}

// Characters a temporary path may hold without any quoting inside DOSBox.
bool plain_path(const std::string& path) {
    return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        // isalnum is undefined for negative values, which a plain char may hold for bytes above
        // 0x7F.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
               c == '-' || c == '+';
    });
}

// A private directory (mode 0700) removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const char* env = std::getenv("TMPDIR");
        // A TMPDIR with a space or a quote, for example, is passed over for /tmp, because the
        // folder's path is later placed inside a DOSBox mount command and its configuration.
        std::string root = env && plain_path(env) ? env : "/tmp";
        std::string pattern = root + "/reader-demo-XXXXXX";
        // mkdtemp replaces the X's in the string itself, so the path is kept only after it
        // succeeds. An empty path_ marks failure, with the reason in error_.
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
        } else {
            error_ = errno;
        }
    }
    ~TempDir() {
        if (path_.empty()) return;
        // The error_code forms are used so that the destructor does not throw over a file that
        // cannot be removed.
        std::error_code ec;
        // Read-only parts are made writable again so that they can go.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // is_directory follows links, so the is_symlink test keeps the link to the real drive
            // from having its target's permissions changed. A folder is opened up here before the
            // iterator steps into it.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::replace, ec);
        }
        // remove_all deletes a link itself, not what it points to, so the files of a linked drive
        // stay.
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    int error() const { return error_; }

  private:
    std::string path_;
    int error_ = 0;
};

std::string getenv_string(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The environment with `overrides` set (an empty value removes the name).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that are overridden are dropped here and added once below, so the
        // child does not see two values for one name.
        if (!overrides.count(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : overrides)
        if (!value.empty()) out.push_back(name + "=" + value);
    return out;
}

std::string last_lines(const std::string& text, size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Terminal-drawing output is no use on standard error.
        if (!line.empty() && line.find('\x1b') == std::string::npos) lines.push_back(line);
    }
    std::string out;
    // With 9 usable lines and a count of 6 this starts at index 3. The comparison comes first
    // because the unsigned subtraction would wrap when there are fewer lines than asked for.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        out += "  " + lines[i] + "\n";
    return out;
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A signal that would end the reader while a child runs, or while the
// private folder of a run exists: the child (its group) is ended and the
// folder removed first, then the signal is raised again.
volatile sig_atomic_t g_ending_signal = 0;
// How many NotedEndingSignals are active; g_ending_signal is cleared only when the outermost
// begins and ends.
int g_noting_depth = 0;
// Runs as a signal handler, so it does no more than touch a volatile sig_atomic_t. The first
// signal is kept: a SIGTERM after a SIGINT changes nothing.
void note_ending_signal(int sig) {
    if (g_ending_signal == 0) g_ending_signal = sig;
}

bool executable_file(const std::string& path) {
    struct stat st {};
    // The regular-file test matters because access with X_OK also succeeds for a folder that may
    // be entered.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

RunnerKind runner_kind(const std::string& command) {
    // Only the exact file name counts: /opt/bin/dosbox is DosBox, while dosbox-x is Other and gets
    // the plain argument list.
    return base_name(command) == "dosbox" ? RunnerKind::DosBox : RunnerKind::Other;
}

// A null and an empty string both count as unset. A video driver set by the user outranks DISPLAY.
// With neither set, a run at a terminal is refused, since its user expects to see something, while
// a run without one goes ahead on the dummy display.
DisplayPlan plan_display(bool terminal, const char* display, const char* sdl_video_driver) {
    const std::string driver = sdl_video_driver ? sdl_video_driver : "";
    const bool has_display = display && *display;
    if (driver == "dummy") return DisplayPlan::Dummy;
    if (!driver.empty()) {
        // The caca and aalib drivers of SDL draw with characters, so with a terminal they need no
        // window.
        if (terminal && (driver == "caca" || driver == "aalib")) return DisplayPlan::Terminal;
        return DisplayPlan::Window;
    }
    if (has_display) return DisplayPlan::Window;
    return terminal ? DisplayPlan::Refuse : DisplayPlan::Dummy;
}

std::string tail_problem(const std::vector<uint8_t>& tail) {
    for (uint8_t c : tail) {
        // The tail becomes part of a command line that DOSBox's own shell reads, where < > |
        // redirect and % expands variables. A tab (0x09) is refused with the other control
        // characters.
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '|' || c == '%')
            return "DOSBox cannot pass on a command tail with < > | % or control characters";
    }
    return "";
}

// Each setting belongs to the last section header written before it, so the order of these pieces
// matters. `sound` turns both the mixer and the PC speaker on or off; the other sound devices stay
// off either way.
std::string dosbox_config(bool mono, bool sound, const std::string& capture_dir) {
    std::string text;
    text += "# Written for one demo run; removed afterwards.\n";
    text += "[sdl]\nfullscreen=false\nautolock=false\nwaitonerror=false\n";
    text += "[dosbox]\nmachine=";
    text += mono ? "hercules" : "svga_s3";
    text += "\ncaptures=" + capture_dir + "\n";
    text += "[mixer]\nnosound=";
    text += sound ? "false" : "true";
    text += "\n[midi]\nmpu401=none\nmididevice=none\n";
    text += "[sblaster]\nsbtype=none\n[gus]\ngus=false\n";
    text += "[speaker]\npcspeaker=";
    text += sound ? "true" : "false";
    text += "\ntandy=off\ndisney=false\n";
    text += "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n";
    // Left empty: the commands to run come as -c arguments from dosbox_arguments().
    text += "[autoexec]\n";
    return text;
}

std::vector<std::string> dosbox_arguments(const std::string& command, const std::string& config,
                                          char letter, const std::string& directory,
                                          const std::string& program,
                                          const std::vector<uint8_t>& tail) {
    // DOSBox runs the -c commands in order. Drive C, folder /tmp/r/drive, program ESC.EXE and tail
    // "/S" give: mount C "/tmp/r/drive", then C:, then ESC.EXE /S, then exit. The closing exit
    // ends DOSBox once the program returns; without it the emulator would stay at its prompt.
    const std::string drive(1, letter);
    return {command, "-conf",
            config,  "-noautoexec",
            "-c",    "mount " + drive + " \"" + directory + "\"",
            "-c",    drive + ":",
            "-c",    program + tail_text(tail),
            "-c",    "exit"};
}

std::vector<std::string> other_arguments(const std::string& command, char letter,
                                         const std::string& directory, const std::string& program,
                                         const std::vector<uint8_t>& tail) {
    // The tail is passed as one argument with its bytes unchanged, and is present even when empty,
    // so the command gets four arguments after its own name.
    return {command, std::string(1, letter) + ":", directory, program,
            std::string(tail.begin(), tail.end())};
}

bool command_available(const std::string& command) {
    return command_problem(command) == CommandProblem::None;
}

CommandProblem command_problem(const std::string& command) {
    if (command.empty()) return CommandProblem::Missing;
    auto problem_of = [](const std::string& path) {
        struct stat st {};
        // A stat that fails for whatever reason counts as Missing; a folder or a file without
        // execute permission is NotExecutable.
        if (::stat(path.c_str(), &st) != 0) return CommandProblem::Missing;
        return executable_file(path) ? CommandProblem::None : CommandProblem::NotExecutable;
    };
    // A name with a slash is used as a path and not looked up in PATH, which is also how
    // posix_spawnp treats it.
    if (command.find('/') != std::string::npos) return problem_of(command);
    CommandProblem found = CommandProblem::Missing;
    std::string path = getenv_string("PATH");
    size_t start = 0;
    // The <= visits an empty last entry, which means the current folder. For "/bin:" the first
    // pass ends at 4, the second starts at 5, equal to the size, and looks in "."; start then
    // becomes 6 and the loop stops.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        const CommandProblem here = problem_of((dir.empty() ? "." : dir) + "/" + command);
        if (here == CommandProblem::None) return here;
        // Remembered rather than returned, since a later PATH entry may still hold a file that can
        // run.
        if (here == CommandProblem::NotExecutable) found = here;
        start = end + 1;
    }
    return found;
}

namespace {

// Starts the child with its descriptors, signal defaults and process group;
// the posix_spawn error, or 0.
int spawn_child(const ChildSpec& spec, pid_t& pid) {
    // These arrays borrow the strings inside `spec`, which must stay unchanged until posix_spawnp
    // returns. Both need a null pointer at the end.
    std::vector<char*> argv, envp;
    for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : spec.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    const int fds[3] = {spec.stdin_fd, spec.stdout_fd, spec.stderr_fd};
    for (int n = 0; n < 3; ++n) {
        // A negative descriptor stands for /dev/null, opened for reading as standard input and for
        // writing as output or error.
        if (fds[n] < 0) {
            posix_spawn_file_actions_addopen(&actions, n, "/dev/null", n == 0 ? O_RDONLY : O_WRONLY,
                                             0);
        } else if (fds[n] != n) {
            // The copy made by dup2 does not carry close-on-exec, so a pipe end opened with
            // O_CLOEXEC survives in the child only under its new number.
            posix_spawn_file_actions_adddup2(&actions, fds[n], n);
        }
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals and the blocked mask are inherited through exec. Without these two settings
    // a child could start out deaf to the SIGTERM that is meant to end it.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (spec.own_process_group) {
        flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose number is the child's pid, which is what makes
        // kill(-pid) reach the child and its descendants in that group.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    // Returns the error number itself instead of setting errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return error;
}

// While it lives, the ending signals are noted instead of ending the
// reader at once. One inside another keeps what the outer one noted.
class NotedEndingSignals {
  public:
    // saved_ takes its size from signals_, which works because signals_ is declared first and so
    // is initialized first.
    NotedEndingSignals() : signals_(ending_signals()), saved_(signals_.size()) {
        if (g_noting_depth++ == 0) g_ending_signal = 0;
        struct sigaction note {};
        note.sa_handler = note_ending_signal;
        sigemptyset(&note.sa_mask);
        for (size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &note, &saved_[i]);
    }
    ~NotedEndingSignals() { restore(); }
    NotedEndingSignals(const NotedEndingSignals&) = delete;
    NotedEndingSignals& operator=(const NotedEndingSignals&) = delete;
    // Puts the handlers from before back, and raises a noted signal again
    // (an outer one notes it once more).
    void restore() {
        // restore() is called both directly and by the destructor; the flag keeps the depth from
        // being lowered twice and the signal from being raised twice.
        if (restored_) return;
        restored_ = true;
        // The old handlers must be back before the raise below, or this object's own handler would
        // swallow the signal.
        for (size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &saved_[i], nullptr);
        // Copied before the reset. With two levels and a SIGTERM, the inner one lowers the depth
        // to 1 and raises into the outer one's handler, leaving the note in place; the outer one
        // then clears it and raises SIGTERM into the original handler.
        const int sig = g_ending_signal;
        // The outermost forgets it: the next run starts with none noted.
        if (--g_noting_depth == 0) g_ending_signal = 0;
        if (sig != 0) ::raise(sig);
    }

  private:
    std::vector<int> signals_;
    std::vector<struct sigaction> saved_;
    bool restored_ = false;
};

// Waits for the child, ending it (and its group) at the time limit or on an
// ending signal: SIGTERM first, SIGKILL two seconds later. True when it had
// to be ended.
// Copies what came through the pipe into the child's log, up to the limit;
// the rest is counted. Write errors are kept in the log.
struct OutputCopy {
    // Negative when the child writes directly to its descriptors; drain() then does nothing.
    // run_child() opens and closes it.
    int pipe_fd = -1;
    BoundedLog log;

    void drain() {
        if (pipe_fd < 0) return;
        char buffer[16384];
        // Reads until the pipe is empty for now, so the descriptor must be non-blocking: a read
        // that waited would hold up the time limit and the signal check in wait_for_child().
        for (;;) {
            const ssize_t n = ::read(pipe_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Covers both the end of the file and an empty pipe, which read reports as EAGAIN.
            if (n <= 0) return;
            log.write(buffer, static_cast<size_t>(n));
        }
    }
};

bool wait_for_child(pid_t pid, const ChildSpec& spec, ChildRun& result, OutputCopy& copy) {
    using clock = std::chrono::steady_clock;
    const auto limit = clock::now() + std::chrono::seconds(spec.timeout_seconds);
    // The maximum means that the child has not been told to end; the return value is read from
    // this too.
    auto hard_limit = clock::time_point::max();
    // A negative number makes kill address the whole process group.
    const pid_t target = spec.own_process_group ? -pid : pid;
    for (;;) {
        int status = 0;
        // Polled without blocking, because the same loop must also empty the pipe, watch the clock
        // and notice an ending signal.
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result.status = status;
            break;
        }
        // An error such as ECHILD means there is no child left to wait for; result.status then
        // keeps its initial value.
        if (r < 0 && errno != EINTR) break;
        // A full pipe would block the child in its write, so it is emptied on every pass while the
        // child runs.
        copy.drain();
        const auto now = clock::now();
        const bool ending = g_ending_signal != 0;
        // The first test lets SIGTERM go out just once. With a limit of 30 seconds it is sent at
        // 30 and SIGKILL follows from 32 on, repeated each pass until the child is reaped. A limit
        // of 0 means none.
        if (hard_limit == clock::time_point::max() &&
            (ending || (spec.timeout_seconds > 0 && !result.timed_out && now >= limit))) {
            // Set only for the time limit, so that a run cut short by a signal is not reported as
            // having run too long.
            result.timed_out = !ending;
            ::kill(target, SIGTERM);
            hard_limit = now + std::chrono::seconds(2);
        }
        if (now >= hard_limit) ::kill(target, SIGKILL);
        // Ten milliseconds, which bounds how late an exit or a signal is noticed without keeping
        // the processor busy.
        struct timespec pause = {0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return hard_limit != clock::time_point::max();
}

}  // namespace

ChildRun run_child(const ChildSpec& spec) {
    ChildRun result;
    // There is no argv[0] to start, so this is reported in the same way as a failed spawn.
    if (spec.argv.empty()) {
        result.spawn_error = EINVAL;
        return result;
    }
    // What the child writes to its log goes through a pipe, so that the log
    // stays bounded and a failed write is seen.
    OutputCopy copy;
    ChildSpec piped = spec;
    int pipe_ends[2] = {-1, -1};
    // Without a limit, a log or a pipe the child writes straight to its own descriptors, and
    // result.output stays empty.
    if (spec.output_limit > 0 && spec.stderr_fd >= 0 && ::pipe2(pipe_ends, O_CLOEXEC) == 0) {
        copy.pipe_fd = pipe_ends[0];
        copy.log = BoundedLog(spec.stderr_fd, spec.output_limit);
        // Standard output joins the pipe only if it shares the log; a child that draws in the
        // terminal keeps descriptor 1.
        if (piped.stdout_fd == spec.stderr_fd) piped.stdout_fd = pipe_ends[1];
        piped.stderr_fd = pipe_ends[1];
        // Just the reading end is non-blocking. The child's end still blocks, so its writes wait
        // for room instead of failing.
        fcntl(copy.pipe_fd, F_SETFL, fcntl(copy.pipe_fd, F_GETFL) | O_NONBLOCK);
    }
    pid_t pid = 0;
    result.spawn_error = spawn_child(piped, pid);
    // The child has its own copy by now. While this one stayed open the pipe could not report end
    // of file.
    if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
    if (result.spawn_error != 0) {
        if (copy.pipe_fd >= 0) ::close(copy.pipe_fd);
        return result;
    }

    // Made only for a child in a group of its own, which a signal sent to the reader's group does
    // not reach. The noted signal is raised by restore() below, after the group is ended and the
    // pipe emptied and closed.
    std::optional<NotedEndingSignals> noted;
    if (spec.own_process_group) noted.emplace();
    const bool ended = wait_for_child(pid, spec, result, copy);
    // Whatever the runner left behind in its group goes with it.
    if (spec.own_process_group && ended) ::kill(-pid, SIGKILL);
    if (copy.pipe_fd >= 0) {
        // What is still in the pipe (a child the group kill ended may have
        // left a writer behind; the pipe is not waited on).
        copy.drain();
        ::close(copy.pipe_fd);
        copy.log.finish();
        result.output = copy.log.kept();
        result.output_error = copy.log.error();
    }
    if (noted) noted->restore();
    return result;
}

HostProgramRunner::HostProgramRunner(DemoRunnerSettings settings)
    : settings_(std::move(settings)) {}

// Tells the user why the program did not run and waits for a key. The whole line goes to closing_,
// while the screen gets at most 78 characters in columns 1 to 78 of row 23, counted from 0.
uint16_t HostProgramRunner::give_up(pc::Machine& machine, const std::string& text) {
    const std::string line = escape_controls(text);
    last_prompt_ = line.substr(0, 78);
    closing_ += "demo runner: " + line + "\n";
    uint8_t* cells = machine.memory() + pc::linear(machine.video_segment(), 0);
    uint8_t* row = cells + 23 * pc::TEXT_ROW_BYTES;
    // Each cell is a character byte and an attribute byte. The attribute of column 1 is spread
    // over the row, so the prompt takes the colour already there.
    const uint8_t attr = row[1 * 2 + 1];
    for (int c = 1; c <= 78; ++c) {
        row[c * 2] = ' ';
        row[c * 2 + 1] = attr;
    }
    // Centres the text: 40 characters start at 1 + 38 / 2 = 20 and end at column 59. The cut to 78
    // above keeps the unsigned subtraction from wrapping.
    const size_t start = 1 + (78 - last_prompt_.size()) / 2;
    for (size_t i = 0; i < last_prompt_.size(); ++i)
        row[(start + i) * 2] = static_cast<uint8_t>(last_prompt_[i]);
    machine.console().beep();
    machine.console().wait_key(machine.screen());
    return DEMO_RUNNER_UNAVAILABLE;
}

namespace {

// Why the runner cannot run this request, "" when it can; `plan` is how it
// is to show its screen.
std::string refusal(const DemoRunnerSettings& settings, bool dosbox, const pc::ExecRequest& request,
                    DisplayPlan& plan) {
    // The command comes from the user and ends up on the screen, so control characters in it are
    // escaped.
    const std::string shown = escape_controls(settings.command);
    switch (command_problem(settings.command)) {
        case CommandProblem::Missing:
            return dosbox ? std::string(NO_DOSBOX)
                          : "No demo runner " + shown + ": check --demo-runner=COMMAND";
        case CommandProblem::NotExecutable:
            return "The demo runner " + shown + " is not executable: check --demo-runner";
        case CommandProblem::None:
            break;
    }
    // What another runner gets unless it has neither a terminal nor a DISPLAY; for DOSBox
    // plan_display() decides.
    plan = DisplayPlan::Window;
    if (dosbox) {
        std::string why = tail_problem(request.command_tail);
        if (!why.empty()) return why;
        plan =
            plan_display(settings.terminal, std::getenv("DISPLAY"), std::getenv("SDL_VIDEODRIVER"));
        if (plan == DisplayPlan::Refuse) return NO_DISPLAY;
        const std::string driver = getenv_string("SDL_VIDEODRIVER");
        const std::string display = getenv_string("DISPLAY");
        // The server is asked only where SDL would use X11. Another driver named by the user may
        // work without one.
        if (plan == DisplayPlan::Window && (driver.empty() || driver == "x11") &&
            !x_server_answers(display))
            return "No X server answers at DISPLAY=" + escape_controls(display).substr(0, 20) +
                   "; DOSBox needs a graphical display";
    } else if (!settings.terminal && getenv_string("DISPLAY").empty()) {
        // Leads to the dummy SDL drivers and to the time limit set in connect_streams().
        plan = DisplayPlan::Dummy;
    }
    return "";
}

// The drive as a directory: the drive's own through a link of a plain name
// in `folder`, or the program alone copied out of the image, read-only.
// `drive_dir` is what DOSBox mounts, `runner_dir` what another runner gets.
// The reason when it cannot be made, else "".
std::string prepare_drive(const std::string& folder, const pc::ExecRequest& request,
                          const std::string& program, bool dosbox, std::string& drive_dir,
                          std::string& runner_dir) {
    std::error_code ec;
    drive_dir = folder + "/drive";
    runner_dir = drive_dir;
    // Empty when the request has no drive or the drive has no host folder; the program is then
    // copied out below.
    const std::string host_dir = request.drive ? request.drive->host_directory() : "";
    if (!host_dir.empty()) {
        // A relative link target would be looked up from the private folder, so the link needs the
        // absolute path.
        fs::path real = fs::canonical(host_dir, ec);
        if (ec) return "The demo's drive cannot be read: " + ec.message();
        fs::create_directory_symlink(real, drive_dir, ec);
        if (ec) return "No link to the demo's drive: " + ec.message();
        // Another runner gets the real path as one argument of its own, with no quoting involved,
        // so it does not need the plain link name.
        if (!dosbox) runner_dir = real.string();
        return "";
    }
    const std::string file = drive_dir + "/" + program;
    // Order matters: the folder must exist before extract() writes into it, and a null drive is
    // caught before either.
    if (!request.drive || !fs::create_directory(drive_dir, ec) ||
        !request.drive->extract(request.file, file)) {
        return "Could not copy " + program + " out of the disk image";
    }
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace, ec);
    // Done last, because nothing can be created in the folder afterwards. Its execute bit stays so
    // that it can be entered, and ~TempDir() restores write permission before removal.
    fs::permissions(drive_dir, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace, ec);
    return "";
}

// DOSBox's private home and configuration in `folder`, and the environment
// that points it there.
std::string prepare_dosbox_home(const std::string& folder, bool mono, DisplayPlan plan,
                                std::map<std::string, std::string>& env) {
    std::error_code ec;
    const std::string home = folder + "/home";
    fs::create_directories(home + "/config", ec);
    fs::create_directories(home + "/data", ec);
    fs::create_directories(home + "/cache", ec);
    fs::create_directories(home + "/state", ec);
    fs::create_directories(home + "/capture", ec);
    const std::string config = folder + "/dosbox.conf";
    // The temporary stream closes at the end of this statement, so the configuration is flushed
    // before DOSBox starts. Sound is on except with the dummy display.
    std::ofstream(config) << dosbox_config(mono, plan != DisplayPlan::Dummy, home + "/capture");
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/config";
    env["XDG_DATA_HOME"] = home + "/data";
    env["XDG_CACHE_HOME"] = home + "/cache";
    env["XDG_STATE_HOME"] = home + "/state";
    // Without a runtime folder the sound server's client makes one of its
    // own, "pulse-XXXXXXXX" in the temporary directory, that outlives the
    // run: give it one in the run's folder.
    if (getenv_string("XDG_RUNTIME_DIR").empty()) {
        fs::create_directories(home + "/runtime", ec);
        // The XDG rules want a runtime folder that its owner alone can access.
        fs::permissions(home + "/runtime", fs::perms::owner_all, fs::perm_options::replace, ec);
        env["XDG_RUNTIME_DIR"] = home + "/runtime";
    }
    // The display and the sound server still know the user by the real home.
    const std::string real_home = getenv_string("HOME");
    if (getenv_string("XAUTHORITY").empty() && !real_home.empty() &&
        fs::exists(real_home + "/.Xauthority", ec))
        env["XAUTHORITY"] = real_home + "/.Xauthority";
    if (getenv_string("PULSE_COOKIE").empty() && !real_home.empty() &&
        fs::exists(real_home + "/.config/pulse/cookie", ec))
        env["PULSE_COOKIE"] = real_home + "/.config/pulse/cookie";
    return config;
}

// Where the child's standard streams go, whether it gets its own process
// group, and its time limit.
void connect_streams(const DemoRunnerSettings& settings, bool dosbox, DisplayPlan plan, int log_fd,
                     ChildSpec& spec) {
    // The child gets the terminal only where it draws there itself.
    const bool gets_terminal = settings.terminal && (plan == DisplayPlan::Terminal ||
                                                     (!dosbox && plan != DisplayPlan::Dummy));
    spec.stdin_fd = gets_terminal ? 0 : -1;
    spec.stdout_fd = gets_terminal ? 1 : log_fd;
    spec.stderr_fd = log_fd;
    // A child that uses the terminal stays in the reader's group, because a background group is
    // stopped by SIGTTIN when it reads from the terminal.
    spec.own_process_group = !gets_terminal;
    // Somebody at a terminal can end a visible run, so it gets 0, no limit. A run without a
    // terminal or on the dummy display gets the configured one.
    const bool watched = settings.terminal && plan != DisplayPlan::Dummy;
    spec.timeout_seconds = watched ? 0 : settings.timeout_seconds;
}

}  // namespace

// Returns 0 once the program was started, even if it then ended badly; such an ending is noted in
// closing_ by report_outcome(). Failures that keep it from running return give_up()'s code.
uint16_t HostProgramRunner::run(pc::Machine& machine, const pc::ExecRequest& request) {
    ++runs_;
    last_prompt_.clear();
    const bool dosbox = runner_kind(settings_.command) == RunnerKind::DosBox;
    const std::string program = host_name_of(request.fcb_name);

    DisplayPlan plan = DisplayPlan::Window;
    const std::string refused = refusal(settings_, dosbox, request, plan);
    if (!refused.empty()) return give_up(machine, refused);

    // From the making of the private folder to its removal no signal ends
    // the reader: one that comes is raised again once the folder is gone.
    std::string prompt;
    {
        NotedEndingSignals noted;
        {
            TempDir temp;
            prompt = temp.path().empty()
                         ? "No temporary directory for the demo: " +
                               std::string(std::strerror(temp.error()))
                         : run_in_folder(machine, request, temp.path(), dosbox, program, plan);
        }
        // ~TempDir() has run by now. Raising the signal any earlier could end the process without
        // removing the folder.
        noted.restore();
    }
    // The prompt line waits for a key: the folder is gone by then.
    if (!prompt.empty()) return give_up(machine, prompt);
    return 0;
}

std::string HostProgramRunner::run_in_folder(pc::Machine& machine, const pc::ExecRequest& request,
                                             const std::string& folder, bool dosbox,
                                             const std::string& program, DisplayPlan plan) {
    std::string drive_dir, runner_dir;
    const std::string no_drive =
        prepare_drive(folder, request, program, dosbox, drive_dir, runner_dir);
    if (!no_drive.empty()) return no_drive;

    // A log in the private folder vanishes with it, which is why report_outcome() copies its last
    // lines into closing_.
    const std::string log_path =
        settings_.log_path.empty() ? folder + "/runner.log" : settings_.log_path;
    // Each run's messages under a line of their own.
    RunLogFile log(log_path);
    const int log_fd = log.begin_run("== " + program + " run by " + settings_.command + "\n");
    if (log_fd < 0)
        return "Cannot write the demo runner's log: " + std::string(std::strerror(errno));

    ChildSpec spec;
    std::map<std::string, std::string> env;
    if (dosbox) {
        const std::string config = prepare_dosbox_home(folder, machine.config().mono, plan, env);
        // DOSBox mounts drive_dir, whose name needs no quoting; the other branch passes
        // runner_dir, which may be the real folder.
        spec.argv = dosbox_arguments(settings_.command, config, request.drive_letter, drive_dir,
                                     program, request.command_tail);
    } else {
        spec.argv = other_arguments(settings_.command, request.drive_letter, runner_dir, program,
                                    request.command_tail);
    }
    if (plan == DisplayPlan::Dummy) {
        // Drivers chosen by the user are kept.
        if (getenv_string("SDL_VIDEODRIVER").empty()) env["SDL_VIDEODRIVER"] = "dummy";
        if (getenv_string("SDL_AUDIODRIVER").empty()) env["SDL_AUDIODRIVER"] = "dummy";
    }
    spec.environment = environment_with(env);
    connect_streams(settings_, dosbox, plan, log_fd, spec);
    spec.output_limit = RUN_LOG_LIMIT;

    // A run in a window of its own leaves the screen with one line on it;
    // one that draws in the terminal gets the terminal.
    const bool held = controls_ && settings_.terminal && spec.stdout_fd != 1;
    if (held) {
        const std::string where =
            escape_controls(program) + " is running in " +
            (dosbox ? "DOSBox" : escape_controls(base_name(settings_.command)));
        controls_->hold(plan == DisplayPlan::Dummy
                            ? where + " with no display; it is stopped after " +
                                  std::to_string(settings_.timeout_seconds) + " s"
                            : where + "; close its window to come back");
    } else {
        machine.console().suspend();
    }
    ChildRun child = run_child(spec);
    if (held) {
        controls_->release();
    } else {
        machine.console().resume();
    }
    // Write errors met while copying from the pipe are joined to those of the log file, so one
    // check covers both.
    log.note_error(child.output_error);
    log.end_run();
    if (log.error() != 0) note_log_error(log.error());

    return report_outcome(child, dosbox, program, log_path);
}

void HostProgramRunner::note_log_error(int error) {
    // Keeps the first error across runs. One in a private log is dropped, since log_hint() then
    // quotes the output and names no file.
    if (settings_.log_path.empty() || !log_error_.empty()) return;
    log_error_ = std::strerror(error);
}

// Returns a reason only when the program could not be run. A time-out or a bad exit status goes to
// closing_ and gives "", so no key is waited for.
std::string HostProgramRunner::report_outcome(const ChildRun& child, bool dosbox,
                                              const std::string& program,
                                              const std::string& log_path) {
    const std::string shown_program = escape_controls(program);
    if (child.spawn_error != 0) {
        if (dosbox && (child.spawn_error == ENOENT || child.spawn_error == EACCES))
            return NO_DOSBOX;
        return "The demo runner could not be started: " +
               std::string(std::strerror(child.spawn_error));
    }
    const std::string& log = child.output;
    const bool private_log = settings_.log_path.empty();
    auto log_hint = [&]() {
        if (private_log) return "its last messages:\n" + last_lines(log, 6);
        if (!log_error_.empty())
            return "its messages could not be written to " + escape_controls(log_path) + ": " +
                   log_error_ + "\n";
        return "its messages are in " + escape_controls(log_path) + "\n";
    };
    if (dosbox) {
        size_t at = log.find("Exit to error:");
        if (at != std::string::npos) {
            // 14 is the length of "Exit to error:". For "Exit to error: bad" and a newline at 18,
            // the piece is the 4 characters " bad", then "bad". Without a newline the length
            // becomes huge and substr stops at the end of the text.
            std::string reason = log.substr(at + 14, log.find('\n', at) - (at + 14));
            reason.erase(0, reason.find_first_not_of(' '));
            closing_ += "demo runner: DOSBox stopped with an error; " + log_hint();
            return "DOSBox could not run " + shown_program + ": " + escape_controls(reason);
        }
    }
    // Tested before the status, because a child ended at the limit would otherwise be reported as
    // ended by a signal.
    if (child.timed_out) {
        closing_ += "demo runner: " + shown_program + " was stopped after " +
                    std::to_string(settings_.timeout_seconds) +
                    " s (runs nobody can watch have a time limit, see --demo-timeout)\n";
    } else if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
        closing_ += "demo runner: " + escape_controls(base_name(settings_.command)) +
                    " ended with " + describe_status(child.status) + "; " + log_hint();
    }
    return "";
}

// Returns null when no host program is to be used: for "simulated", or for an empty command when
// headless or without an installed dosbox. A command named by the user is not checked here but by
// refusal() at each run, so its problem is shown when a program is started.
std::unique_ptr<HostProgramRunner> make_demo_runner(const std::string& command, bool headless,
                                                    int timeout_seconds,
                                                    const std::string& log_path) {
    std::string chosen = command;
    if (chosen == "simulated") return nullptr;
    if (chosen.empty()) {
        if (headless || !command_available("dosbox")) return nullptr;
        chosen = "dosbox";
    }
    DemoRunnerSettings settings;
    settings.command = chosen;
    settings.terminal = !headless;
    settings.timeout_seconds = timeout_seconds;
    settings.log_path = log_path;
    return std::make_unique<HostProgramRunner>(std::move(settings));
}

}  // namespace host
