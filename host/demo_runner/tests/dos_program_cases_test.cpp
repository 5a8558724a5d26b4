// Real DOS 2.0 programs (shared/dos-programs: SORT, FIND, FC, MORE, EDLIN,
// EXE2BIN) run by the showcase reader on the built-in runner, each placed on
// a copy of the sample disk under a demo's name, its tail given on the
// reader's command line and its keys typed: the console transcript in
// --demo-log and the files it writes are what the same program shows and
// writes in DOSBox (DOS version 2.0, its standard output in a file, its keys
// typed ahead by KEYS.COM). Where DOSBox is not installed the outputs it
// gave, kept in dos_programs/expected/, stand in for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/demo_runner/demo_runner.h"
#include "host/demo_runner/runner_log.h"
#include "host/demo_runner/tests/runner_rig.h"

extern char** environ;

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::Scratch;

const std::string PROGRAMS = DOS_PROGRAMS_DIR;
const std::string FIXTURES = DOS_PROGRAM_FIXTURES;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The input files, small enough to show a fault.
const std::string FRUIT = "banana\r\napple\r\ncherry\r\ndate\r\nfig\r\ngrape\r\n";
const std::string FRUIT_TOO = "banana\r\napple\r\ncherry\r\nplum\r\nfig\r\ngrape\r\n";
const std::string LINES = "one\r\ntwo\r\nthree\r\n\x1A";
// An .EXE without relocations or stack, starting at 0000:0000: MOV
// AX,4C00h; INT 21h, then a text.
std::string small_exe() {
    std::string image =
        "\xB8\x00\x4C\xCD\x21"
        "EXE2BIN fixture";
    // Two whole pages with the header, the rest counting bytes, so that
    // the output shows which of them it takes.
    for (size_t i = image.size(); i < 1024 - 32; ++i) image += static_cast<char>(i);
    std::string header(32, '\0');
    const size_t size = header.size() + image.size();
    header[0] = 'M';
    header[1] = 'Z';
    header[2] = static_cast<char>(size % 512);
    header[4] = static_cast<char>((size + 511) / 512);
    header[8] = 2;  // header paragraphs
    // No extra memory, no stack segment.
    header[0x18] = 0x1C;  // the (empty) relocation table
    return header + image;
}

struct Case {
    const char* name;     // of the expected outputs
    const char* program;  // in shared/dos-programs
    const char* tail;     // as typed after the program's name
    // Keys as KEYS.COM takes them: '!' Enter, '~' Ctrl-Z, '`' Esc, '#'
    // Backspace, '_' a blank; at most 15.
    const char* keys;
    std::vector<std::pair<std::string, std::string>> inputs;  // files put on the disk
    std::vector<std::string> written;                         // files to compare after the run
    // In DOSBox the keys come as a file on standard input (its console
    // does not end input at Ctrl-Z): for programs that read it by handle.
    bool typed_as_input_file = false;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"sort", "SORT.EXE", "", "pear!fig!apple!plum!~!", {}, {}, true},
        {"sort-reverse", "SORT.EXE", "/R", "b!c!a!~!", {}, {}, true},
        {"find", "FIND.EXE", "\"an\" FRUIT.TXT", "", {{"FRUIT.TXT", FRUIT}}, {}},
        {"find-count-not", "FIND.EXE", "/V /C \"e\" FRUIT.TXT", "", {{"FRUIT.TXT", FRUIT}}, {}},
        {"find-numbered", "FIND.EXE", "/N \"a\" FRUIT.TXT", "", {{"FRUIT.TXT", FRUIT}}, {}},
        {"fc",
         "FC.EXE",
         "FRUIT.TXT OTHER.TXT",
         "",
         {{"FRUIT.TXT", FRUIT}, {"OTHER.TXT", FRUIT_TOO}},
         {}},
        {"more", "MORE.COM", "", "a!b_c!~!", {}, {}, true},
        {"edlin",
         "EDLIN.COM",
         "FILE.TXT",
         "1,3L!2D!L!E!",
         {{"FILE.TXT", LINES}},
         {"FILE.TXT", "FILE.BAK"}},
        {"edlin-edit",
         "EDLIN.COM",
         "FILE.TXT",
         "2!zwei!E!",
         {{"FILE.TXT", LINES}},
         {"FILE.TXT", "FILE.BAK"}},
        {"exe2bin",
         "EXE2BIN.EXE",
         "PROG.EXE PROG.BIN",
         "",
         {{"PROG.EXE", small_exe()}},
         {"PROG.BIN"}},
    };
    return all;
}

