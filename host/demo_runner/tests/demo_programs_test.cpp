// The sample disk's demo programs as the build makes them, run in DOSBox
// without a display; and the showcase reader running one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "host/demo_runner/demo_runner.h"
#include "host/demo_runner/tests/runner_rig.h"

extern char** environ;

namespace host {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::Rig;
using testing::Scratch;

const std::string DISK = SHOWCASE_DISK_DIR;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t get16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1]))
                                             << 8;
}

struct Demo {
    const char* name;
    uint32_t needed_kib;  // the launcher's figure
};
const Demo DEMOS[] = {{"ESC.EXE", 43}, {"PCFORTH.COM", 96}, {"SPLINE.EXE", 75}};

TEST(DemoPrograms, HeadersStateTheMemoryTheLauncherExpects) {
    for (const Demo& d : DEMOS) {
        std::string b = read_file(DISK + "/" + d.name);
        ASSERT_GT(b.size(), 32u) << d.name;
        if (std::string(d.name).ends_with(".EXE")) {
            ASSERT_EQ(b.substr(0, 2), "MZ") << d.name;
            uint32_t pages = get16(b, 4), last = get16(b, 2);
            uint32_t image = pages * 512 - (last ? 512 - last : 0);
            EXPECT_EQ(image, b.size()) << d.name << ": the header describes the whole file";
            uint32_t load = image - get16(b, 8) * 16;
            uint32_t paragraphs = 0x10 + (load + 15) / 16 + get16(b, 10);
            EXPECT_EQ(paragraphs, d.needed_kib * 64) << d.name;
            EXPECT_EQ(get16(b, 6), 0u) << d.name << ": no relocations";
            uint32_t sp = get16(b, 16);
            EXPECT_GT(sp, load) << d.name << ": the stack lies above the image";
            EXPECT_LE(sp, (paragraphs - 0x10) * 16) << d.name << ": inside the memory it asks for";
        } else {
            EXPECT_NE(b.substr(0, 2), "MZ") << d.name;
            EXPECT_LT(b.size(), 0xFF00u) << d.name << ": a .COM fits its segment";
        }
    }
}

TEST(DemoPrograms, DiskHasTheTextFilesBesideThePrograms) {
    for (const char* name : {"DEMO1.AD", "DEMO2.AD", "DEMO3.AD", "ADS.TXT"})
        EXPECT_TRUE(fs::exists(DISK + "/" + name)) << name;
}

bool have_dosbox() {
    return command_available("dosbox");
}

// A copy of the built disk, so that what a demo writes stays out of the build.
void copy_disk(const Scratch& to) {
    for (const auto& entry : fs::directory_iterator(DISK))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), to.file(entry.path().filename().string()));
}

HostProgramRunner dosbox_runner() {
    DemoRunnerSettings settings;
    settings.command = "dosbox";
    settings.timeout_seconds = 60;
    return HostProgramRunner(settings);
}

TEST(DemoProgramsInDosBox, EachShowsItsTailAndEndsWritingIt) {
    if (!have_dosbox()) GTEST_SKIP() << "DOSBox is not installed (apt-get install dosbox)";
    EnvVar video("SDL_VIDEODRIVER", "dummy"), audio("SDL_AUDIODRIVER", "dummy");
    for (const Demo& d : DEMOS) {
        Rig rig({"hello.dat", "TWO.X", "/T"});
        copy_disk(rig.drive_c);
        HostProgramRunner runner = dosbox_runner();
        rig.machine->set_program_runner(&runner);
        pc::DosResult result = rig.exec(std::string("C:") + d.name);
        EXPECT_TRUE(result.ok) << d.name << ": " << runner.last_prompt_message();
        EXPECT_EQ(rig.drive_c.read("DEMOTAIL.TXT").value_or("(none)"),
                  std::string(d.name) + "\r\n hello.dat TWO.X /T\r\nHELLO   DAT\r\nTWO     X  \r\n")
            << d.name << "\n"
            << runner.closing_messages();
        EXPECT_EQ(runner.closing_messages(), "") << d.name;
    }
}

