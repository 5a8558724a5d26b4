#include "host/app/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "host/app/catalogue.h"
#include "host/app/sample_disk.h"
#include "host/common/messages.h"
#include "host/common/options.h"
#include "host/common/output_paths.h"
#include "host/common/screen_controls.h"
#include "host/common/screen_dump.h"
#include "host/demo_runner/demo_runner.h"
#include "host/demo_runner/runner_log.h"
#include "host/headless/headless_console.h"
#include "host/pixels/png.h"
#include "host/pixels/screenshots.h"
#include "host/sound/sound_device.h"
#include "host/sound/wav_file.h"
#include "host/terminal/terminal.h"
#include "host/tools/article_walk.h"
#include "host/tools/disk_tools.h"
#include "host/tools/search.h"
#include "host/tools/shown_file.h"
#include "host/window/window.h"
#include "machine/child/cpu_runner.h"
#include "machine/drives/open_drive.h"
#include "machine/drives/subdirectory_drive.h"
#include "machine/machine.h"
#include "machine/testing/simulated_program.h"

namespace host {

namespace {

// The tail as DOS gets it: a blank before each word, at most 126 bytes.
size_t tail_length(const std::vector<std::string>& tail) {
    size_t length = 0;
    for (const std::string& word : tail) length += 1 + word.size();
    return length;
}

// The front end the options ask for: headless (keys from the list), the
// window, or the terminal; null with the reason in `error` when it cannot
// be opened.
std::unique_ptr<pc::HostConsole> open_console(const Options& options,
                                              const std::string& program_name,
                                              const pixels::Font& font,
                                              ScreenshotTaker* screenshots, std::string& error) {
    if (options.headless) return std::make_unique<HeadlessConsole>(options.keys, screenshots);
    if (options.window) return open_window_console(options, program_name, font, screenshots, error);
    return open_terminal_console(options, error, screenshots);
}

// The machine's configuration from the options, with the mapped drives
// opened; false with a message on standard error for a drive that cannot
// be opened.
bool configure_machine(const Options& options, const ReaderProgram& program,
                       pc::MachineConfig& config) {
    config.mono = options.mono;
    config.memory_kib = options.memory_kib;
    config.coprocessor = options.coprocessor;
    config.dos_major = options.dos_major;
    config.current_drive = static_cast<uint8_t>(options.current_drive - 'A');
    config.command_tail = options.tail;
    config.image_paragraphs = program.image_paragraphs;
    // Each drive mapped once; the current drive mapped (C always is).
    bool mapped[26] = {};
    mapped[2] = true;
    for (size_t i = 0; i < options.drives.size(); ++i) {
        const auto& [letter, path] = options.drives[i];
        for (size_t j = 0; j < i; ++j) {
            if (options.drives[j].first != letter) continue;
            Message() << program.name << ": drive " << letter << ": is mapped twice ("
                      << escape_controls(options.drives[j].second) << " and "
                      << escape_controls(path) << ")\n";
            return false;
        }
        mapped[letter - 'A'] = true;
    }
    if (!mapped[options.current_drive - 'A']) {
        Message() << program.name << ": --current-drive=" << options.current_drive << ": drive "
                  << options.current_drive
                  << ": is not mapped (map it with --drive=" << options.current_drive << ":PATH)\n";
        return false;
    }
    bool c_mapped = false;
    for (const auto& [letter, path] : options.drives) {
        std::string why;
        auto drive = pc::open_drive(path, why);
        if (!drive) {
            Message() << program.name << ": --drive=" << letter << ":" << escape_controls(why)
                      << "\n";
            return false;
        }
        config.drives[letter - 'A'] = std::move(drive);
        if (letter == 'C') c_mapped = true;
    }
    if (!c_mapped) {
        std::string why;
        config.drives[2] = pc::open_drive(".", why);
    }
    return true;
}

// When no drive is mapped (drive C is the working folder) and the working
// folder holds none of the files the menus name: a line saying so and
// where the installed sample disk is; "" otherwise.
std::string working_folder_note(const Options& options, const ReaderProgram& program,
                                pc::Drive* drive_c) {
    if (!options.drives.empty()) return "";
    if (!program.menus || program.sample_disk.empty()) return "";
    const reader::MenuTree menus = program.menus();
    for (const reader::MenuPanel& panel : menus.panels) {
        for (const reader::MenuItem& item : panel.items) {
            pc::DriveFile file;
            if (!item.file.empty() && drive_c && drive_c->open_path(item.file, file)) {
                drive_c->close(file);
                return "";
            }
        }
    }
    char here[4096];
    const std::string folder = ::getcwd(here, sizeof here) ? here : ".";
    const std::string disk =
        installed_sample_disk(running_executable(), program.sample_disk, READERS_INSTALLED_DISKS);
    return program.name + ": drive C was the working folder " + escape_controls(folder) +
           ", which holds none of " + (menus.magazine.empty() ? "the magazine" : menus.magazine) +
           "'s files; the sample disk: " + program.name + " " + escape_controls(disk) + "\n";
}

// The built-in runner's settings: paced to the wall clock in the terminal;
// headless, time follows the instructions and unwatched runs have a limit.
pc::CpuSettings cpu_settings(const Options& options) {
    pc::CpuSettings cpu;
    // pc: the 8088's clocks at 4.77 MHz; N: instructions a second; max: as
    // fast as it goes, where time follows the wall clock, and at the PC's
    // clock headless, where time follows the work done.
    cpu.pc_clock = options.demo_speed == DEMO_SPEED_PC || options.headless;
    cpu.instructions_per_second =
        options.demo_speed == DEMO_SPEED_PC || options.demo_speed == DEMO_SPEED_MAX
            ? 0
            : options.demo_speed;
    cpu.real_time = !options.headless;
    cpu.time_limit_seconds = options.headless ? static_cast<uint32_t>(options.demo_timeout) : 0;
    cpu.writable = options.demo_writable;
    return cpu;
}

// What a finished run leaves behind.
struct RunOutcome {
    std::vector<uint8_t> screen;   // the text screen's bytes at the end
    pc::ScreenView view;           // the display at the end (cells: `screen`)
    bool window_closed = false;    // the user closed the window: as Ctrl-C
    bool display_lost = false;     // the window's display went away: as Ctrl-C
    std::string runner_messages;   // the demo runner's, for after the front end is closed
    std::string runner_log_error;  // why --demo-log could not be written, "" when it could
    bool view_failed = false;      // --view: the file was not shown
    int audio_error = 0;           // errno of a failed write of --audio
};

// Runs the program on a machine of the configuration until it returns to
// DOS or the keys run out.
RunOutcome run_program(const Options& options, const ReaderProgram& program,
                       pc::MachineConfig config, pc::HostConsole& console, std::FILE* trace,
                       const char* view_name) {
    auto* controls = dynamic_cast<ScreenControls*>(&console);
    RunOutcome outcome;
    // Between the front end and the machine: the walks to a line of an
    // article, typed as the reader's own keys.
    const reader::MenuTree tree = program.menus ? program.menus() : reader::MenuTree{};
    ArticleWalk::StateView state;
    if (program.state) state = [&program] { return &program.state(); };
    ArticleWalk walk(console, tree, state, view_name != nullptr);
    if (view_name && options.line > 0) walk.go_to("", static_cast<size_t>(options.line));
    const uint8_t current_drive = config.current_drive;
    pc::Machine machine(std::move(config), walk);
    // F11: the hits of --search, on the machine's own drives.
    const std::vector<std::string> files = menu_files(tree);
    walk.set_searcher([&](const std::string& words, size_t n, std::string& file, size_t& line) {
        return find_hit(files, machine.drive(current_drive), machine.drive(0), words, n, file,
                        line);
    });
    machine.set_trace_output(trace);
    pc::SimulatedProgram simulated;
    // The built-in 8086 unless another runner is named.
    const bool builtin = options.demo_runner.empty() || options.demo_runner == "builtin";
    // The built-in runner's log: the host owns the file, the runner hands
    // over each run's messages.
    std::optional<RunLogFile> builtin_log;
    pc::CpuSettings settings = cpu_settings(options);
    // The speaker: to --audio's file, and heard where the front end is
    // watched and a sound device answers.
    std::optional<WavFile> wav;
    if (!options.audio.empty()) wav.emplace(options.audio);
    std::unique_ptr<pc::SoundOutput> device;
    if (!options.headless && !options.mute) device = open_sound_device();
    SoundPair sound(wav ? &*wav : nullptr, device.get());
    if (wav || device) settings.sound = &sound;
    settings.mute = options.mute;
    if (builtin && !options.demo_log.empty()) {
        builtin_log.emplace(options.demo_log);
        // Under the heading, the child's console output as lines, then the
        // runner's own messages.
        settings.log = [&builtin_log](const std::string& name, const std::string& messages,
                                      const std::string& output) {
            builtin_log->write_run("== " + escape_controls(name) + " run by builtin\n",
                                   console_transcript(output) + messages);
        };
    }
    pc::CpuRunner cpu_runner(std::move(settings));
    auto real_runner = program.starts_programs && !builtin
                           ? make_demo_runner(options.demo_runner, options.headless,
                                              options.demo_timeout, options.demo_log)
                           : nullptr;
    pc::ProgramRunner* runner = &simulated;
    if (real_runner) runner = real_runner.get();
    if (builtin) runner = &cpu_runner;
    machine.set_program_runner(runner);
    if (real_runner) real_runner->set_screen_controls(controls);
    // In a window with a title, the title follows the file shown, and the
    // copy keys find it.
    std::optional<ShownFileWatch> watch;
    if (controls) {
        watch.emplace(machine, tree.magazine,
                      [controls](const std::string& t) { controls->set_title(t); });
        controls->set_shown_file(&*watch);
    }
    try {
        pc::Platform& platform = watch ? static_cast<pc::Platform&>(*watch) : machine;
        if (!view_name) {
            program.entry(platform);
        } else if (!program.view(platform, view_name)) {
            outcome.view_failed = true;
        }
    } catch (const pc::InputEnded&) {
        // The keys are used up, or the window was closed (also while a
        // child ran): the run ends here.
        outcome.window_closed = window_was_closed(console);
        outcome.display_lost = window_lost_its_display(console);
    }
    if (controls) controls->set_shown_file(nullptr);
    machine.trace().flush();
    if (wav) outcome.audio_error = wav->close();
    outcome.view = machine.screen();
    // The text screen, or a CGA graphics mode's whole picture for --dump-png;
    // the dumps take the first 4,000 bytes.
    outcome.screen.assign(outcome.view.cells, outcome.view.cells + pc::shown_bytes(outcome.view));
    if (real_runner) {
        outcome.runner_messages = real_runner->closing_messages();
        outcome.runner_log_error = real_runner->log_error();
    }
    if (builtin) {
        outcome.runner_messages = cpu_runner.closing_messages();
        if (builtin_log && builtin_log->error() != 0)
            outcome.runner_log_error = std::strerror(builtin_log->error());
    }
    return outcome;
}

// Writes --dump and --dump-text; false when one could not be written.
bool write_dumps(const Options& options, const std::string& program_name,
                 const std::vector<uint8_t>& screen, int columns) {
    bool ok = true;
    auto report = [&](const char* option, const std::string& path) {
        Message() << program_name << ": " << option << "=" << escape_controls(path) << ": "
                  << std::strerror(errno) << "\n";
        ok = false;
    };
    if (!options.dump.empty() && !write_file(options.dump, screen.data(), pc::TEXT_SCREEN_BYTES))
        report("--dump", options.dump);
    if (!options.dump_text.empty()) {
        const std::string text = screen_text(screen.data(), columns);
        if (!write_file(options.dump_text, text.data(), text.size()))
            report("--dump-text", options.dump_text);
    }
    return ok;
}

// A standard stream that is closed is opened on /dev/null the wrong way
// round, so that its use fails as it would have and no file opened later
// takes its place (and receives what is written to standard output).
void hold_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY));
        if (held >= 0 && held != fd) ::close(held);
    }
}

