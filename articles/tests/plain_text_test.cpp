// The plain text converter against the loader: one table of files, the
// same text from both; and no capacity for the converter.
#include "articles/plain_text.h"

#include <gtest/gtest.h>

#include "articles/loader.h"
#include "articles/testing/test_profiles.h"
#include "console/console.h"
#include "conversion_cases.h"
#include "machine/testing/rig.h"
#include "panels/content_tables.h"

namespace reader {
namespace {

using testing::conversion_cases;

std::string trimmed(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// The text of the loader's image: its complete lines, then the line the
// text ended in when it holds more than blanks.
std::string loader_text(const std::string& file, LoadStatus& status,
                        const ProgramProfile& profile = testing::line_profile()) {
    pc::testing::Rig rig;
    rig.drive_c.write("ARTICLE.TXT", file);
    ProgramState s;
    init_program_state(s, rig.machine(), profile);
    detect_adapter(s);
    reset_loader(s);
    const NameRecord record = name_record("ARTICLE TXT");
    rig.run([&](pc::Platform&) { load_with_fallback(s, record); });
    status = s.load_status;
    std::string text;
    // Line n from 0; positions past the image are blanks.
    auto line = [&](int n) {
        const int start = n * 80, end = std::min<int>(s.write_pos, start + 80);
        return trimmed(start >= end
                           ? ""
                           : std::string(reinterpret_cast<const char*>(s.text_buffer) + start,
                                         static_cast<size_t>(end - start)));
    };
    for (int n = 0; n < s.total_lines; ++n) text += line(n) + "\n";
    if (!line(s.total_lines).empty()) text += line(s.total_lines) + "\n";
    return text;
}

std::string plain_text(const std::string& file, size_t chunk) {
    std::string text;
    PlainText converter([&](const uint8_t* line, size_t length, bool complete) {
        const std::string l = trimmed(std::string(reinterpret_cast<const char*>(line), length));
        if (complete || !l.empty()) text += l + "\n";
    });
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    for (size_t at = 0; at < file.size(); at += chunk)
        if (!converter.feed(bytes + at, std::min(chunk, file.size() - at))) break;
    converter.finish();
    return text;
}

TEST(PlainText, GivesTheLoadersText) {
    for (const auto& c : conversion_cases()) {
        SCOPED_TRACE(c.what);
        // Both end fills leave the text as it is.
        for (const ProgramProfile* profile : {&testing::line_profile(), &testing::page_profile()}) {
            LoadStatus status;
            EXPECT_EQ(loader_text(c.file, status, *profile), c.text);
            EXPECT_EQ(status, LOAD_OK);
        }
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{80}, size_t{4096}})
            EXPECT_EQ(plain_text(c.file, chunk), c.text) << "fed " << chunk << " bytes at a time";
    }
}

TEST(PlainText, HasNoCapacity) {
    // Far beyond the loader's 64 KiB: tabs and line ends around every
    // refill of the converter's buffer.
    std::string file, text;
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        file += n + "\t" + std::string(static_cast<size_t>(i % 90), 'z') + "\r\n";
        std::string line =
            n + std::string(8 - n.size(), ' ') + std::string(static_cast<size_t>(i % 90), 'z');
        while (line.size() >= 80) {
            text += line.substr(0, 80) + "\n";
            line = line.substr(80);
        }
        // A line of exactly 80 is followed by the blank line its LF makes.
        text += trimmed(line) + "\n";
    }
    file += "\x1a";
    LoadStatus status;
    loader_text(file, status);
    EXPECT_EQ(status, LOAD_TOO_LARGE);
    EXPECT_EQ(plain_text(file, 65536), text);
}

}  // namespace
}  // namespace reader
