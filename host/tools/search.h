// Finding words in the files a program's menus name: the lines that hold
// all of them, case and accents folded, numbered as --cat writes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "machine/platform/drive.h"
#include "panels/menu_tree.h"

namespace host {

// A code page 437 byte as the search compares it: letters in lower case
// and without their accents (É, é, ê and E are e; Ñ is n; Æ is æ), the
// blank glyphs (00h, FFh) a blank; every other byte itself.
uint8_t fold_cp437(uint8_t byte);

// The words of a search, each folded, against which lines are matched.
class LineMatcher {
  public:
    // `words`: UTF-8, separated by blanks. A word with a character that code
    // page 437 cannot write matches no line.
    explicit LineMatcher(const std::string& words);

    // No words at all (only blanks).
    bool empty() const { return words_.empty() && !impossible_; }
    // The line (code page 437) holds every word, folded, anywhere in it.
    bool matches(const uint8_t* line, size_t length) const;

  private:
    std::vector<std::string> words_;  // folded code page 437
    bool impossible_ = false;
};

// One line that holds the words.
struct SearchHit {
    const std::string& file;  // as the menus name it ("TOC.TXT")
    size_t line;              // 1-based, as --cat writes the file
    const uint8_t* text;      // the line, code page 437, without its trailing blanks
    size_t length;
};

// Every file the menus name, once each, in the order of the menus.
std::vector<std::string> menu_files(const reader::MenuTree& tree);

// Searches each file of `files` in turn, found on `current` and then on
// `drive_a` as the readers find them; `on_hit` for each line that matches,
// in order (false stops the search), `on_missing` for a file found on
// neither drive. False when the search was stopped.
bool search_files(const std::vector<std::string>& files, pc::Drive* current, pc::Drive* drive_a,
                  const LineMatcher& matcher, const std::function<bool(const SearchHit&)>& on_hit,
                  const std::function<void(const std::string&)>& on_missing);

// The hit number `n` (from 0) of `words` in `files`, searched as
// search_files does: its file and line; false when there are no more hits.
bool find_hit(const std::vector<std::string>& files, pc::Drive* current, pc::Drive* drive_a,
              const std::string& words, size_t n, std::string& file, size_t& line);

// --search: writes `NAME:LINE: text` (UTF-8) for every hit to `out`, one
// line on `messages` per missing file; a failed write stops it (the caller
// checks `out`). 0 with hits, 1 without.
int write_search(const reader::MenuTree& tree, pc::Drive* current, pc::Drive* drive_a,
                 const std::string& words, const std::string& program, std::FILE* out,
                 std::FILE* messages);

}  // namespace host
