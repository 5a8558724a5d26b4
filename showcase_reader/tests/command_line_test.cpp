// The program binary run headless.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "showcase_rig.h"

namespace showcase_test {
namespace {

using namespace showcase_reader;

TEST(ShowcaseReaderBinary, HeadlessRunShowsTheFirstDemosPage) {
    const std::string command = std::string(READER_BINARY) +
                                " --headless --drive=C:" + SHOWCASE_DISK +
                                " --keys=\"F1 F1 F1 F1 F5 F1\" --dump-text=/dev/stdout";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0;)
        out.append(buffer.data(), n);
    EXPECT_NE(out.find(prompt_text(PROMPT_RUN_DEMO)), std::string::npos) << out;
}

}  // namespace
}  // namespace showcase_test
