// The words the catalogue's search folds a line into; the page folds its
// queries the same way.
#include <gtest/gtest.h>

#include "host/app/catalogue.h"

namespace {

TEST(SearchWords, FoldedForCaseAndAccents) {
    const struct {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"Hello, World", {"hello", "world"}},
        {"Caf\u00e9 \u00dcBER Stra\u00dfe \u00c6sop na\u00efve",
         {"cafe", "uber", "strasse", "aesop", "naive"}},
        {"x86-64 v2.1", {"x86", "64", "v2", "1"}},
        {"\u2554\u2550\u2557 box \u2502 \u03b1\u03b2 \u00d7 \u00f7",
         {"box"}},                                     // no letters of a word
        {"\u00a9 \u00aa\u00ba \u00f8 \u00ff", {"y"}},  // only what NFD takes apart
        {"  ", {}},
        {"", {}},
        {"bad \xff\xc3 bytes\xe2\x94", {"bad", "bytes"}},
        {"end\xc3", {"end"}},
    };
    for (const auto& c : cases) EXPECT_EQ(host::search_words(c.line), c.words) << c.line;
}

}  // namespace
