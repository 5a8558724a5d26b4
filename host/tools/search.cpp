/*
 * Searches DOS text files for the lines that hold every word asked for. Words and lines meet as
 * folded code page 437 bytes: LineMatcher brings its UTF-8 words into that form once, when built,
 * and folds each line as it comes. search_files opens the files in turn and search_file feeds them
 * to the text converter, whose lines go through the matcher to a callback. That callback's answer
 * travels back as the stop signal, by which find_hit ends at the hit it wants and write_search
 * after a failed write.
 */
#include "host/tools/search.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "articles/plain_text.h"
#include "host/common/cp437.h"

namespace host {

namespace {

// The plain letter of each accented letter of the code page, upper case
// folded to lower; Æ to æ, which has no plain letter of its own.
constexpr std::pair<uint8_t, char> ACCENTED[] = {
    {0x80, 'c'}, {0x81, 'u'}, {0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x86, 'a'},
    {0x87, 'c'}, {0x88, 'e'}, {0x89, 'e'}, {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'}, {0x8D, 'i'},
    {0x8E, 'a'}, {0x8F, 'a'}, {0x90, 'e'}, {0x93, 'o'}, {0x94, 'o'}, {0x95, 'o'}, {0x96, 'u'},
    {0x97, 'u'}, {0x98, 'y'}, {0x99, 'o'}, {0x9A, 'u'}, {0xA0, 'a'}, {0xA1, 'i'}, {0xA2, 'o'},
    {0xA3, 'u'}, {0xA4, 'n'}, {0xA5, 'n'},
};

// Starts as the identity and is then overwritten in places, so the order of the steps counts.
// Folding twice gives the same as folding once: 90h (É) becomes e, and e stays e.
struct FoldTable {
    std::array<uint8_t, 256> to{};
    FoldTable() {
        for (int c = 0; c < 256; ++c) to[c] = static_cast<uint8_t>(c);
        for (int c = 'A'; c <= 'Z'; ++c) to[c] = static_cast<uint8_t>(c - 'A' + 'a');
        for (const auto& [byte, plain] : ACCENTED) to[byte] = static_cast<uint8_t>(plain);
        to[0x92] = 0x91;  // Æ: æ
        to[0x00] = to[0xFF] = ' ';
    }
};

const FoldTable& fold_table() {
    static const FoldTable table;
    return table;
}

// The code page's byte of each code point it draws (the first byte of a
// glyph drawn twice: the blank is 20h).
struct ReverseTable {
    std::vector<std::pair<char32_t, uint8_t>> points;
    ReverseTable() {
        // Downwards, so that among bytes with the same code point the lowest is added last; the
        // stable sort keeps it there and the loop below lets it win.
        for (int c = 255; c >= 0; --c)
            points.emplace_back(cp437_to_unicode(static_cast<uint8_t>(c)), c);
        std::stable_sort(points.begin(), points.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // After the stable sort the lowest byte of a code point comes last.
        std::vector<std::pair<char32_t, uint8_t>> unique;
        for (const auto& p : points) {
            if (!unique.empty() && unique.back().first == p.first)
                unique.back() = p;
            else
                unique.push_back(p);
        }
        points = std::move(unique);
    }
    bool find(char32_t point, uint8_t& byte) const {
        const auto at = std::lower_bound(points.begin(), points.end(), point,
                                         [](const auto& p, char32_t c) { return p.first < c; });
        if (at == points.end() || at->first != point) return false;
        byte = at->second;
        return true;
    }
};

// The next code point of UTF-8 text; a byte that starts no valid sequence
// is U+FFFD, which the code page lacks.
char32_t next_code_point(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at++);
    if (first < 0x80) return first;
    // The number of bytes to follow: 3 after F0h to F4h, 2 after E0h to EFh, 1 after C2h to DFh,
    // otherwise -1. F5h and above come out as 2 here, which is why the next line tests them again.
    int more = first >= 0xF0 && first < 0xF5 ? 3 : first >= 0xE0 ? 2 : first >= 0xC2 ? 1 : -1;
    if (more < 0 || first >= 0xF5) return 0xFFFD;
    // The lead byte keeps 5, 4 or 3 bits for 1, 2 or 3 bytes to follow. For É, C3h 89h: C3h & 1Fh
    // is 3, then 3 << 6 | 9 gives C9h.
    char32_t point = first & (0x3F >> more);
    for (; more > 0; --more) {
        // The offending byte is not consumed, so the next call reads it as a start of its own and
        // a blank after a cut-off sequence still separates words.
        if (at >= text.size() || (byte(at) & 0xC0) != 0x80) return 0xFFFD;
        point = point << 6 | (byte(at++) & 0x3F);
    }
    return point;
}

}  // namespace

uint8_t fold_cp437(uint8_t byte) {
    return fold_table().to[byte];
}

LineMatcher::LineMatcher(const std::string& words) {
    static const ReverseTable reverse;
    std::string word;
    auto end_word = [&] {
        if (!word.empty()) words_.push_back(word);
        word.clear();
    };
    for (size_t at = 0; at < words.size();) {
        const char32_t point = next_code_point(words, at);
        if (point == U' ' || point == U'\t' || point == U'\n') {
            end_word();
            continue;
        }
        uint8_t byte = 0;
        if (!reverse.find(point, byte)) {
            // One such character rules out every line, since all words are needed; it also keeps
            // empty() false for this search.
            impossible_ = true;
            word += '?';  // a word all the same, matching nothing
            continue;
        }
        byte = fold_cp437(byte);
        if (byte == ' ')
            end_word();  // a blank glyph (FFh)
        else
            word += static_cast<char>(byte);
    }
    end_word();
    // The longest first: the likeliest to fail soonest.
    std::stable_sort(words_.begin(), words_.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
}

bool LineMatcher::matches(const uint8_t* line, size_t length) const {
    if (impossible_ || words_.empty()) return false;
    const auto& to = fold_table().to;
    // Lines of up to 256 bytes are folded on the stack; a longer one, say of 300, takes a string
    // of its own.
    char folded[256];
    std::string long_line;
    char* f = folded;
    if (length > sizeof folded) {
        long_line.resize(length);
        f = long_line.data();
    }
    for (size_t i = 0; i < length; ++i) f[i] = static_cast<char>(to[line[i]]);
    const std::string_view text(f, length);
    // Each word is sought from the start of the line, so words may stand in any order, overlap or
    // lie inside longer ones: art and star both hold in start.
    for (const std::string& word : words_)
        if (text.find(word) == std::string_view::npos) return false;
    return true;
}

std::vector<std::string> menu_files(const reader::MenuTree& tree) {
    std::vector<std::string> files;
    for (const reader::MenuPanel& panel : tree.panels)
        for (const reader::MenuItem& item : panel.items)
            if (!item.file.empty() &&
                std::find(files.begin(), files.end(), item.file) == files.end())
                files.push_back(item.file);
    return files;
}

namespace {

// The bytes whose glyph is a blank: 00h, 20h, FFh.
bool blank_glyph(uint8_t byte) {
    return byte == 0x20 || byte == 0x00 || byte == 0xFF;
}

constexpr size_t READ_SIZE = 64 * 1024;

// Searches one open file through `buffer` (READ_SIZE bytes); false when
// on_hit stopped it.
bool search_file(pc::Drive& drive, const pc::DriveFile& file, const std::string& name,
                 const LineMatcher& matcher, const std::function<bool(const SearchHit&)>& on_hit,
                 uint8_t* buffer) {
    size_t number = 0;
    bool go_on = true;
    reader::PlainText converter([&](const uint8_t* line, size_t length, bool complete) {
        // After a stop the converter may still hand over lines of the piece it was fed; these must
        // not reach on_hit again.
        if (!go_on) return;
        // Without its trailing blanks, as --cat writes it.
        while (length > 0 && blank_glyph(line[length - 1])) --length;
        if (!complete && length == 0) return;  // an unfinished line of blanks: none
        // Counted before matching, so that lines without a hit move the number on too.
        ++number;
        if (matcher.matches(line, length)) go_on = on_hit({name, number, line, length});
    });
    for (uint32_t offset = 0; offset < file.size && go_on;) {
        const size_t got = drive.read(file, offset, buffer, READ_SIZE);
        // Without this a read that returns nothing would repeat at the same offset for ever.
        if (got == 0) break;
        offset += static_cast<uint32_t>(got);
        if (!converter.feed(buffer, got)) break;
    }
    if (go_on) converter.finish();
    return go_on;
}

}  // namespace

bool search_files(const std::vector<std::string>& files, pc::Drive* current, pc::Drive* drive_a,
                  const LineMatcher& matcher, const std::function<bool(const SearchHit&)>& on_hit,
                  const std::function<void(const std::string&)>& on_missing) {
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[READ_SIZE]);
    for (const std::string& name : files) {
        bool found = false;
        for (pc::Drive* drive : {current, drive_a}) {
            pc::DriveFile file;
            if (!drive || !drive->open_path_for_stream(name, file)) continue;
            found = true;
            const bool go_on = search_file(*drive, file, name, matcher, on_hit, buffer.get());
            // Closed before the answer is looked at, so a stopped search does not leave the file
            // open.
            drive->close(file);
            if (!go_on) return false;
            // The first drive that has the file settles it; a copy on drive A is then not
            // searched.
            break;
        }
        if (!found && on_missing) on_missing(name);
    }
    return true;
}

bool find_hit(const std::vector<std::string>& files, pc::Drive* current, pc::Drive* drive_a,
              const std::string& words, size_t n, std::string& file, size_t& line) {
    const LineMatcher matcher(words);
    size_t seen = 0;
    bool found = false;
    search_files(
        files, current, drive_a, matcher,
        [&](const SearchHit& hit) {
            // With n = 2 the hits 0 and 1 pass and the third is taken. file and line stay
            // untouched when the hits run out.
            if (seen++ < n) return true;
            file = hit.file;
            line = hit.line;
            found = true;
            return false;
        },
        nullptr);
    return found;
}

int write_search(const reader::MenuTree& tree, pc::Drive* current, pc::Drive* drive_a,
                 const std::string& words, const std::string& program, std::FILE* out,
                 std::FILE* messages) {
    const LineMatcher matcher(words);
    std::string text;
    size_t hits = 0;
    bool written = true;
    auto flush = [&] {
        if (written && !text.empty())
            written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        text.clear();
    };
    search_files(
        menu_files(tree), current, drive_a, matcher,
        [&](const SearchHit& hit) {
            ++hits;
            text += hit.file;
            text += ':';
            text += std::to_string(hit.line);
            text += ": ";
            // The hit holds the line as it was converted, not folded, so case and accents survive
            // in the output.
            for (size_t i = 0; i < hit.length; ++i)
                append_utf8(text, cp437_to_unicode(hit.text[i]));
            text += '\n';
            if (text.size() >= 64 * 1024) flush();
            return written;
        },
        [&](const std::string& name) {
            std::fprintf(messages, "%s: --search: %s: not found\n", program.c_str(), name.c_str());
        });
    flush();
    return hits > 0 ? 0 : 1;
}

}  // namespace host