TEST(DemoProgramsInDosBox, WithoutATailTheDemoWaitsThenEndsByItself) {
    if (!have_dosbox()) GTEST_SKIP() << "DOSBox is not installed (apt-get install dosbox)";
    EnvVar video("SDL_VIDEODRIVER", "dummy"), audio("SDL_AUDIODRIVER", "dummy");
    Rig rig;
    copy_disk(rig.drive_c);
    HostProgramRunner runner = dosbox_runner();
    rig.machine->set_program_runner(&runner);
    EXPECT_TRUE(rig.exec("C:ESC.EXE").ok);
    EXPECT_EQ(runner.closing_messages(), "") << "ended before the time limit";
    EXPECT_FALSE(rig.drive_c.read("DEMOTAIL.TXT")) << "no /T, no file";
}

// An X server of its own (Xvfb) for as long as it lives; `display` is
// empty when none started. The server picks a free display itself and
// writes its number (-displayfd), so that servers started at once by tests
// side by side never take the same one.
struct Xvfb {
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        // The number ends with a line break; a server that fails closes the
        // pipe without one.
        while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~Xvfb() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// DOSBox with a display plays its sound; without XDG_RUNTIME_DIR the sound
// server's client then makes a "pulse-XXXXXXXX" folder in the temporary
// directory unless it is given a runtime folder: nothing of the run may
// stay there.
TEST(DemoProgramsInDosBox, NothingIsLeftInTheTemporaryDirectory) {
    if (!have_dosbox()) GTEST_SKIP() << "DOSBox is not installed (apt-get install dosbox)";
    if (!command_available("Xvfb")) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "Xvfb is missing (apt-get install xvfb)";
        GTEST_SKIP() << "Xvfb is missing (apt-get install xvfb)";
    }
    // With other X servers starting and ending beside it (the window's tests
    // run at the same time), DOSBox now and then finds no display at the
    // one a fresh Xvfb has just named: that run says so, and the test tries
    // again with another server.
    for (int attempt = 1;; ++attempt) {
        Rig rig({"/T"});
        copy_disk(rig.drive_c);
        Xvfb x;
        ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
        Scratch tmp;
        EnvVar display("DISPLAY", x.display), video("SDL_VIDEODRIVER", ""),
            audio("SDL_AUDIODRIVER", "");
        EnvVar tmpdir("TMPDIR", tmp.path()), runtime("XDG_RUNTIME_DIR", "");
        HostProgramRunner runner = dosbox_runner();
        rig.machine->set_program_runner(&runner);
        // A key for the prompt line, should DOSBox fail to run the demo.
        rig.console.keys = {{0x0D, 0x1C}};
        const bool ok = rig.exec("C:ESC.EXE").ok;
        const std::string why = runner.last_prompt_message();
        if (!ok && attempt < 3 && why.find("X11 display") != std::string::npos) continue;
        EXPECT_TRUE(ok) << why;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(tmp.path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{});
        break;
    }
}

TEST(DemoProgramsInDosBox, DosBoxFailingToStartIsToldOnThePromptLine) {
    if (!have_dosbox()) GTEST_SKIP() << "DOSBox is not installed (apt-get install dosbox)";
    EnvVar video("SDL_VIDEODRIVER", "no-such-driver"), audio("SDL_AUDIODRIVER", "dummy");
    Rig rig({"/T"});
    copy_disk(rig.drive_c);
    rig.console.keys = {{0x0D, 0x1C}};
    HostProgramRunner runner = dosbox_runner();
    rig.machine->set_program_runner(&runner);
    pc::DosResult result = rig.exec("C:ESC.EXE");
    EXPECT_EQ(result.error, DEMO_RUNNER_UNAVAILABLE);
    EXPECT_NE(rig.row(23).find("DOSBox could not run ESC.EXE"), std::string::npos) << rig.row(23);
    EXPECT_EQ(rig.console.beeps, 1);
}

// The showcase reader, headless, over a scratch copy of the sample disk.
class ShowcaseReaderRun {
  public:
    Scratch disk, out;
    ShowcaseReaderRun() { copy_disk(disk); }

