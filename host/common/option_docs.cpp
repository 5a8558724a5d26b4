// The texts the build makes from the option table: the man pages' and the
// bash completion's, filled into their templates, and the README's table.
//   reader_option_docs readme                       the README's table, on standard output
//   reader_option_docs man article|showcase IN OUT  IN's @OPTIONS@ filled in
//   reader_option_docs completion IN OUT            IN's @ARTICLE_OPTIONS@,
//                                                   @SHOWCASE_OPTIONS@, @VALUE_CASES@
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "host/common/option_table.h"

namespace {

int fail(const std::string& why) {
    std::cerr << "reader_option_docs: " << why << "\n";
    return 1;
}

void replace(std::string& text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

int fill(const std::string& in, const std::string& out,
         std::initializer_list<std::pair<std::string, std::string>> values) {
    std::ifstream source(in);
    if (!source) return fail(in + ": cannot be read");
    std::stringstream text;
    text << source.rdbuf();
    std::string filled = text.str();
    for (const auto& [key, value] : values) {
        if (filled.find(key) == std::string::npos) return fail(in + ": no " + key);
        replace(filled, key, value);
    }
    std::ofstream target(out, std::ios::binary);
    target << filled;
    target.close();
    if (!target) return fail(out + ": cannot be written");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "readme" && argc == 2) {
        std::cout << host::readme_option_table() << std::flush;
        return std::cout ? 0 : 1;
    }
    if (mode == "man" && argc == 5) {
        const std::string reader = argv[2];
        if (reader != "article" && reader != "showcase") return fail("no reader " + reader);
        return fill(
            argv[3], argv[4],
            {{"@OPTIONS@", host::man_options(reader == "article" ? host::FOR_ARTICLE_READER
                                                                 : host::FOR_SHOWCASE_READER)}});
    }
    if (mode == "completion" && argc == 4) {
        return fill(argv[2], argv[3],
                    {{"@ARTICLE_OPTIONS@", host::completion_words(host::FOR_ARTICLE_READER)},
                     {"@SHOWCASE_OPTIONS@", host::completion_words(host::FOR_SHOWCASE_READER)},
                     {"@VALUE_CASES@", host::completion_value_cases()}});
    }
    return fail(
        "usage: reader_option_docs readme | man article|showcase IN OUT | completion IN OUT");
}
