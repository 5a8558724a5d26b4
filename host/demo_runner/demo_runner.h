// Runs the program that DOS function 4Bh has found in a real DOS emulator on
// the host: DOSBox, or another runner the user names. The runner sees the
// program's drive as a host directory (the drive's own, or the program
// extracted from an image into a private temporary directory), the program's
// name and the command tail, all as separate arguments; no shell is used.
// When nothing can run the program, one line on the prompt line says why
// and the load-and-execute service reports DEMO_RUNNER_UNAVAILABLE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/common/screen_controls.h"
#include "machine/machine.h"

namespace host {

// The DOS error code function 4Bh reports when no runner could start the
// program (access denied: not one the launcher retries).
constexpr uint16_t DEMO_RUNNER_UNAVAILABLE = 5;

struct DemoRunnerSettings {
    std::string command;       // "dosbox", a path to it, or another runner
    bool terminal = false;     // the terminal front end owns the screen
    int timeout_seconds = 30;  // limit for runs that nobody can watch
    std::string log_path;      // the runner's messages; "" for a private file
};

enum class RunnerKind { DosBox, Other };
// DOSBox when the command is named exactly "dosbox" (or is a path ending in
// "/dosbox"); any other command is called as COMMAND X: DIR PROGRAM TAIL.
RunnerKind runner_kind(const std::string& command);

// How DOSBox is to show its screen.
enum class DisplayPlan {
    Window,    // a window on the graphical display
    Dummy,     // SDL's dummy driver: nothing is shown, the run has a time limit
    Terminal,  // an SDL driver that draws into the terminal: it gets the terminal
    Refuse,    // nothing the user could see: do not start it
};
// From the front end and the DISPLAY and SDL_VIDEODRIVER variables (null or
// empty when unset).
DisplayPlan plan_display(bool terminal, const char* display, const char* sdl_video_driver);

// The reason DOSBox cannot be given a command tail, or "": its shell would
// treat < > | and % itself, and control characters end or break the line.
std::string tail_problem(const std::vector<uint8_t>& tail);

// The text of our own DOSBox configuration.
std::string dosbox_config(bool mono, bool sound, const std::string& capture_dir);

// DOSBox's argument vector: mount `directory` as `letter`, make it current,
// run `program` with `tail` (as DOS has it, usually with a leading blank),
// then leave. `directory` must not contain a double quote.
std::vector<std::string> dosbox_arguments(const std::string& command, const std::string& config,
                                          char letter, const std::string& directory,
                                          const std::string& program,
                                          const std::vector<uint8_t>& tail);

// Another runner's argument vector: COMMAND X: DIRECTORY PROGRAM TAIL.
std::vector<std::string> other_arguments(const std::string& command, char letter,
                                         const std::string& directory, const std::string& program,
                                         const std::vector<uint8_t>& tail);

// Whether `command` names an executable file (a path, or a name on PATH).
bool command_available(const std::string& command);

// What stands in the way of running `command`.
enum class CommandProblem { None, Missing, NotExecutable };
CommandProblem command_problem(const std::string& command);

// A child process run to its end or its time limit.
struct ChildRun {
    int spawn_error = 0;     // errno when it could not be started
    bool timed_out = false;  // stopped at the time limit
    int status = 0;          // waitpid status
    std::string output;      // what reached the log through the pipe (with output_limit)
    int output_error = 0;    // errno of a failed write to the log
};
struct ChildSpec {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // NAME=VALUE
    int stdin_fd = -1;                     // -1: /dev/null
    int stdout_fd = -1;                    // -1: /dev/null
    int stderr_fd = -1;                    // -1: /dev/null
    bool own_process_group = true;         // the time limit ends its children too
    int timeout_seconds = 0;               // 0: none
    // Above 0: what the child writes to stderr_fd (and stdout_fd when it is
    // the same) comes through a pipe, and at most this many bytes of it
    // reach the file; a note says how much was left out.
    size_t output_limit = 0;
};
ChildRun run_child(const ChildSpec& spec);

class HostProgramRunner final : public pc::ProgramRunner {
  public:
    explicit HostProgramRunner(DemoRunnerSettings settings);
    uint16_t run(pc::Machine& machine, const pc::ExecRequest& request) override;
    // The front end's screen, held while a demo runs in a window of its own
    // (null: the console is suspended instead).
    void set_screen_controls(ScreenControls* controls) { controls_ = controls; }

    // What to print on standard error once the terminal is restored.
    std::string closing_messages() const { return closing_; }
    // The last line shown on the prompt line, "" when none was.
    const std::string& last_prompt_message() const { return last_prompt_; }
    int runs() const { return runs_; }
    // Why writing the log named by --demo-log failed, "" when it did not.
    const std::string& log_error() const { return log_error_; }

  private:
    uint16_t give_up(pc::Machine& machine, const std::string& line);
    // One run with its private folder; the line for the prompt line when
    // the program could not be run, else "".
    std::string run_in_folder(pc::Machine& machine, const pc::ExecRequest& request,
                              const std::string& folder, bool dosbox, const std::string& program,
                              DisplayPlan plan);
    // Tells what the child's run came to: the line for the prompt line when
    // it could not run the program, else "" (and a message at the end).
    std::string report_outcome(const ChildRun& child, bool dosbox, const std::string& program,
                               const std::string& log_path);
    void note_log_error(int error);

    DemoRunnerSettings settings_;
    ScreenControls* controls_ = nullptr;
    std::string log_error_;
    std::string closing_;
    std::string last_prompt_;
    int runs_ = 0;
};

// The runner the options ask for: `command` "" or "simulated" gives null
// (the simulated run) except that the terminal front end takes DOSBox when
// it is installed and no runner was named.
std::unique_ptr<HostProgramRunner> make_demo_runner(const std::string& command, bool headless,
                                                    int timeout_seconds,
                                                    const std::string& log_path);

}  // namespace host
