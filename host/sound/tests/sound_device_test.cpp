#include "host/sound/sound_device.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace host {
namespace {

// Whether a library whose file name starts with `name` is mapped into this
// process.
bool mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/" + name) != std::string::npos) return true;
    return false;
}

// The device loads SDL2 at the first sound, not when it is made: a run that
// plays nothing never maps the library and the sound stack it brings.
TEST(SoundDevice, LoadsTheLibraryAtTheFirstSoundOnly) {
    ASSERT_FALSE(mapped("libSDL2")) << "something else in this test loaded SDL2";
    // SDL's own silent driver: no device of the machine is opened.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::unique_ptr<pc::SoundOutput> device = open_sound_device();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(mapped("libSDL2")) << "made without a sound, the device loaded SDL2";
    const std::vector<int16_t> samples(441, 1000);
    device->play(samples.data(), samples.size());
    if (!mapped("libSDL2")) {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        ASSERT_EQ(library, nullptr) << "SDL2 is there, but the first sound did not load it";
        const char* ci = std::getenv("CI");
        if (ci && std::strcmp(ci, "true") == 0)
            FAIL() << "SDL2 is not installed (Debian's libsdl2-2.0-0): the test needs it";
        GTEST_SKIP() << "SDL2 is not installed (Debian's libsdl2-2.0-0)";
    }
    // More sound, and the end of the device, go through the loaded library.
    device->play(samples.data(), samples.size());
    device.reset();
}

}  // namespace
}  // namespace host