// Whether all that was written to standard output got there; if not, one
// line naming it. `error` is the errno of the failed write, when known.
bool standard_output_written(const std::string& program, const char* option, int error = 0) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    if (errno != 0) error = errno;
    Message() << program << ": " << (option ? std::string(option) + ": " : "")
              << "standard output: " << (error != 0 ? std::strerror(error) : "write error") << "\n";
    return false;
}

// --list, --cat, --export and --search: no machine runs.
int run_disk_tool(const Options& options, const ReaderProgram& program, Drives& drives,
                  uint8_t current_drive) {
    char letter = static_cast<char>('A' + current_drive);
    std::string path;
    if (options.list) {
        if (!options.list_target.empty()) {
            letter =
                static_cast<char>(std::toupper(static_cast<unsigned char>(options.list_target[0])));
            path = options.list_target.size() > 2 ? options.list_target.substr(2) : "";
        }
        pc::Drive* drive = drives[letter - 'A'].get();
        if (!drive) {
            Message() << program.name << ": --list: drive " << letter << ": is not mapped\n";
            return 2;
        }
        errno = 0;
        const bool listed = write_listing(*drive, letter, path, stdout);
        if (!standard_output_written(program.name, "--list", errno)) return 1;
        if (!listed) {
            Message() << program.name << ": --list: " << letter << ":" << path
                      << ": no such directory\n";
            return 1;
        }
        return 0;
    }
    if (!options.cat.empty()) {
        if (options.cat == "-") {
            errno = 0;
            const bool ok = write_plain_text(stdin, stdout);
            if (!standard_output_written(program.name, "--cat", errno)) return 1;
            if (!ok) Message() << program.name << ": --cat=-: standard input: read error\n";
            return ok ? 0 : 1;
        }
        split_drive_argument(options.cat, letter, letter, path);
        pc::Drive* drive = drives[letter - 'A'].get();
        if (!drive) {
            Message() << program.name << ": --cat: drive " << letter << ": is not mapped\n";
            return 2;
        }
        pc::DriveFile file;
        if (!drive->open_path_for_stream(path, file)) {
            std::vector<pc::DriveEntry> entries;
            const bool directory = drive->list(path, entries);
            Message() << program.name << ": --cat: " << letter << ":" << escape_controls(path)
                      << (directory ? ": is a directory\n" : ": not found\n");
            return 1;
        }
        errno = 0;
        const bool ok = write_plain_text(*drive, file, stdout);
        const int error = errno;
        drive->close(file);
        if (!standard_output_written(program.name, "--cat", error)) return 1;
        if (!ok) {
            Message() << program.name << ": --cat: " << letter << ":" << path << ": read error\n";
            return 1;
        }
        return 0;
    }
    if (!program.menus) {
        Message() << program.name << ": " << (options.search.empty() ? "--export" : "--search")
                  << " is not offered by this program\n";
        return 2;
    }
    if (!options.search.empty()) {
        errno = 0;
        const int status =
            write_search(program.menus(), drives[current_drive].get(), drives[0].get(),
                         options.search, program.name, stdout, stderr);
        if (!standard_output_written(program.name, "--search", errno)) return 1;
        return status;
    }
    const reader::MenuTree menus = program.menus();
    const int written = write_site(menus, drives[current_drive].get(), drives[0].get(),
                                   options.export_dir, program.name, stderr);
    if (written != 0 || !options.catalogue_part) return written;
    std::string disk = ".";
    for (const auto& [mapped, mapped_path] : options.drives)
        if (mapped == letter) disk = mapped_path;
    return write_catalogue_part(menus, disk, options.export_dir, program.name, stderr) ? 0 : 1;
}

