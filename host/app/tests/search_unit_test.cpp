// The search's fold of code page 437 and its matching of lines.
#include <gtest/gtest.h>

#include <string>

#include "host/tools/search.h"

namespace {

TEST(SearchFold, LettersWithoutCaseOrAccent) {
    const struct {
        uint8_t byte, folded;
    } cases[] = {
        {'A', 'a'},   {'Z', 'z'},  {'a', 'a'},   {'1', '1'},   {'@', '@'},
        {'[', '['},   {0x80, 'c'}, {0x87, 'c'},  {0x82, 'e'},  {0x90, 'e'},
        {0x8E, 'a'},  {0x8F, 'a'}, {0xA0, 'a'},  {0x99, 'o'},  {0x9A, 'u'},
        {0x98, 'y'},  {0xA4, 'n'}, {0xA5, 'n'},  {0x92, 0x91}, {0x91, 0x91},  // Æ and æ alike
        {0xE1, 0xE1},  // ß has no plain letter
        {0xEA, 0xEA},  // Ω is no letter of the Latin alphabet
        {0x00, ' '},  {0xFF, ' '}, {0x9B, 0x9B},
    };
    for (const auto& c : cases) EXPECT_EQ(host::fold_cp437(c.byte), c.folded) << int(c.byte);
}

TEST(SearchMatcher, EveryWordFoldedAnywhereInTheLine) {
    const struct {
        const char* words;
        const char* line;  // code page 437
        bool matches;
    } cases[] = {
        {"cafe", "Caf\x82", true},
        {"CAFÉ", "cafe", true},
        {"café", "CAF\x90", true},
        {"Ñandú",
         "\xA4"
         "and\xA3",
         true},
        {"caf", "Caf\x82 au lait", true},  // a part of a word
        {"au cafe", "Caf\x82 au lait", true},
        {"lait cafe", "Caf\x82 au lait", true},
        {"cafe tea", "Caf\x82 au lait", false},
        {"cafe\tlait", "Caf\x82 au lait", true},  // tabs separate words
        {"café", "Cafe", true},
        {"cafè", "Cafe", true},
        {"ß",
         "Stra\xE1"
         "e",
         true},
        {"ss",
         "Stra\xE1"
         "e",
         false},
        {"Ω", "\xEA", true},
        {"╔═╗", "\xC9\xCD\xBB", true},
        {"ã", "a", false},        // not in the code page: no line holds it
        {"a\xFF", "a", false},    // not UTF-8
        {"\xC3", "\xC3", false},  // a sequence cut short
        {"a b", "ba", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.words) + " / " + c.line);
        const host::LineMatcher matcher(c.words);
        const std::string line = c.line;
        EXPECT_EQ(matcher.matches(reinterpret_cast<const uint8_t*>(line.data()), line.size()),
                  c.matches);
    }
    EXPECT_TRUE(host::LineMatcher("  \t ").empty());
    EXPECT_FALSE(host::LineMatcher("x").empty());
    const std::string long_line = std::string(300, '-') + "Needle";
    EXPECT_TRUE(host::LineMatcher("needle").matches(
        reinterpret_cast<const uint8_t*>(long_line.data()), long_line.size()));
}

TEST(SearchMatcher, MenuFilesOnceEachInMenuOrder) {
    reader::MenuTree tree;
    tree.panels.push_back({"Main", {{"F1", "B.TXT", -1}, {"F2", "", 1}, {"F3", "A.TXT", -1}}});
    tree.panels.push_back({"Sub", {{"F1", "A.TXT", -1}, {"F2", "C.TXT", -1}, {"F3", "B.TXT", -1}}});
    EXPECT_EQ(host::menu_files(tree), (std::vector<std::string>{"B.TXT", "A.TXT", "C.TXT"}));
}

}  // namespace
