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

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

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
    config.mono = options.mono;
    config.memory_kib = options.memory_kib;
    config.coprocessor = options.coprocessor;
    config.dos_major = options.dos_major;
    config.current_drive = static_cast<uint8_t>(options.current_drive - 'A');
    config.command_tail = options.tail;
    config.image_paragraphs = program.image_paragraphs;
    bool c_mapped = false;
    for (const auto& [letter, path] : options.drives) {
        std::string why;
        auto drive = pc::open_drive(path, why);
        if (!drive) {
            std::cerr << program.name << ": --drive=" << letter << ": " << why << "\n";
            return 2;
        }
        config.drives[letter - 'A'] = std::move(drive);
        if (letter == 'C') c_mapped = true;
    }
    if (!c_mapped) {
        std::string why;
        config.drives[2] = pc::open_drive(".", why);
    }

    std::unique_ptr<std::FILE, FileCloser> trace;
    if (!options.trace.empty()) {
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

    std::vector<uint8_t> final_screen;
    std::string runner_messages;
    {
        pc::Machine machine(std::move(config), *console);
        machine.set_trace_output(trace.get());
        pc::SimulatedProgram simulated;
        auto real_runner = program.starts_programs
                               ? make_demo_runner(options.demo_runner, options.headless,
                                                  options.demo_timeout, options.demo_log)
                               : nullptr;
        machine.set_program_runner(real_runner ? static_cast<pc::ProgramRunner*>(real_runner.get())
                                               : &simulated);
        try {
            program.entry(machine);
        } catch (const pc::InputEnded&) {
            // the keys are used up: the run ends here
        }
        machine.trace().flush();
        final_screen.assign(machine.video_cells(), machine.video_cells() + 4000);
        if (real_runner) runner_messages = real_runner->closing_messages();
    }
    console.reset();  // gives the terminal back
    std::cerr << terminal_closing_messages() << runner_messages;

    int status = 0;
    if (!options.dump.empty() && !write_file(options.dump, final_screen.data(), 4000)) {
        std::cerr << program.name << ": --dump=" << options.dump << ": " << std::strerror(errno)
                  << "\n";
        status = 1;
    }
    if (!options.dump_text.empty()) {
        std::string text = screen_text(final_screen.data());
        if (!write_file(options.dump_text, text.data(), text.size())) {
            std::cerr << program.name << ": --dump-text=" << options.dump_text << ": "
                      << std::strerror(errno) << "\n";
            status = 1;
        }
    }
    return status;
}

}  // namespace host