// --view: the file's drive becomes the current one; a file in a directory is
// reached through a drive whose root is that directory.
bool prepare_view(const Options& options, const ReaderProgram& program, Drives& drives,
                  uint8_t& current_drive, char name11[11]) {
    char letter = static_cast<char>('A' + current_drive);
    std::string path;
    split_drive_argument(options.view, letter, letter, path);
    std::vector<std::string> names;
    if (!program.view || !pc::split_drive_path(path, names) || names.empty() ||
        !pc::host_name_to_fcb_name(names.back(), name11)) {
        Message() << program.name << ": --view=" << options.view
                  << ": the viewer opens files with 8.3 names only\n";
        return false;
    }
    current_drive = static_cast<uint8_t>(letter - 'A');
    names.pop_back();
    if (!names.empty() && drives[current_drive]) {
        std::string directory;
        for (const std::string& name : names) directory += (directory.empty() ? "" : "\\") + name;
        drives[current_drive] =
            pc::open_subdirectory_drive(std::move(drives[current_drive]), directory);
    }
    return true;
}

// The font of the pictures, loaded at start when a PNG dump or the window
// needs it; the output places checked. False with a message on standard
// error.
bool prepare_pictures(const Options& options, const std::string& program_name, pixels::Font& font) {
    std::string error;
    if ((!options.dump_png.empty() || options.window || !options.font.empty()) &&
        !pixels::load_picture_font(options.font, font, error)) {
        Message() << program_name << ": " << error << "\n";
        return false;
    }
    if (!options.screenshot_dir.empty() && !output_dir_writable(options.screenshot_dir, error)) {
        Message() << program_name
                  << ": --screenshot-dir=" << escape_controls(options.screenshot_dir) << ": "
                  << error << "\n";
        return false;
    }
    return true;
}