// The reader's --keys for KEYS.COM's notation.
std::string reader_keys(const std::string& keys) {
    std::string out;
    for (const char c : keys) {
        out += ' ';
        switch (c) {
            case '!':
                out += "Enter";
                break;
            case '~':
                out += "1A:2C";
                break;
            case '`':
                out += "Esc";
                break;
            case '#':
                out += "08:0E";
                break;
            case '_':
                out += "Space";
                break;
            default:
                out += c;
        }
    }
    return out;
}

ChildRun run(const std::vector<std::string>& argv, const std::string& stderr_path) {
    ChildSpec spec;
    spec.argv = argv;
    for (char** e = environ; *e; ++e) spec.environment.emplace_back(*e);
    spec.environment.emplace_back("SDL_VIDEODRIVER=dummy");
    spec.environment.emplace_back("SDL_AUDIODRIVER=dummy");
    const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    spec.stderr_fd = err;
    spec.timeout_seconds = 60;
    ChildRun child = run_child(spec);
    ::close(err);
    return child;
}

void put_inputs(const Case& c, const Scratch& dir) {
    for (const auto& [name, bytes] : c.inputs) dir.write(name, bytes);
}

struct Outcome {
    std::string transcript;  // UTF-8 lines
    std::map<std::string, std::string> files;
    std::string problem;  // why there is no outcome
};

// The program as the showcase reader's first (.EXE) or second (.COM) demo.
Outcome run_builtin(const Case& c) {
    Outcome o;
    Scratch disk, out;
    for (const auto& entry : fs::directory_iterator(SHOWCASE_DISK_DIR))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), disk.file(entry.path().filename().string()));
    const bool com = std::string(c.program).ends_with(".COM");
    const std::string demo_name = com ? "PCFORTH.COM" : "ESC.EXE";
    fs::copy_file(PROGRAMS + "/" + c.program, disk.file(demo_name),
                  fs::copy_options::overwrite_existing);
    fs::permissions(disk.file(demo_name), fs::perms::owner_all);
    put_inputs(c, disk);
    std::vector<std::string> argv = {
        SHOWCASE_READER,
        "--headless",
        "--drive=C:" + disk.path(),
        std::string("--keys=F1 F1 F1 F1 F5 ") + (com ? "F2" : "F1") + " F1" + reader_keys(c.keys),
        "--demo-log=" + out.file("log"),
        "--demo-writable"};
    // The tail as the launcher gives it: the words after "--".
    std::istringstream words(c.tail);
    std::string word;
    argv.emplace_back("--");
    while (words >> word) argv.push_back(word);
    const ChildRun child = run(argv, out.file("stderr"));
    if (child.spawn_error || child.timed_out || !WIFEXITED(child.status) ||
        WEXITSTATUS(child.status) != 0) {
        o.problem = "the reader did not run to its end: " + read_file(out.file("stderr"));
        return o;
    }
    const std::string log = read_file(out.file("log"));
    const std::string heading = "== " + demo_name + " run by builtin\n";
    if (log.rfind(heading, 0) != 0) {
        o.problem = "no run in the log: " + log;
        return o;
    }
    o.transcript = log.substr(heading.size());
    for (const std::string& name : c.written) o.files[name] = read_file(disk.file(name));
    return o;
}

