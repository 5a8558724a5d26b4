// The readers' options as one table: what the parser accepts and for which
// program, the ranges of its numbers, and every text that describes them
// (--help, the README's table, the man pages, bash completion).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace host {

// Which reader has an option (a mask).
enum Reader : unsigned {
    FOR_ARTICLE_READER = 1,
    FOR_SHOWCASE_READER = 2,
    FOR_BOTH_READERS = FOR_ARTICLE_READER | FOR_SHOWCASE_READER,
};

// How bash completes an option's value.
enum class ValueCompletion {
    None,       // no value, or nothing to offer
    Words,      // one of `words`
    File,       // a file name
    Directory,  // a folder name
    Drive,      // X: and then a file name
};

struct OptionSpec {
    // "--drive": held in the table, so that finding an option reads the
    // table alone and none of the texts.
    char name[20];
    const char* value;  // what follows the name: "=X:PATH", "[=X[:DIR]]", "" for none
    unsigned readers;   // Reader mask
    // The range of a number the option takes (both 0: none).
    long low = 0, high = 0;
    ValueCompletion completion = ValueCompletion::None;
    const char* words = "";   // ValueCompletion::Words: the values, blank-separated
    const char* help = "";    // --help: one paragraph, wrapped when printed
    const char* readme = "";  // the README's table and the man page: Markdown
    // The man page's text where the README's refers to its own sections
    // (nullptr: the README's).
    const char* man = nullptr;
    // The README's first column where it is more than `name` and `value`
    // (nullptr: `NAME` `VALUE` in code).
    const char* readme_forms = nullptr;
};

std::span<const OptionSpec> option_table();

// The option named `name` ("--memory"; "-h" is "--help"), whoever has it;
// nullptr when there is none.
const OptionSpec* find_option(std::string_view name);

// --help of one reader: usage, its own options, the keys.
std::string help_text(const std::string& program, const std::string& magazine, Reader reader);

// The README's option table (Markdown, each line ending in "\n").
std::string readme_option_table();

// The OPTIONS entries of one reader's man page (roff, ".TP" paragraphs).
std::string man_options(Reader reader);

// The bash completion's option words of one reader, blank-separated
// ("--drive= --list --list= ... --help --version").
std::string completion_words(Reader reader);

// The bash completion's `case` arms completing values ("--adapter=*) ...").
std::string completion_value_cases();

}  // namespace host
