// The program binary run headless.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "showcase_rig.h"

namespace showcase_test {
namespace {

using namespace showcase_reader;

// The reader's standard output for the options, run headless on the sample disk.
std::string run_reader(const std::string& options) {
    const std::string command =
        std::string(READER_BINARY) + " --headless --drive=C:" + SHOWCASE_DISK + " " + options;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    EXPECT_TRUE(pipe);
    std::string out;
    std::array<char, 4096> buffer;
    for (size_t n; pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), n);
    return out;
}

// Standard output of the reader run with exactly these arguments.
std::string output_of(const std::string& arguments) {
    const std::string command = std::string(READER_BINARY) + " " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buffer;
    for (size_t n; pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), n);
    return out;
}

TEST(ShowcaseReaderBinary, ADiskAsTheOnlyArgumentIsDriveC) {
    const std::string walk = " --headless --keys=\"F1 F1 F1 F1 F5 F1\" --dump-text=-";
    const std::string positional = output_of(std::string(SHOWCASE_DISK) + walk);
    EXPECT_EQ(positional, output_of("--drive=C:" + std::string(SHOWCASE_DISK) + walk));
    EXPECT_NE(positional.find(prompt_text(PROMPT_RUN_DEMO)), std::string::npos) << positional;
}

TEST(ShowcaseReaderBinary, HeadlessRunShowsTheFirstDemosPage) {
    const std::string out = run_reader("--keys=\"F1 F1 F1 F1 F5 F1\" --dump-text=/dev/stdout");
    EXPECT_NE(out.find(prompt_text(PROMPT_RUN_DEMO)), std::string::npos) << out;
}

TEST(ShowcaseReaderBinary, DemoRunsOnTheBuiltInRunnerByDefault) {
    // The keys run out while ES/C waits for one: its screen is the dump,
    // its calls are in the log marked as the child's.
    const std::string out = run_reader(
        "--keys=\"F1 F1 F1 F1 F5 F1 F1\" --dump-text=/dev/stdout --trace=/dev/stdout -- X.DAT");
    EXPECT_NE(out.find("ES/C 1.0 DEMONSTRATION"), std::string::npos) << out;
    EXPECT_NE(out.find("Command tail: [ X.DAT]"), std::string::npos) << out;
    EXPECT_NE(out.find("\nchild int10 00 mode=03\n"), std::string::npos) << out;
    // The stand-in for tests stays available by name.
    const std::string simulated = run_reader(
        "--demo-runner=simulated --keys=\"F1 F1 F1 F1 F5 F1 F1\" --dump-text=/dev/stdout");
    EXPECT_EQ(simulated.find("ES/C 1.0 DEMONSTRATION"), std::string::npos);
    EXPECT_NE(simulated.find(prompt_text(PROMPT_RUN_DEMO)), std::string::npos) << simulated;
}

}  // namespace
}  // namespace showcase_test