// The same program in DOSBox, its output in a file.
Outcome run_dosbox(const Case& c) {
    Outcome o;
    Scratch drive, home;
    for (const auto& entry : fs::directory_iterator(PROGRAMS))
        fs::copy_file(entry.path(), drive.file(entry.path().filename().string()));
    put_inputs(c, drive);
    fs::copy_file(KEYS_COM, drive.file("KEYS.COM"));
    const std::string config = home.write("dosbox.conf", dosbox_config(false, false, home.path()));
    std::vector<std::string> argv = {
        "dosbox", "-conf", config, "-noautoexec", "-c", "mount d \"" + drive.path() + "\"",
        "-c",     "d:",    "-c",   "ver set 2 0"};
    std::string command = std::string(c.program).substr(0, std::string(c.program).find('.'));
    if (*c.tail) command += std::string(" ") + c.tail;
    if (c.typed_as_input_file) {
        std::string typed;
        for (const char* k = c.keys; *k && *k != '~'; ++k)
            typed += *k == '!' ? std::string("\r\n") : std::string(1, *k == '_' ? ' ' : *k);
        drive.write("IN.TXT", typed);
        command += " < IN.TXT";
    } else if (*c.keys) {
        argv.insert(argv.end(), {"-c", std::string("KEYS ") + c.keys});
    }
    argv.insert(argv.end(), {"-c", command + " > OUT.TXT", "-c", "exit"});
    EnvVar home_var("HOME", home.path());
    const ChildRun child = run(argv, home.file("stderr"));
    if (child.spawn_error || child.timed_out) {
        o.problem = "DOSBox did not run to its end";
        return o;
    }
    o.transcript = console_transcript(read_file(drive.file("OUT.TXT")));
    for (const std::string& name : c.written) o.files[name] = read_file(drive.file(name));
    return o;
}

std::string expected_path(const Case& c, const std::string& what) {
    return FIXTURES + "/expected/" + c.name + "." + what;
}

Outcome stored(const Case& c) {
    Outcome o;
    if (!fs::exists(expected_path(c, "out")))
        o.problem = "no stored output for " + std::string(c.name);
    o.transcript = read_file(expected_path(c, "out"));
    for (const std::string& name : c.written) o.files[name] = read_file(expected_path(c, name));
    return o;
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

TEST(DosPrograms, EachGivesWhatItGivesInDosBox) {
    if (!fs::exists(PROGRAMS + "/SORT.EXE")) {
        if (in_ci()) FAIL() << PROGRAMS << " is missing: the DOS 2.0 programs are not there";
        GTEST_SKIP() << PROGRAMS << " is missing";
    }
    const bool dosbox = command_available("dosbox");
    // DOS_PROGRAMS_UPDATE=1 keeps DOSBox's outputs as the stored ones.
    const bool update = dosbox && std::getenv("DOS_PROGRAMS_UPDATE");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome builtin = run_builtin(c);
        ASSERT_EQ(builtin.problem, "");
        Outcome reference = stored(c);
        if (dosbox) {
            const Outcome live = run_dosbox(c);
            ASSERT_EQ(live.problem, "");
            if (update) {
                fs::create_directories(FIXTURES + "/expected");
                std::ofstream(expected_path(c, "out"), std::ios::binary) << live.transcript;
                for (const auto& [name, bytes] : live.files)
                    std::ofstream(expected_path(c, name), std::ios::binary) << bytes;
            } else {
                EXPECT_EQ(live.transcript, reference.transcript)
                    << "DOSBox no longer gives the stored output";
            }
            reference = live;
        } else {
            ASSERT_EQ(reference.problem, "");
        }
        EXPECT_EQ(builtin.transcript, reference.transcript);
        for (const std::string& name : c.written) {
            // Sizes first: a binary file's bytes make a long message.
            const std::string& got = builtin.files.at(name);
            const std::string& want = reference.files.at(name);
            EXPECT_EQ(got.size(), want.size()) << name;
            EXPECT_TRUE(got == want) << name << " differs";
        }
    }
}

}  // namespace
}  // namespace host
