/*
 * Checks which sample-disk directory is picked from an executable's path, a disk name and a
 * configured fallback, using a scratch tree laid out like an installed prefix.
 */
#include "host/app/sample_disk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "machine/testing/scratch_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The disk beside the program's prefix, else the configured prefix's.
TEST(SampleDisk, IsUnderThePrefixTheProgramRunsFrom) {
    pc::testing::ScratchDir dir;
    fs::create_directories(dir.file("usr/bin"));
    // Only the article disk is created, so the same usr prefix gives both outcomes: article is
    // found there and showcase falls back. No executable file is made, as the cases pass its path
    // only as a string.
    fs::create_directories(dir.file("usr/share/disk_magazine_readers/disks/article"));
    const std::string configured = "/opt/readers/share/disk_magazine_readers/disks";
    struct Case {
        std::string executable, disk, expected;
    } cases[] = {
        {dir.file("usr/bin/article_reader"), "article",
         dir.file("usr/share/disk_magazine_readers/disks/article")},
        // Not installed beside this program: the configured prefix's.
        {dir.file("usr/bin/showcase_reader"), "showcase", configured + "/showcase"},
        {dir.file("build/article_reader/article_reader"), "article", configured + "/article"},
        {"article_reader", "article", configured + "/article"},
        {"", "article", configured + "/article"},
        {"/article_reader", "article", configured + "/article"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installed_sample_disk(c.executable, c.disk, configured), c.expected)
            << c.executable;
}

}  // namespace
}  // namespace host
