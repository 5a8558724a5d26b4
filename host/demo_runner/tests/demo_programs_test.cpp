// The sample disk's demo programs as the build makes them, run in DOSBox
// without a display; and the showcase reader running one of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/demo_runner/demo_runner.h"
#include "host/demo_runner/tests/runner_rig.h"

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

}  // namespace
}  // namespace host
