// What a pixel test needs from the system (the console font, a display
// server): a test without it is skipped with the reason, and fails in CI.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/pixels/pixel_renderer.h"

namespace host::pixels::testing {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "false";
}

#define READERS_NEED(condition, reason)                               \
    do {                                                              \
        if (!(condition)) {                                           \
            if (::host::pixels::testing::in_ci()) FAIL() << (reason); \
            GTEST_SKIP() << (reason);                                 \
        }                                                             \
    } while (false)

// The installed 8x16 font; the test stops (skipped, or failed in CI) when
// the console-data package is not there.
#define READERS_LOAD_SYSTEM_FONT(font)                                               \
    do {                                                                             \
        const std::string path_ = ::host::pixels::default_font_path();               \
        READERS_NEED(!path_.empty(), "no default8x16.psf.gz: install console-data"); \
        std::string error_;                                                          \
        ASSERT_TRUE(::host::pixels::load_psf_font(path_, font, error_)) << error_;   \
    } while (false)

}  // namespace host::pixels::testing
