/*
 * Checks the demo runner from its plain decisions (kind of runner, display plan, DOSBox arguments)
 * through run_child and the log up to whole runs. For a whole run a Rig supplies the machine,
 * drive C: and console; the test attaches a HostProgramRunner with set_program_runner, then starts
 * a program with exec. Shell scripts in scratch directories play the runner, DOSBox included, and
 * the files they leave show what they were given or whether they were started at all. Environment
 * variables are set before the run, because the display plan and the temporary folder depend on
 * them.
 */
#include "host/demo_runner/demo_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <thread>

#include "host/demo_runner/runner_log.h"
#include "host/demo_runner/tests/fake_x_server.h"
#include "host/demo_runner/tests/runner_rig.h"
#include "host/demo_runner/x_display.h"

namespace host {
namespace {

using testing::EnvVar;
using testing::Rig;
using testing::Scratch;

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The whole last part of the path has to be "dosbox": a directory of that name, a prefix or a
// suffix is not enough.
TEST(RunnerChoice, KindFollowsTheCommandsFileName) {
    struct Case {
        const char* command;
        RunnerKind kind;
    } cases[] = {
        {"dosbox", RunnerKind::DosBox},
        {"/usr/bin/dosbox", RunnerKind::DosBox},
        {"/opt/dosbox-staging/bin/dosbox-staging", RunnerKind::Other},
        {"dosbox-wrapper.sh", RunnerKind::Other},
        {"/usr/local/bin/dosbox", RunnerKind::DosBox},
        {"./dosbox", RunnerKind::DosBox},
        {"/home/me/dosbox/bin/runner", RunnerKind::Other},
        {"dosemu", RunnerKind::Other},
        {"./my-dosbox", RunnerKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(runner_kind(c.command), c.kind) << c.command;
}

// A named SDL driver goes before DISPLAY: "dummy" gives Dummy even with ":0". With neither set,
// the terminal front end refuses, as the user would see nothing, while the other front end runs
// unseen. Empty and null give the same plan, and "caca" needs the terminal only when the front end
// owns it.
TEST(RunnerChoice, DisplayPlanFromFrontEndAndEnvironment) {
    struct Case {
        bool terminal;
        const char* display;
        const char* driver;
        DisplayPlan plan;
    } cases[] = {
        {true, ":0", nullptr, DisplayPlan::Window},
        {true, "", nullptr, DisplayPlan::Refuse},
        {true, nullptr, "", DisplayPlan::Refuse},
        {false, nullptr, nullptr, DisplayPlan::Dummy},
        {false, ":0", nullptr, DisplayPlan::Window},
        {true, ":0", "dummy", DisplayPlan::Dummy},
        {false, ":0", "dummy", DisplayPlan::Dummy},
        {true, nullptr, "caca", DisplayPlan::Terminal},
        {false, nullptr, "caca", DisplayPlan::Window},
        {true, nullptr, "x11", DisplayPlan::Window},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan_display(c.terminal, c.display, c.driver), c.plan)
            << c.terminal << " " << (c.display ? c.display : "null") << " "
            << (c.driver ? c.driver : "null");
    }
}

TEST(RunnerChoice, DefaultRunnerPerFrontEnd) {
    EXPECT_EQ(make_demo_runner("", true, 30, ""), nullptr);
    EXPECT_EQ(make_demo_runner("simulated", false, 30, ""), nullptr);
    EXPECT_NE(make_demo_runner("dosbox", true, 30, ""), nullptr);
    // A named command is not looked up here; that it is missing is told later, when a program is
    // to be run.
    EXPECT_NE(make_demo_runner("/no/such/runner", true, 30, ""), nullptr);
    {
        // With no dosbox to be found on PATH, the terminal front end too gets null, the simulated
        // run.
        EnvVar path("PATH", "/nonexistent");
        EXPECT_EQ(make_demo_runner("", false, 30, ""), nullptr) << "no DOSBox on PATH";
    }
}

// Quotes, $, ; and & pass because no host shell reads the line, and bytes above 7Fh pass as DOS
// text. The tab and the escape character are refused as control characters.
TEST(DosBoxCommandLine, TailsDosBoxCannotPassOnAreNamed) {
    for (const char* ok : {"", " HELLO.DAT /T", " a\"b' $(x) ;&", " \xE9t\xE9"})
        EXPECT_EQ(tail_problem(bytes(ok)), "") << ok;
    for (const char* bad : {" a>b", " <in", " a|b", " %PATH%", " a\tb", " \x1b"})
        EXPECT_NE(tail_problem(bytes(bad)), "") << bad;
}

// DOSBox takes each -c as one line for its own shell, so the order matters: mount, change to the
// drive, run, leave. The mounted directory is quoted because that shell would split it at a blank.
TEST(DosBoxCommandLine, MountsRunsAndLeavesWithSeparateArguments) {
    std::vector<std::string> expected = {
        "dosbox", "-conf", "/t/d.conf", "-noautoexec",  "-c", "mount A \"/t/drive\"",
        "-c",     "A:",    "-c",        "ESC.EXE /T x", "-c", "exit"};
    EXPECT_EQ(dosbox_arguments("dosbox", "/t/d.conf", 'A', "/t/drive", "ESC.EXE", bytes(" /T x")),
              expected);
    // A tail without its leading blank still comes after one; no tail, no blank.
    EXPECT_EQ(dosbox_arguments("dosbox", "c", 'C', "d", "P.COM", bytes("/T"))[9], "P.COM /T");
    // Element 9 is the program's line: the command, two for -conf, -noautoexec, the mount pair and
    // the drive pair fill 0 to 7, and 8 is its -c.
    EXPECT_EQ(dosbox_arguments("dosbox", "c", 'C', "d", "P.COM", {})[9], "P.COM");
}

// A monochrome adapter gets the hercules machine, a colour one svga_s3, and the sound argument is
// turned round into nosound.
TEST(DosBoxCommandLine, ConfigurationNeverWaitsAndFitsTheAdapter) {
    std::string colour = dosbox_config(false, false, "/t/cap");
    EXPECT_NE(colour.find("waitonerror=false"), std::string::npos);
    EXPECT_NE(colour.find("fullscreen=false"), std::string::npos);
    EXPECT_NE(colour.find("nosound=true"), std::string::npos);
    EXPECT_NE(colour.find("captures=/t/cap"), std::string::npos);
    EXPECT_NE(colour.find("machine=svga_s3"), std::string::npos);
    // "[autoexec]" and its line break are 11 characters; the size is tested first so that the
    // subtraction cannot wrap on a shorter text.
    EXPECT_TRUE(colour.size() > 10 && colour.substr(colour.size() - 11) == "[autoexec]\n")
        << "the autoexec section is empty";
    EXPECT_NE(dosbox_config(true, true, "c").find("machine=hercules"), std::string::npos);
}

TEST(ChildProcess, ArgumentsReachTheChildUntouchedByAnyShell) {
    Scratch s;
    std::string script =
        s.write("rec", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n", true);
    int fd = ::open(s.file("out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ChildSpec spec;
    // Each argument holds something a shell would split, expand or run. Had one read the second,
    // the file "pwned" would exist afterwards.
    spec.argv = {script, "two words", "$(touch " + s.file("pwned") + ")", "a;b|c", "\"q'"};
    spec.environment = {"PATH=/usr/bin:/bin"};
    spec.stdout_fd = fd;
    ChildRun run = run_child(spec);
    ::close(fd);
    EXPECT_EQ(run.spawn_error, 0);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(*s.read("out"), "[two words]\n[$(touch " + s.file("pwned") + ")]\n[a;b|c]\n[\"q']\n");
    EXPECT_FALSE(std::filesystem::exists(s.file("pwned")));
}

// The limit falls at 1 s, the background writer would act at 2 s, and the check comes at about 3
// s. The file stays away only if the signal reached the whole process group and not just the
// script.
TEST(ChildProcess, TimeLimitEndsTheChildAndWhatItStarted) {
    Scratch s;
    std::string script = s.write(
        "slow", "#!/bin/sh\n(sleep 2; echo late > " + s.file("late") + ") &\nsleep 5\n", true);
    ChildSpec spec;
    spec.argv = {script};
    spec.environment = {"PATH=/usr/bin:/bin"};
    spec.timeout_seconds = 1;
    ChildRun run = run_child(spec);
    EXPECT_TRUE(run.timed_out);
    // Ended by a signal, not by an exit of its own after the 5 seconds.
    EXPECT_TRUE(WIFSIGNALED(run.status));
    ::sleep(2);  // past the moment a surviving child would have written
    EXPECT_FALSE(std::filesystem::exists(s.file("late")));
}

// Written inside a signal handler, hence this type, which the language allows there.
volatile sig_atomic_t g_test_got_term = 0;

// SIGTERM comes after 300 ms, before the background writer's 1 s and far before the script's own
// end at 30 s. run_child has to end the child's group and still let the handler that was there
// before it have the signal.
TEST(ChildProcess, SignalEndingTheReaderEndsTheChildsGroupFirst) {
    Scratch s;
    std::string script = s.write(
        "slow", "#!/bin/sh\n(sleep 1; echo late > " + s.file("late") + ") &\nsleep 30\n", true);
    struct sigaction mine {
    }, old{};
    mine.sa_handler = [](int) { g_test_got_term = 1; };
    sigemptyset(&mine.sa_mask);
    // In place before the thread starts: under the default action SIGTERM would end the test
    // program itself.
    sigaction(SIGTERM, &mine, &old);
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(::getpid(), SIGTERM);
    });
    ChildSpec spec;
    spec.argv = {script};
    spec.environment = {"PATH=/usr/bin:/bin"};
    // No time limit is set, so an early return can only come from the signal.
    ChildRun run = run_child(spec);
    // Joined before the old action is put back, so that the signal cannot be sent once this
    // handler is gone.
    later.join();
    sigaction(SIGTERM, &old, nullptr);
    EXPECT_TRUE(WIFSIGNALED(run.status)) << "the child was ended, not waited for";
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(g_test_got_term, 1) << "the signal reaches the reader's own handler afterwards";
    ::sleep(2);  // past the moment a surviving child would have written
    EXPECT_FALSE(std::filesystem::exists(s.file("late")));
}

// A program that cannot be executed comes back as an errno in spawn_error, apart from any exit
// status.
TEST(ChildProcess, MissingProgramIsReportedNotRun) {
    ChildSpec spec;
    spec.argv = {"/nonexistent/runner"};
    EXPECT_EQ(run_child(spec).spawn_error, ENOENT);
}

// A runner of our own that records what it was given, and what it finds
// in the directory it was given.
struct RecordingRunner {
    Scratch dir;
    std::string command;
    // The file name decides the kind of runner: any name but "dosbox" makes the script get drive,
    // directory, program and tail as $1 to $4.
    explicit RecordingRunner(const std::string& name = "recorder") {
        // The script leaves its records in its own directory, not in the one it was given, so they
        // outlast a private folder. The error of touch is dropped, since a read-only directory may
        // refuse the new file. The line of output and the status 3 let a test see that both come
        // back to the user.
        command = dir.write(name,
                            "#!/bin/sh\n"
                            "out=" +
                                dir.file("args") +
                                "\n"
                                "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$out\"\n"
                                "cat \"$2/$3\" > " +
                                dir.file("program") +
                                "\n"
                                "stat -c %a \"$2/\" \"$2/$3\" > " +
                                dir.file("access") +
                                "\n"
                                "touch \"$2/NEW.TXT\" 2>/dev/null\n"
                                "echo $HOME > " +
                                dir.file("home") +
                                "\n"
                                "echo runner says hello; exit 3\n",
                            true);
    }
};

// log_path stays empty, so the runner's messages go to a private file and are seen through
// closing_messages().
HostProgramRunner runner_for(const std::string& command, bool terminal = false, int timeout = 30) {
    DemoRunnerSettings settings;
    settings.command = command;
    settings.terminal = terminal;
    settings.timeout_seconds = timeout;
    return HostProgramRunner(settings);
}

// The three parameters reach the runner as one argument, " HELLO.DAT $(x) "q"", with the leading
// blank DOS gives a tail and with nothing expanded.
TEST(HostRunner, OtherRunnerGetsDriveDirectoryProgramAndTail) {
    RecordingRunner recorder;
    Rig rig({"HELLO.DAT", "$(x)", "\"q\""});
    rig.drive_c.write("PCFORTH.COM", "\xB4\x4C\xCD\x21");
    HostProgramRunner runner = runner_for(recorder.command);
    rig.machine->set_program_runner(&runner);

    pc::DosResult result = rig.exec("C:PCFORTH.COM");
    // The script ends with status 3, yet the call succeeds: for another runner a non-zero status
    // is told at the end and does not count as a failure to run.
    EXPECT_TRUE(result.ok);
    // The runner is given the resolved path, which differs from the scratch path where the
    // temporary directory is a symbolic link.
    std::string dir = std::filesystem::canonical(rig.drive_c.path()).string();
    EXPECT_EQ(*recorder.dir.read("args"),
              "[C:]\n[" + dir + "]\n[PCFORTH.COM]\n[ HELLO.DAT $(x) \"q\"]\n");
    EXPECT_EQ(*recorder.dir.read("program"), "\xB4\x4C\xCD\x21");
    EXPECT_TRUE(std::filesystem::exists(rig.drive_c.file("NEW.TXT")))
        << "a directory drive is given as itself";
    EXPECT_EQ(rig.console.beeps, 0);
    EXPECT_EQ(runner.last_prompt_message(), "");
    // Its exit status and its messages reach standard error at the end.
    EXPECT_NE(runner.closing_messages().find("status 3"), std::string::npos);
    EXPECT_NE(runner.closing_messages().find("runner says hello"), std::string::npos);
}

// A drive that exists only inside an image.
class ImageDrive final : public pc::Drive {
  public:
    // name11 is the name as a DOS directory has it: 8 and 3 characters padded with blanks and no
    // dot, so PCFORTH.COM becomes "PCFORTH COM". It must have all 11, because open() compares that
    // many bytes.
    std::string name11, data;
    bool open(const char name[11], pc::DriveFile& file) override {
        if (std::memcmp(name, name11.data(), 11) != 0) return false;
        file.id = 1;
        file.size = static_cast<uint32_t>(data.size());
        return true;
    }
    size_t read(const pc::DriveFile&, uint32_t offset, uint8_t* out, size_t count) override {
        // At or past the end nothing is read; this also keeps the subtraction below from wrapping.
        if (offset >= data.size()) return 0;
        size_t n = std::min(count, data.size() - offset);
        std::memcpy(out, data.data() + offset, n);
        return n;
    }
    void close(const pc::DriveFile&) override {}
    bool extract(const pc::DriveFile&, const std::string& host_path) override {
        std::ofstream out(host_path, std::ios::binary);
        out << data;
        return static_cast<bool>(out);
    }
    // Empty because no host directory holds the files, which leaves extract() as the way to get
    // the program to a runner.
    std::string host_directory() const override { return ""; }
    std::string describe() const override { return "image"; }
};

TEST(HostRunner, ProgramOfAnImageIsExtractedReadOnlyAndRemoved) {
    RecordingRunner recorder;
    auto image = std::make_unique<ImageDrive>();
    image->name11 = "PCFORTH COM";
    image->data = std::string("\xB4\x4C\xCD\x21", 4);
    Rig rig({"/T"}, std::move(image));
    HostProgramRunner runner = runner_for(recorder.command);
    rig.machine->set_program_runner(&runner);

    EXPECT_TRUE(rig.exec("C:PCFORTH.COM").ok);
    EXPECT_EQ(*recorder.dir.read("program"), "\xB4\x4C\xCD\x21");
    // 500 lets the owner list and enter the directory, 400 lets the owner read the program;
    // neither can be written to.
    EXPECT_EQ(*recorder.dir.read("access"), "500\n400\n") << "directory and program read-only";
    std::string args = *recorder.dir.read("args");
    // The record starts "[C:]", line break, "[": the break is at 4, so the directory starts at 6
    // and runs up to the next bracket.
    size_t start = args.find('\n') + 2, end = args.find(']', start);
    std::string given = args.substr(start, end - start);
    // rfind from position 0 tests for a prefix: the copy lies under the temporary directory.
    EXPECT_EQ(given.rfind(std::filesystem::temp_directory_path().string(), 0), 0u) << given;
    EXPECT_FALSE(std::filesystem::exists(given)) << "the private copy is removed";
}

// Each case stops before a program is started, for a reason of its own, and all must look the same
// to the user: one line inside the frame, one beep, one key awaited, and the same line again among
// the closing messages.
TEST(HostRunner, NothingToRunGivesOneLineOnThePromptLine) {
    Scratch bin;
    // Leaves the file "ran" if it is ever started; the check after the loop covers all the cases
    // that use it.
    std::string fake_dosbox =
        bin.write("dosbox", "#!/bin/sh\ntouch " + bin.file("ran") + "\n", true);
    struct Case {
        const char* what;
        std::string command;
        bool terminal;
        const char* display;
        std::string expected;
    } cases[] = {
        {"DOSBox missing", "/nonexistent/dosbox", false, "", "apt-get install dosbox"},
        {"a runner whose name starts with dosbox is another runner", "dosbox-not-installed", true,
         ":0", "No demo runner dosbox-not-installed: check --demo-runner=COMMAND"},
        {"named runner missing", "/nonexistent/myrunner", false, "",
         "No demo runner /nonexistent/myrunner: check --demo-runner=COMMAND"},
        {"no display in the terminal", fake_dosbox, true, "",
         "A graphical display is needed to run DEMOs in DOSBox (set DISPLAY)"},
        {"a DISPLAY that names no X server", fake_dosbox, true, ":59",
         "No X server answers at DISPLAY=:59; DOSBox needs a graphical display"},
        {"a runner that is not executable", bin.write("plain", "#!/bin/sh\n"), false, "",
         "The demo runner " + bin.file("plain") + " is not executable"},
    };
    for (const auto& c : cases) {
        // Set for each case, as the plan is made from the environment at the time of the run; an
        // empty value counts as unset.
        EnvVar display("DISPLAY", c.display);
        EnvVar driver("SDL_VIDEODRIVER", "");
        Rig rig;
        rig.drive_c.write("ESC.EXE", "MZ");
        // The key that ends the wait on the prompt line.
        rig.console.keys = {{0x0D, 0x1C}};
        HostProgramRunner runner = runner_for(c.command, c.terminal);
        rig.machine->set_program_runner(&runner);
        // In text memory a row takes 160 bytes, a character and its attribute for each of 80
        // columns, so row 23 starts at offset 3680. The marks in columns 0 and 79 stand for the
        // frame, and column 1 holds the attribute the message has to take over.
        uint8_t* row23 = rig.machine->memory() + pc::linear(0xB800, 23 * 160);
        row23[0] = 'X';
        row23[79 * 2] = 'Y';
        row23[1 * 2 + 1] = 0x4E;  // the prompt line's attribute

        pc::DosResult result = rig.exec("C:ESC.EXE");
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.error, DEMO_RUNNER_UNAVAILABLE) << c.what;
        EXPECT_NE(rig.row(23).find(c.expected), std::string::npos) << c.what << ": " << rig.row(23);
        EXPECT_EQ(rig.row(23).front(), 'X') << "the frame is left alone";
        EXPECT_EQ(rig.row(23).back(), 'Y') << "the frame is left alone";
        // Column 40 was not given this attribute by the test, so it shows that the message brought
        // it along.
        EXPECT_EQ(row23[40 * 2 + 1], 0x4E) << "in the prompt line's attribute";
        EXPECT_EQ(rig.console.beeps, 1) << c.what;
        // The one key in the queue has been taken.
        EXPECT_EQ(rig.console.next, 1u) << c.what << ": waits for a key";
        // The refusal comes before the console would be handed over, so the message appears on the
        // screen as it stands.
        EXPECT_EQ(rig.console.suspends, 0) << c.what;
        EXPECT_NE(runner.closing_messages().find(c.expected), std::string::npos) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(bin.file("ran")));
}

// DOSBox's shell would take a>b as output sent to a file, so tail_problem has to stop the run
// although the command itself exists and is executable.
TEST(HostRunner, TailDosBoxWouldMisreadIsRefusedBeforeStarting) {
    Scratch bin;
    std::string fake_dosbox =
        bin.write("dosbox", "#!/bin/sh\ntouch " + bin.file("ran") + "\n", true);
    Rig rig({"a>b"});
    rig.drive_c.write("ESC.EXE", "MZ");
    rig.console.keys = {{0x0D, 0x1C}};
    HostProgramRunner runner = runner_for(fake_dosbox);
    rig.machine->set_program_runner(&runner);
    EXPECT_EQ(rig.exec("C:ESC.EXE").error, DEMO_RUNNER_UNAVAILABLE);
    EXPECT_NE(rig.row(23).find("command tail"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(bin.file("ran")));
}

// No screen controls are set here, so the runner suspends the console for the run; each suspend
// needs its resume, or the reader would stay without its terminal.
TEST(HostRunner, TerminalIsHandedOverForTheRunAndTakenBack) {
    RecordingRunner recorder;
    EnvVar display("DISPLAY", ":0");
    Rig rig;
    rig.drive_c.write("ESC.EXE", "MZ");
    HostProgramRunner runner = runner_for(recorder.command, true);
    rig.machine->set_program_runner(&runner);
    EXPECT_TRUE(rig.exec("C:ESC.EXE").ok);
    EXPECT_EQ(rig.console.suspends, 1);
    EXPECT_EQ(rig.console.resumes, 1);
    EXPECT_EQ(runner.runs(), 1);
}

// A run cut off at the limit still counts as a run: the call succeeds, nothing goes on the prompt
// line as an error, and the closing messages say that it was stopped.
TEST(HostRunner, UnwatchedRunIsStoppedAtTheTimeLimit) {
    Scratch bin;
    std::string slow =
        bin.write("slow", "#!/bin/sh\nsleep 20\ntouch " + bin.file("late") + "\n", true);
    Rig rig;
    rig.drive_c.write("ESC.EXE", "MZ");
    HostProgramRunner runner = runner_for(slow, false, 1);
    rig.machine->set_program_runner(&runner);
    EXPECT_TRUE(rig.exec("C:ESC.EXE").ok) << "the demo ran; it was ended";
    EXPECT_FALSE(std::filesystem::exists(bin.file("late")));
    EXPECT_NE(runner.closing_messages().find("stopped after 1 s"), std::string::npos)
        << runner.closing_messages();
}

using testing::FakeXServer;

TEST(XDisplay, AnswersOnlyWhereSomethingListens) {
    // The number comes from the process id, so that test programs running side by side seldom
    // meet: 12345 gives display 4345. The other fake server in these tests uses the range from
    // 5000.
    FakeXServer x(4000 + ::getpid() % 1000);
    ASSERT_TRUE(x.listening);
    EXPECT_TRUE(x_server_answers(x.display()));
    EXPECT_TRUE(x_server_answers("unix" + x.display()));
    // The first two are well formed but nothing listens there; the others name no display number
    // and must fail too.
    for (const char* none : {":59", "127.0.0.1:59", "", "nonsense", ":x", "host:"})
        EXPECT_FALSE(x_server_answers(none, 200)) << none;
}

// A wrapper whose name only begins with "dosbox" must not get DOSBox's own -conf and -c arguments,
// which it would have to know how to read.
TEST(HostRunner, RunnerNamedOtherThanDosboxGetsTheDocumentedArguments) {
    RecordingRunner wrapper("dosbox-wrapper.sh");
    Rig rig({"/T"});
    rig.drive_c.write("ESC.EXE", "MZ");
    HostProgramRunner runner = runner_for(wrapper.command);
    rig.machine->set_program_runner(&runner);
    EXPECT_TRUE(rig.exec("C:ESC.EXE").ok);
    const std::string dir = std::filesystem::canonical(rig.drive_c.path()).string();
    EXPECT_EQ(*wrapper.dir.read("args"), "[C:]\n[" + dir + "]\n[ESC.EXE]\n[ /T]\n");
}

// Looks for the runner's private folder by the start of its name, as the rest differs from run to
// run.
bool demo_folder_in(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("reader-demo-", 0) == 0) return true;
    return false;
}

// The wait for a key can last as long as the user likes, and the reader may be ended during it, so
// the private folder has to be removed before the message is shown and not after.
TEST(HostRunner, FolderIsGoneBeforeTheErrorWaitsOnThePromptLine) {
    Scratch bin, tmp;
    // A temporary directory of the test's own, so that folders of other runs cannot be taken for
    // this one's.
    EnvVar tmpdir("TMPDIR", tmp.path());
    EnvVar display("DISPLAY", "");
    EnvVar driver("SDL_VIDEODRIVER", "");
    // Ends with status 0, so what marks the failure is the text "Exit to error:" among its
    // messages; what follows it becomes the reason on the prompt line.
    const std::string dosbox =
        bin.write("dosbox", "#!/bin/sh\necho 'Exit to error: no such hardware' >&2\n", true);
    Rig rig;
    rig.drive_c.write("ESC.EXE", "MZ");
    rig.console.keys = {{0x0D, 0x1C}};
    // Starts as true so that the test also fails if the wait never comes and on_wait is not
    // called.
    bool folder_while_waiting = true;
    rig.console.on_wait = [&] { folder_while_waiting = demo_folder_in(tmp.path()); };
    HostProgramRunner runner = runner_for(dosbox);
    rig.machine->set_program_runner(&runner);
    EXPECT_EQ(rig.exec("C:ESC.EXE").error, DEMO_RUNNER_UNAVAILABLE);
    EXPECT_NE(rig.row(23).find("DOSBox could not run ESC.EXE: no such hardware"), std::string::npos)
        << rig.row(23);
    EXPECT_EQ(rig.console.waits, 1);
    EXPECT_FALSE(folder_while_waiting);
}

// The child writes 2,000,000 bytes against a limit of 262,144. The runner has to go on reading
// past the limit, or the child would block on a full pipe and not come to its end.
TEST(HostRunner, RunnersLogIsBoundedAndSaysWhatWasLeftOut) {
    Scratch bin, logs;
    const std::string chatty = bin.write(
        "chatty", "#!/bin/sh\nhead -c 2000000 /dev/zero | tr '\\0' x >&2\necho done\n", true);
    Rig rig;
    rig.drive_c.write("ESC.EXE", "MZ");
    DemoRunnerSettings settings;
    settings.command = chatty;
    settings.log_path = logs.file("runner.log");
    HostProgramRunner runner(settings);
    rig.machine->set_program_runner(&runner);
    EXPECT_TRUE(rig.exec("C:ESC.EXE").ok);
    const std::string log = *logs.read("runner.log");
    // 300 KiB is the limit of 256 KiB with ample room for the heading and the note.
    EXPECT_LT(log.size(), 300u * 1024);
    EXPECT_NE(log.find("further bytes of messages left out"), std::string::npos);
    EXPECT_EQ(log.rfind("== ESC.EXE run by " + chatty + "\n", 0), 0u) << log.substr(0, 80);
    EXPECT_EQ(runner.log_error(), "");
}

// The log a run of any runner writes: appended after what was there, at
// most the limit of messages a run, then a note; a full disk is kept to be
// told.
TEST(RunLog, EachRunIsBoundedAndAFailedWriteIsKept) {
    Scratch logs;
    const std::string path = logs.write("demo.log", "before\n");
    RunLogFile log(path);
    // 1000 bytes over the limit, the number the note has to give. The second run gets its full
    // limit again, because write_run makes a new BoundedLog.
    log.write_run("== A.EXE run by builtin\n", std::string(RUN_LOG_LIMIT + 1000, 'x'));
    log.write_run("== B.EXE run by builtin\n", "demo runner: short\n");
    EXPECT_EQ(log.error(), 0);
    EXPECT_EQ(*logs.read("demo.log"), "before\n== A.EXE run by builtin\n" +
                                          std::string(RUN_LOG_LIMIT, 'x') +
                                          "[1000 further bytes of messages left out]\n"
                                          "== B.EXE run by builtin\n"
                                          "demo runner: short\n");

    // On Linux every write to /dev/full fails with ENOSPC, so the heading already meets the error,
    // and it is still there after the later steps.
    RunLogFile full("/dev/full");
    full.write_run("== A.EXE run by builtin\n", "demo runner: short\n");
    EXPECT_EQ(full.error(), ENOSPC);
    // Opening creates a missing file but not a missing directory; write_run then returns before
    // any message is written.
    RunLogFile missing(logs.file("gone/demo.log"));
    missing.write_run("== A.EXE run by builtin\n", "");
    EXPECT_EQ(missing.error(), ENOENT);
}

// Puts every call into one list, so that a test can check the order as well as the texts.
class RecordingControls final : public ScreenControls {
  public:
    std::vector<std::string> calls;
    void set_title(const std::string& title) override { calls.push_back("title " + title); }
    void hold(const std::string& line) override { calls.push_back("hold " + line); }
    void release() override { calls.push_back("release"); }
};

// The fake server makes DISPLAY answer, so the plan is a window and the script is started. With
// controls set, the reader keeps its terminal and shows one line until the child ends.
TEST(HostRunner, DosBoxInItsOwnWindowHoldsTheScreenWithOneLine) {
    FakeXServer x(5000 + ::getpid() % 1000);
    ASSERT_TRUE(x.listening);
    EnvVar display("DISPLAY", x.display());
    EnvVar driver("SDL_VIDEODRIVER", "");
    Scratch bin;
    const std::string dosbox = bin.write("dosbox", "#!/bin/sh\nexit 0\n", true);
    Rig rig;
    rig.drive_c.write("ESC.EXE", "MZ");
    HostProgramRunner runner = runner_for(dosbox, true);
    RecordingControls controls;
    runner.set_screen_controls(&controls);
    rig.machine->set_program_runner(&runner);
    EXPECT_TRUE(rig.exec("C:ESC.EXE").ok);
    // Comparing the whole list also shows that nothing else was called and that the release came
    // after the hold.
    EXPECT_EQ(controls.calls,
              (std::vector<std::string>{
                  "hold ESC.EXE is running in DOSBox; close its window to come back", "release"}));
    EXPECT_EQ(rig.console.suspends, 0);
}

}  // namespace
}  // namespace host