    // Runs the reader with the keys, dumps the final screen; false when it
    // could not be run or failed.
    bool run(const std::string& keys, const std::vector<std::string>& extra, std::string& screen,
             std::string& errors) {
#ifdef SHOWCASE_READER
        const std::string dump = out.file("screen.bin");
        std::vector<std::string> argv = {SHOWCASE_READER, "--headless", "--drive=C:" + disk.path(),
                                         "--keys=" + keys, "--dump=" + dump};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"--", "HELLO.DAT", "/T"});
        int err = ::open(out.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ChildSpec spec;
        spec.argv = argv;
        for (char** e = environ; *e; ++e) spec.environment.emplace_back(*e);
        spec.environment.emplace_back("SDL_VIDEODRIVER=dummy");
        spec.environment.emplace_back("SDL_AUDIODRIVER=dummy");
        spec.stderr_fd = err;
        spec.timeout_seconds = 120;
        ChildRun child = run_child(spec);
        ::close(err);
        errors = out.read("stderr").value_or("");
        screen = out.read("screen.bin").value_or("");
        return child.spawn_error == 0 && !child.timed_out && WIFEXITED(child.status) &&
               WEXITSTATUS(child.status) == 0 && screen.size() == 4000;
#else
        (void)keys, (void)extra, (void)screen, (void)errors;
        return false;
#endif
    }
};

std::string row_text(const std::string& screen, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += screen[static_cast<size_t>(row * 160 + c * 2)];
    return s;
}

// The keys from the title panel through the front matter and the main
// menu's DEMOS entry to the ES/C advertisement.
const std::string TO_ESC_PANEL = "F1 F1 F1 F1 F5 F1";

TEST(ShowcaseReaderWithDosBox, DemoRunsWithTheReadersTailAndThePageIsRebuilt) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#endif
    if (!have_dosbox()) GTEST_SKIP() << "DOSBox is not installed (apt-get install dosbox)";
    ShowcaseReaderRun reader;
    std::string before, after, errors;
    ASSERT_TRUE(reader.run(TO_ESC_PANEL, {}, before, errors)) << errors;
    ASSERT_NE(row_text(before, 23).find("Press F1 to run DEMO"), std::string::npos)
        << "the keys lead to the ES/C panel: " << row_text(before, 23);
    EXPECT_FALSE(reader.disk.read("DEMOTAIL.TXT")) << "the simulated run writes nothing";

    ASSERT_TRUE(reader.run(TO_ESC_PANEL + " F1", {"--demo-runner=dosbox"}, after, errors))
        << errors;
    std::string tail = reader.disk.read("DEMOTAIL.TXT").value_or("(the demo did not run)");
    EXPECT_EQ(tail.substr(0, 37), "ESC.EXE\r\n HELLO.DAT /T\r\nHELLO   DAT\r\n")
        << "name, the reader's tail and its first FCB";
    EXPECT_EQ(errors, "");
    // The advertisement page, the prompt box and the prompt, as before the run.
    EXPECT_EQ(after.substr(0, 24 * 160), before.substr(0, 24 * 160));
    EXPECT_NE(row_text(after, 23).find("Press F1 to run DEMO"), std::string::npos);
}

TEST(ShowcaseReaderWithDosBox, MissingRunnerIsToldOnThePromptLineThenThePageReturns) {
#ifndef SHOWCASE_READER
    GTEST_SKIP() << "showcase_reader is not built yet";
#endif
    ShowcaseReaderRun reader;
    std::string before, told, after, errors;
    ASSERT_TRUE(reader.run(TO_ESC_PANEL, {}, before, errors)) << errors;
    const std::vector<std::string> missing = {"--demo-runner=/nonexistent/dosbox"};
    ASSERT_TRUE(reader.run(TO_ESC_PANEL + " F1", missing, told, errors)) << errors;
    EXPECT_NE(row_text(told, 23).find("DOSBox is not installed: apt-get install dosbox"),
              std::string::npos)
        << row_text(told, 23);
    EXPECT_NE(errors.find("DOSBox is not installed"), std::string::npos) << errors;

    ASSERT_TRUE(reader.run(TO_ESC_PANEL + " F1 Enter", missing, after, errors)) << errors;
    EXPECT_EQ(after.substr(0, 24 * 160), before.substr(0, 24 * 160));
}

}  // namespace
}  // namespace host
