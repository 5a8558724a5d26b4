// Arbitrary bytes as the words of a search (up to the first NUL) and as a
// line of code page 437 (the rest): matching never fails, a line holds all
// the words only when it holds each one, and a line matches as its folded
// form does.
#include <cstdlib>
#include <string>

#include "host/tools/search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string words = input.substr(0, nul);
    const std::string line = nul == std::string::npos ? "" : input.substr(nul + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());

    const host::LineMatcher all(words);
    const bool matched = all.matches(bytes, line.size());

    std::string folded = line;
    for (char& c : folded) c = static_cast<char>(host::fold_cp437(static_cast<uint8_t>(c)));
    if (all.matches(reinterpret_cast<const uint8_t*>(folded.data()), folded.size()) != matched)
        std::abort();

    if (matched) {
        size_t start = 0;
        while (start < words.size()) {
            const size_t end = words.find_first_of(" \t\n", start);
            const std::string word = words.substr(start, end - start);
            if (!word.empty() && !host::LineMatcher(word).matches(bytes, line.size())) std::abort();
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return 0;
}
