/*
 * Takes a reader program from its command line to an exit status. run_reader parses the options,
 * builds the machine's configuration, opens the trace and then the console, and hands them to
 * run_program, which returns the screen and messages by value once its machine is gone. The
 * console is closed before anything more is printed, and the dumps are written last. The status is
 * 2 when something stops the run before it starts, 1 when a dump could not be written and 0
 * otherwise.
 */
#include "host/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "host/demo_runner/demo_runner.h"
#include "host/headless_console.h"
#include "host/options.h"
#include "host/screen_dump.h"
#include "host/terminal/terminal.h"
#include "machine/machine.h"
#include "machine/simulated_program.h"

namespace host {

namespace {

// Lets a unique_ptr own a C stream, so that the trace is closed on whichever return run_reader
// takes.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// The machine's configuration from the options, with the mapped drives
// opened; false with a message on standard error for a drive that cannot
// be opened.
bool configure_machine(const Options& options, const ReaderProgram& program,
                       pc::MachineConfig& config) {
    config.mono = options.mono;
    config.memory_kib = options.memory_kib;
    config.coprocessor = options.coprocessor;
    config.dos_major = options.dos_major;
    // Drives are numbered from zero: 'A' gives 0 and 'C' gives 2. The subtraction holds for
    // capital letters only, here and for the index into config.drives below.
    config.current_drive = static_cast<uint8_t>(options.current_drive - 'A');
    config.command_tail = options.tail;
    config.image_paragraphs = program.image_paragraphs;
    bool c_mapped = false;
    for (const auto& [letter, path] : options.drives) {
        std::string why;
        auto drive = pc::open_drive(path, why);
        if (!drive) {
            std::cerr << program.name << ": --drive=" << letter << ": " << why << "\n";
            return false;
        }
        config.drives[letter - 'A'] = std::move(drive);
        if (letter == 'C') c_mapped = true;
    }
    // Without a --drive for C, the current directory serves as C, at index 2. Unlike a drive named
    // in the options, a failure here prints nothing and does not stop the run.
    if (!c_mapped) {
        std::string why;
        config.drives[2] = pc::open_drive(".", why);
    }
    return true;
}

// What a finished run leaves behind.
struct RunOutcome {
    std::vector<uint8_t> screen;  // the text screen's bytes at the end
    std::string runner_messages;  // the demo runner's, for after the front end is closed
};

// Runs the program on a machine of the configuration until it returns to
// DOS or the keys run out.
RunOutcome run_program(const Options& options, const ReaderProgram& program,
                       pc::MachineConfig config, pc::HostConsole& console, std::FILE* trace) {
    RunOutcome outcome;
    pc::Machine machine(std::move(config), console);
    machine.set_trace_output(trace);
    pc::SimulatedProgram simulated;
    auto real_runner = program.starts_programs
                           ? make_demo_runner(options.demo_runner, options.headless,
                                              options.demo_timeout, options.demo_log)
                           : nullptr;
    // The simulated runner stands in both for a program that starts no others and for a null from
    // make_demo_runner. The machine gets a bare pointer, so both runners are locals that last
    // through the entry call. The cast gives the two branches one pointer type.
    machine.set_program_runner(real_runner ? static_cast<pc::ProgramRunner*>(real_runner.get())
                                           : &simulated);
    try {
        program.entry(machine);
    } catch (const pc::InputEnded&) {
        // the keys are used up: the run ends here
    }
    // Reached when the entry returns and also when the keys run out, so both endings leave a trace
    // and a screen.
    machine.trace().flush();
    // Copied, because the machine that holds the cells is destroyed when this function returns.
    outcome.screen.assign(machine.video_cells(), machine.video_cells() + pc::TEXT_SCREEN_BYTES);
    if (real_runner) outcome.runner_messages = real_runner->closing_messages();
    return outcome;
}

// Writes --dump and --dump-text; false when one could not be written.
bool write_dumps(const Options& options, const std::string& program_name,
                 const std::vector<uint8_t>& screen) {
    bool ok = true;
    // Reads errno, so it has to run straight after the failed write. It only marks the failure: a
    // --dump that fails does not keep --dump-text from being tried.
    auto report = [&](const char* option, const std::string& path) {
        std::cerr << program_name << ": " << option << "=" << path << ": " << std::strerror(errno)
                  << "\n";
        ok = false;
    };
    if (!options.dump.empty() && !write_file(options.dump, screen.data(), screen.size()))
        report("--dump", options.dump);
    if (!options.dump_text.empty()) {
        const std::string text = screen_text(screen.data());
        if (!write_file(options.dump_text, text.data(), text.size()))
            report("--dump-text", options.dump_text);
    }
    return ok;
}

}  // namespace

int run_reader(int argc, char** argv, const ReaderProgram& program) {
    Options options;
    std::string out, error;
    switch (parse_options(argc, argv, program.name, options, out, error)) {
        case ParseOutcome::Done:
            std::cout << out;
            return 0;
        case ParseOutcome::Error:
            std::cerr << error << "\n";
            return 2;
        case ParseOutcome::Run:
            break;
    }

    pc::MachineConfig config;
    if (!configure_machine(options, program, config)) return 2;

    std::unique_ptr<std::FILE, FileCloser> trace;
    if (!options.trace.empty()) {
        // Opened before the console takes the terminal, so a failure is reported on an ordinary
        // screen. Without --trace the pointer stays null and run_program passes that null on.
        trace.reset(std::fopen(options.trace.c_str(), "w"));
        if (!trace) {
            std::cerr << program.name << ": --trace=" << options.trace << ": "
                      << std::strerror(errno) << "\n";
            return 2;
        }
    }

    std::unique_ptr<pc::HostConsole> console;
    if (options.headless) {
        console = std::make_unique<HeadlessConsole>(options.keys);
    } else {
        console = open_terminal_console(options, error);
        if (!console) {
            std::cerr << program.name << ": " << error << "\n";
            return 2;
        }
    }

    const RunOutcome outcome = run_program(options, program, std::move(config), *console, trace.get());
    console.reset();  // gives the terminal back
    // Held back until the console is closed, so that the messages land on the terminal the user
    // gets back.
    std::cerr << terminal_closing_messages() << outcome.runner_messages;
    return write_dumps(options, program.name, outcome.screen) ? 0 : 1;
}

}  // namespace host