// Writes --dump-png: the text area in the visible blink phase.
bool write_png_dump(const Options& options, const std::string& program_name,
                    const pixels::Font& font, RunOutcome& outcome) {
    if (options.dump_png.empty()) return true;
    outcome.view.cells = outcome.screen.data();
    pixels::Image image;
    pixels::render_text_screen(outcome.view, font, true, image);
    std::vector<uint8_t> png;
    std::string error;
    if (!pixels::encode_png(image, png, error)) {
        Message() << program_name << ": --dump-png=" << escape_controls(options.dump_png) << ": "
                  << error << "\n";
        return false;
    }
    if (write_file(options.dump_png, png.data(), png.size())) return true;
    Message() << program_name << ": --dump-png=" << escape_controls(options.dump_png) << ": "
              << std::strerror(errno) << "\n";
    return false;
}

}  // namespace

int run_reader(int argc, char** argv, const ReaderProgram& program) {
    // Without TZ the C library looks at /etc/localtime again at every
    // conversion of a time to local time (libarchive's and the drives', one
    // or two an archive member: 20,000 stat calls for a listing of 10,000).
    // Naming the file it reads anyway makes it read once.
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
    Options options;
    std::string out, error;
    const std::string magazine = program.menus ? program.menus().magazine : "";
    hold_closed_standard_streams();
    switch (
        parse_options(argc, argv, program.name, program.reader, options, out, error, magazine)) {
        case ParseOutcome::Done:
            errno = 0;
            std::fwrite(out.data(), 1, out.size(), stdout);
            return standard_output_written(program.name, nullptr, errno) ? 0 : 1;
        case ParseOutcome::Error:
            Message() << escape_controls(error) << "\n";
            return 2;
        case ParseOutcome::Run:
            break;
    }
    if (options.line > 0 && options.view.empty()) {
        Message() << program.name << ": --line goes with --view\n";
        return 2;
    }
    // The catalogue's options go together (each alone is an option).
    const char* alone =
        options.catalogue_part && options.export_dir.empty()
            ? "--catalogue-part goes with --export=DIR"
        : options.catalogue_merge && options.catalogue_dir.empty()
            ? "--catalogue-merge goes with --catalogue=DIR"
        : !options.catalogue_dir.empty() && options.disks.empty()
            ? (options.catalogue_merge ? "--catalogue-merge needs the folders of the parts"
                                       : "--catalogue needs one or more disks")
            : nullptr;
    if (alone) {
        Message() << program.name << ": " << alone << "\n";
        return 2;
    }
    if (!options.catalogue_dir.empty()) {
        if (!program.menus) {
            Message() << program.name << ": --catalogue is not offered by this program\n";
            return 2;
        }
        if (options.catalogue_merge)
            return merge_catalogue(options.catalogue_dir, options.disks, program.name, stderr);
        const std::string self = running_executable();
        return run_catalogue(options.catalogue_dir, options.disks,
                             self.empty() ? std::string(argv[0]) : self, program.name, stderr);
    }
    if (!options.export_dir.empty()) {
        struct stat st {};
        const bool exists = ::stat(options.export_dir.c_str(), &st) == 0;
        std::string why = exists && !S_ISDIR(st.st_mode) ? "not a directory" : "";
        if (!exists) {
            // Made at the end: its parent must be a directory there now.
            const size_t slash = options.export_dir.find_last_of('/');
            const std::string parent =
                slash == std::string::npos ? "." : options.export_dir.substr(0, slash + 1);
            if (::stat(parent.c_str(), &st) != 0)
                why = std::strerror(errno);
            else if (!S_ISDIR(st.st_mode))
                why = "not a directory";
        }
        if (!why.empty()) {
            Message() << program.name << ": --export=" << escape_controls(options.export_dir)
                      << ": " << why << "\n";
            return 2;
        }
    }
    const std::string unwritable = check_output_paths({{"--dump", options.dump},
                                                       {"--dump-text", options.dump_text},
                                                       {"--trace", options.trace},
                                                       {"--demo-log", options.demo_log},
                                                       {"--dump-png", options.dump_png},
                                                       {"--audio", options.audio}});
    if (!unwritable.empty()) {
        Message() << program.name << ": " << unwritable << "\n";
        return 2;
    }
    if (const size_t length = tail_length(options.tail); length > 126) {
        Message() << program.name << ": the command tail is " << length
                  << " bytes; DOS passes on the first 126 of them\n";
    }

    pc::MachineConfig config;
    if (!configure_machine(options, program, config)) return 2;
    if (options.list || !options.cat.empty() || !options.export_dir.empty() ||
        !options.search.empty())
        return run_disk_tool(options, program, config.drives, config.current_drive);
    char view_name[11];
    if (!options.view.empty() &&
        !prepare_view(options, program, config.drives, config.current_drive, view_name))
        return 2;

    pixels::Font font;
    if (!prepare_pictures(options, program.name, font)) return 2;

    std::unique_ptr<OutputStream> trace;
    if (!options.trace.empty()) {
        trace = std::make_unique<OutputStream>(options.trace);
        if (!trace->stream()) {
            Message() << program.name << ": --trace=" << escape_controls(options.trace) << ": "
                      << std::strerror(errno) << "\n";
            return 2;
        }
    }

    pixels::PngScreenshots screenshots(
        program.name, options.screenshot_dir.empty() ? "." : options.screenshot_dir, font);

    std::unique_ptr<pc::HostConsole> console =
        open_console(options, program.name, font, &screenshots, error);
    if (!console) {
        Message() << program.name << ": " << escape_controls(error) << "\n";
        return 2;
    }

    const std::string note =
        options.view.empty() ? working_folder_note(options, program, config.drives[2].get()) : "";
    RunOutcome outcome =
        run_program(options, program, std::move(config), *console,
                    trace ? trace->stream() : nullptr, options.view.empty() ? nullptr : view_name);
    console.reset();  // gives the terminal back
    Message() << terminal_closing_messages() << escape_controls(outcome.runner_messages, true)
              << screenshots.summary() << note;
    if (outcome.display_lost)
        Message() << program.name << ": --window: the connection to the display was lost\n";
    int status = outcome.view_failed ? 1 : 0;
    // Every output file tells a failed write or close.
    if (trace) {
        if (const int failed = trace->close(); failed != 0) {
            Message() << program.name << ": --trace=" << escape_controls(options.trace) << ": "
                      << std::strerror(failed) << "\n";
            status = 1;
        }
    }
    if (!outcome.runner_log_error.empty()) {
        Message() << program.name << ": --demo-log=" << escape_controls(options.demo_log) << ": "
                  << outcome.runner_log_error << "\n";
        status = 1;
    }
    if (outcome.audio_error != 0) {
        Message() << program.name << ": --audio=" << escape_controls(options.audio) << ": "
                  << std::strerror(outcome.audio_error) << "\n";
        status = 1;
    }
    if (outcome.window_closed) return 130;
    if (!write_dumps(options, program.name, outcome.screen, outcome.view.columns)) status = 1;
    if (!write_png_dump(options, program.name, font, outcome)) status = 1;
    return status;
}

}  // namespace host
