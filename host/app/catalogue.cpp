/*
 * Builds a library of disk issues: a folder for each issue's exported site, and above them an
 * index page with a search over all articles. run_catalogue splits its arguments into issues, runs
 * the program once per issue as a child process, and hands the resulting folders to
 * merge_catalogue. The two sides meet in a small text file in each folder, which
 * write_catalogue_part writes and read_part reads. merge_catalogue indexes the article texts on
 * several threads and writes the page with its two data scripts. Words must be folded alike here
 * and in the page's script, or searches miss lines.
 */
#include "host/app/catalogue.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "host/common/messages.h"
#include "host/tools/disk_tools.h"
#include "machine/archive/archive_drive.h"

// Handed to posix_spawnp, so the exports inherit this process's environment.
extern char** environ;

namespace host {

namespace {

constexpr const char* PART_FILE = "catalogue-part.txt";
// read_part compares the first line with this exactly, so a change of the format has to be made in
// write_catalogue_part and read_part together.
constexpr const char* PART_HEADER = "catalogue-part 1";
// Bounds on what a part may bring: its own size, its articles, each text.
constexpr std::uintmax_t MAX_PART_BYTES = 1u << 20;
constexpr size_t MAX_PART_ARTICLES = 4096;
// read_file refuses a larger text as a whole; it does not cut it to size.
constexpr std::uintmax_t MAX_TEXT_BYTES = 16u << 20;

// Decodes one UTF-8 character at `at` (advanced); 0xFFFD for a bad byte.
uint32_t next_code_point(const std::string& s, size_t& at) {
    // char may be signed; without the cast a byte from 0x80 up could be negative and pass the c <
    // 0x80 test.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(at);
    // The lead byte tells how many continuation bytes follow. A stray continuation byte (0x80 to
    // 0xBF) or a byte from 0xF8 up gives -1.
    const int extra = c < 0x80             ? 0
                      : (c & 0xE0) == 0xC0 ? 1
                      : (c & 0xF0) == 0xE0 ? 2
                      : (c & 0xF8) == 0xF0 ? 3
                                           : -1;
    // For a longer character this asks whether its last byte lies past the end: C3 as the only
    // byte gives 0 + 1 >= 1, so it is bad. Adding (extra == 0) keeps a final ASCII character from
    // failing the same test.
    if (extra < 0 || at + static_cast<size_t>(extra) >= s.size() + (extra == 0)) {
        ++at;
        return 0xFFFD;
    }
    // The shifted mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
    // bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((byte(at + static_cast<size_t>(k)) & 0xC0) != 0x80) {
            // Steps over the lead byte alone, so the byte that broke the sequence is decoded
            // afresh and a letter there is not lost.
            ++at;
            return 0xFFFD;
        }
        cp = cp << 6 | (byte(at + static_cast<size_t>(k)) & 0x3F);
    }
    at += static_cast<size_t>(extra) + 1;
    return cp;
}

// The folded form of a character: its letters, "" for a separator.
const char* fold(uint32_t cp) {
    // Built on the first call; C++ lets one thread build a local static while others wait, which
    // matters as merge_catalogue folds on several threads. The second char of an entry stays 0, so
    // each entry is a C string, empty for anything but letters and digits.
    static const struct Ascii {
        char letters[128][2] = {};
        Ascii() {
            for (int c = 0; c < 128; ++c) {
                if (c >= 'A' && c <= 'Z') letters[c][0] = static_cast<char>(c - 'A' + 'a');
                if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                    letters[c][0] = static_cast<char>(c);
            }
        }
    } ascii;
    if (cp < 0x80) return ascii.letters[cp];
    // U+00C0 to U+00FF: the Latin letters with their accents dropped, as
    // the page's NFD decomposition leaves them.
    static const char* const LATIN1[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "",  "n", "o", "o", "o", "o", "o",  "",  "",  "u", "u", "u", "u", "y", "",  "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "",  "n", "o", "o", "o", "o", "o",  "",  "",  "u", "u", "u", "u", "y", "",  "y"};
    // 0xE9 gives index 41, "e". The empty entries are the signs and letters that have no
    // decomposition, which the page's script treats as separators too.
    if (cp >= 0xC0 && cp <= 0xFF) return LATIN1[cp - 0xC0];
    // The 0xFFFD of a bad byte ends up here too and so ends a word.
    return "";
}

// Returns false for a file over the limit, one that cannot be opened or one that yields fewer
// bytes than its size. After a short read text has already been changed, so a caller must not use
// it.
bool read_file(const std::string& path, std::uintmax_t limit, std::string& text) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > limit) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    return static_cast<std::uintmax_t>(in.gcount()) == size;
}

bool write_file_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a failed write.
    // Its own result counts because buffered bytes may reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// A value for a line of the part: no tab, no line end, no control byte.
std::string one_line(const std::string& s) {
    // A line end in a title would otherwise start a new line of the part, which read_part could
    // take for another key. "A\nB" becomes "A B".
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

// A relative URL of a path: bytes other than letters, digits, "-._~/"
// percent-encoded.
std::string url_path(const std::string& path) {
    // "my disk/a" becomes "my%20disk/a"; the slash stays, so the path keeps its levels.
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminator; c is unsigned, so it needs
            // no more than two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// A JavaScript string literal (valid UTF-8 is kept; control bytes escaped).
void append_js_string(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// The page reads these numbers back with parseInt(..., 36). Digits come out lowest first and are
// then reversed: 71 gives 'z' (35), then '1', so "1z". The do loop makes 0 come out as "0", and 13
// digits hold the largest 64-bit value.
void append_base36(std::string& out, uint64_t n) {
    char digits[16];
    int k = 0;
    do {
        const unsigned d = static_cast<unsigned>(n % 36);
        digits[k++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        n /= 36;
    } while (n != 0);
    while (k > 0) out += digits[--k];
}

// An article name a part may give: one plain file name of the folder.
bool safe_article_name(const std::string& name) {
    // The leading dot rules out "." and ".."; with both slashes refused as well, a name joined to
    // a folder path names an entry of that folder.
    if (name.empty() || name.size() > 255 || name[0] == '.') return false;
    return name.find_first_of("/\\") == std::string::npos;
}

// read_part fills the fields from the part file; merge_catalogue sets dir, folder and label. The
// order of articles decides their numbers in the search index.
struct Part {
    std::string dir;     // where its files are read
    std::string folder;  // where it is, as index.html links it
    std::string label;   // the issue in the hits: the folder's own name
    std::string disk, magazine, issue, date;
    std::vector<std::string> articles;
};

// Reads PART_DIR/catalogue-part.txt; "" or why not.
std::string read_part(const std::string& part_dir, Part& part) {
    std::string text;
    const std::string path = part_dir + "/" + PART_FILE;
    if (!read_file(path, MAX_PART_BYTES, text)) return path + ": cannot be read";
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != PART_HEADER) return path + ": not a catalogue part";
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        // The split is at the first tab, so further tabs would stay in the value.
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "disk") part.disk = value;
        if (key == "magazine") part.magazine = value;
        if (key == "issue") part.issue = value;
        if (key == "date") part.date = value;
        if (key == "article") {
            if (!safe_article_name(value)) return path + ": an unsafe article name";
            if (part.articles.size() == MAX_PART_ARTICLES) return path + ": too many articles";
            part.articles.push_back(value);
        }
    }
    return "";
}

const char* const PAGE_STYLE =
    "body { background: #000000; color: #aaaaaa; font-family: \"DejaVu Sans Mono\", "
    "\"Courier New\", monospace; }\na { color: #ffffff; }\nh1 { color: #ffff55; }\n"
    "table { border-collapse: collapse; }\ntd, th { padding: 0 1em 0 0; text-align: left; }\n"
    "#hits { list-style: none; padding: 0; white-space: pre; }\n"
    "input { font: inherit; width: 40em; }\n";

// The page's search: the words of the query folded as search_words folds
// them; the lines holding every word, in issue and article order.
const char* const PAGE_SCRIPT = R"JS(
(function () {
  "use strict";
  const index = window.CATALOGUE_INDEX, text = window.CATALOGUE_TEXT;
  const box = document.getElementById("search");
  const list = document.getElementById("hits"), count = document.getElementById("count");
  const SHOWN = 500, LINE = 16777216;
  const fold = (s) => s.toLowerCase().replace(/æ/g, "ae").replace(/ß/g, "ss")
    .normalize("NFD").replace(/[\u0300-\u036f]/g, "");
  const words = (s) => fold(s).split(/[^a-z0-9]+/).filter((w) => w !== "");
  // A word's lines as article * LINE + line, in order.
  function lines(word) {
    const code = Object.prototype.hasOwnProperty.call(index.words, word) ? index.words[word] : "";
    const out = [];
    let article = 0;
    for (const group of code.split(";")) {
      if (group === "") continue;
      const colon = group.indexOf(":");
      article += parseInt(group.slice(0, colon), 36);
      let line = 0;
      for (const step of group.slice(colon + 1).split(",")) {
        line += parseInt(step, 36);
        out.push(article * LINE + line);
      }
    }
    return out;
  }
  function both(a, b) {
    const out = [];
    for (let i = 0, j = 0; i < a.length && j < b.length;) {
      if (a[i] < b[j]) ++i;
      else if (a[i] > b[j]) ++j;
      else { out.push(a[i]); ++i; ++j; }
    }
    return out;
  }
  function search(query) {
    const wanted = [...new Set(words(query))];
    if (wanted.length === 0) return [];
    const each = wanted.map(lines).sort((a, b) => a.length - b.length);
    return each.reduce(both);
  }
  function show() {
    const query = box.value;
    const hits = search(query);
    list.replaceChildren();
    const items = document.createDocumentFragment();
    for (const hit of hits.slice(0, SHOWN)) {
      const article = Math.floor(hit / LINE), line = hit % LINE;
      const [issue, name] = index.articles[article];
      const where = index.issues[issue];
      const item = document.createElement("li");
      const link = document.createElement("a");
      link.href = where.folder + "/" + encodeURIComponent(name) + ".html#L" + line;
      link.textContent = where.label + " / " + name + ":" + line + ":";
      item.append(link, " " + ((text[article] || [])[line - 1] || ""));
      items.append(item);
    }
    list.append(items);
    count.textContent = query.trim() === "" ? "" :
      hits.length === 0 ? "No line holds every word." :
      hits.length + (hits.length === 1 ? " line" : " lines") +
      (hits.length > SHOWN ? ", the first " + SHOWN + " shown" : "");
  }
  window.catalogueSearch = (query) => { box.value = query; show(); return list.children.length; };
  box.addEventListener("input", show);
  if (box.value !== "") show();
})();
)JS";

}  // namespace

// "Café-Bar 2" gives "cafe", "bar" and "2". Repeated words are kept; merge_catalogue drops the
// repeats within a line.
std::vector<std::string> search_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (size_t at = 0; at < line.size();) {
        // next_code_point moves at on by at least one byte, even for bad input, so the loop ends
        // without a step of its own.
        const char* folded = fold(next_code_point(line, at));
        if (*folded) {
            word += folded;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is emptied before the next word
            // is gathered.
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Turns an argument into a short name for people: "/x/a.zip:one.img" becomes "a.zip:one.img".
// Colons are tried from the left until the text before one is a regular file. The call for that
// archive does not recurse again, since its path exists and breaks the loop.
std::string disk_name(const std::string& disk) {
    struct stat st {};
    for (size_t colon = disk.find(':'); colon != std::string::npos;
         colon = disk.find(':', colon + 1)) {
        if (::stat(disk.c_str(), &st) == 0) break;  // a path with a colon in it
        const std::string archive = disk.substr(0, colon);
        if (::stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return disk_name(archive) + disk.substr(colon);
    }
    std::string path = disk;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // filename() of a path with a trailing slash is empty, hence the trimming before this; "/"
    // alone is left whole.
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "." || name == "..")
        name = std::filesystem::absolute(path).lexically_normal().filename().string();
    // For "." in /home/x the normal form is "/home/x/", whose file name is empty, so the name
    // comes from the parent path: "x". The root itself has no name and ends as "disk".
    if (name.empty())
        name = std::filesystem::absolute(path).lexically_normal().parent_path().filename().string();
    return name.empty() ? "disk" : name;
}

// The result runs parallel to disks: entry k is the folder of disks[k], and run_catalogue relies
// on that. Names are first reduced to plain characters, then hashed where they clash, then
// numbered where they are still alike.
std::vector<std::string> catalogue_folders(const std::vector<std::string>& disks) {
    std::vector<std::string> names;
    for (const std::string& disk : disks) {
        std::string folder;
        for (char c : disk_name(disk)) {
            // A run of other characters becomes one dash: "My Disk (1)" gives "my-disk-1-". The
            // unsigned value is needed because isalnum and tolower are undefined for negative
            // ones.
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '.' || c == '_' || c == '-')
                folder += static_cast<char>(std::tolower(u));
            else if (folder.empty() || folder.back() != '-')
                folder += '-';
        }
        while (!folder.empty() && (folder[0] == '.' || folder[0] == '-')) folder.erase(0, 1);
        if (folder.size() > 64) folder.resize(64);
        names.push_back(folder.empty() ? "disk" : folder);
    }
    // A name two disks share, or one of the library's own files: the
    // whole argument's hash after it, whatever the order of the disks.
    std::vector<std::string> folders;
    for (size_t k = 0; k < disks.size(); ++k) {
        const std::string& name = names[k];
        // The count includes the name itself, so a name of its own gives 1.
        const bool shared = std::count(names.begin(), names.end(), name) > 1;
        if (!shared && name != "index.html" && name != "search-index.js" &&
            name != "search-text.js") {
            folders.push_back(name);
            continue;
        }
        // This is 32-bit FNV-1a; the product wraps modulo 2^32, as unsigned arithmetic does.
        uint32_t hash = 2166136261u;
        for (unsigned char c : disks[k]) hash = (hash ^ c) * 16777619u;
        char hex[16];
        std::snprintf(hex, sizeof hex, "-%08x", hash);
        folders.push_back(name + hex);
    }
    // What is left alike (a disk given twice, a hashed name another's own):
    // a number after the later ones.
    for (size_t k = 0; k < folders.size(); ++k) {
        // Looks only at entries before k, which are final by then. If a new name such as "a-2"
        // equals a later entry, that entry is renumbered when its own turn comes.
        const auto earlier = [&](const std::string& name) {
            return std::find(folders.begin(), folders.begin() + static_cast<long>(k), name) !=
                   folders.begin() + static_cast<long>(k);
        };
        if (!earlier(folders[k])) continue;
        const std::string base = folders[k];
        for (int n = 2; earlier(folders[k]); ++n) folders[k] = base + "-" + std::to_string(n);
    }
    return folders;
}

bool write_catalogue_part(const reader::MenuTree& tree, const std::string& disk,
                          const std::string& site_dir, const std::string& program,
                          std::FILE* messages) {
    std::string part = std::string(PART_HEADER) + "\ndisk\t" + one_line(disk_name(disk)) +
                       "\nmagazine\t" + one_line(tree.magazine) + "\nissue\t" +
                       one_line(tree.issue) + "\ndate\t" + one_line(tree.date) + "\n";
    std::vector<std::string> listed;
    for (const reader::MenuPanel& panel : tree.panels) {
        for (const reader::MenuItem& item : panel.items) {
            // A file that several menu items name becomes one article, at its first place;
            // otherwise its lines would be found twice.
            if (item.file.empty() || !safe_article_name(item.file) ||
                std::find(listed.begin(), listed.end(), item.file) != listed.end())
                continue;
            listed.push_back(item.file);
            if (std::filesystem::exists(site_dir + "/" + item.file + ".txt"))
                part += "article\t" + item.file + "\n";
        }
    }
    const std::string path = site_dir + "/" + PART_FILE;
    if (write_file_text(path, part)) return true;
    std::fprintf(messages, "%s: --catalogue-part: %s: %s\n", program.c_str(),
                 escape_controls(path).c_str(), std::strerror(errno));
    return false;
}

namespace {

// The library's folder, made where it is missing; false, said on
// `messages`, when it cannot be.
bool make_library_folder(const std::string& dir, const std::string& program, std::FILE* messages) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // An existing folder is no error, so a library can be built over an earlier one.
    if (!error) return true;
    std::fprintf(messages, "%s: --catalogue=%s: %s\n", program.c_str(),
                 escape_controls(dir).c_str(), error.message().c_str());
    return false;
}

}  // namespace

// Returns 0 when all went in, 1 when a part or an article text could not be read but the library
// was still written, and 2 when the folder or one of the library's files could not be written.
int merge_catalogue(const std::string& dir, const std::vector<std::string>& part_dirs,
                    const std::string& program, std::FILE* messages) {
    if (!make_library_folder(dir, program, messages)) return 2;
    int status = 0;
    std::vector<Part> parts;
    for (const std::string& part_dir : part_dirs) {
        Part part;
        const std::string why = read_part(part_dir, part);
        if (!why.empty()) {
            std::fprintf(messages, "%s: --catalogue: %s\n", program.c_str(),
                         escape_controls(why).c_str());
            status = 1;
            continue;
        }
        // The path from the library to the part, so that links work from index.html: for dir "lib"
        // and part "lib/a" it is "a". Both are made absolute first, as either may be relative to
        // the working directory.
        const std::filesystem::path where =
            std::filesystem::proximate(std::filesystem::absolute(part_dir).lexically_normal(),
                                       std::filesystem::absolute(dir).lexically_normal());
        part.dir = part_dir;
        part.folder = where.generic_string();
        part.label = disk_name(part_dir);
        parts.push_back(std::move(part));
    }

    // Each part's words with their lines (the index) and its lines as
    // JavaScript (the text the hits show), parts on every core; then the
    // parts' words in part order, so that each word's lines stay in order.
    using Lines = std::vector<std::pair<uint32_t, uint32_t>>;
    // Filled by the one thread that takes the part, so it needs no lock. Errors are gathered here
    // too, and so are printed in part order and not as threads finish.
    struct Share {
        std::unordered_map<std::string, Lines> words;
        std::string articles, texts, errors;
    };
    std::vector<Share> shares(parts.size());
    // Running totals let a thread number its articles without waiting for others: parts of 3 and 2
    // articles give 0, 3, 5.
    std::vector<uint32_t> first_article(parts.size() + 1, 0);
    for (size_t p = 0; p < parts.size(); ++p)
        first_article[p + 1] = first_article[p] + static_cast<uint32_t>(parts[p].articles.size());
    std::atomic<size_t> next{0};
    auto index_parts = [&] {
        // The atomic increment hands a part number to one thread alone; a thread stops when the
        // numbers run out.
        for (size_t p; (p = next++) < parts.size();) {
            Share& share = shares[p];
            uint32_t article = first_article[p];
            for (const std::string& name : parts[p].articles) {
                std::string text;
                if (!read_file(parts[p].dir + "/" + name + ".txt", MAX_TEXT_BYTES, text)) {
                    share.errors += program + ": --catalogue: " + escape_controls(parts[p].folder) +
                                    "/" + escape_controls(name) + ".txt: cannot be read\n";
                    // A failed read may leave bytes in text. The article still goes into both
                    // arrays, with no lines, or the numbers after it would no longer match.
                    text.clear();
                }
                // The comma depends on the number over all parts, not on the place in this share,
                // so the shares join into one array by plain appending.
                share.articles += article > 0 ? ",[" : "[";
                share.articles += std::to_string(p) + ",";
                append_js_string(share.articles, name);
                share.articles += "]";
                share.texts += "[";
                uint32_t number = 1;
                // Lines count from 1, as the page's links do. A final line end adds no line:
                // "a\nb\n" gives two, and an empty text gives none.
                for (size_t at = 0; at < text.size(); ++number) {
                    size_t end = text.find('\n', at);
                    if (end == std::string::npos) end = text.size();
                    const std::string line = text.substr(at, end - at);
                    if (number > 1) share.texts += ',';
                    append_js_string(share.texts, line);
                    for (std::string& word : search_words(line)) {
                        Lines& lines = share.words[std::move(word)];
                        // Article and line numbers only rise within a share, so comparing with the
                        // last entry is enough to drop a word's repeats on a line.
                        if (lines.empty() || lines.back() != std::pair{article, number})
                            lines.emplace_back(article, number);
                    }
                    at = end + 1;
                }
                // JavaScript allows the comma after the last element, which adds no element.
                share.texts += "],\n";
                ++article;
            }
        }
    };
    {
        // The threads join when this vector goes out of scope, so the shares are complete before
        // they are read below.
        std::vector<std::jthread> threads;
        // hardware_concurrency may return 0 when the number is not known. The calling thread works
        // as well, so 8 cores and 3 parts start 2 threads.
        const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        for (size_t t = 1; t < std::min(cores, parts.size()); ++t)
            threads.emplace_back(index_parts);
        index_parts();
    }
    std::unordered_map<std::string, Lines> words;
    words.max_load_factor(0.5f);
    words.reserve(1u << 16);
    std::string articles = "[", texts = "window.CATALOGUE_TEXT = [\n";
    for (Share& share : shares) {
        if (!share.errors.empty()) {
            std::fputs(share.errors.c_str(), messages);
            status = 1;
        }
        articles += share.articles;
        texts += share.texts;
        for (auto& [word, lines] : share.words) {
            Lines& all = words[word];
            // Appending in part order keeps the lines rising; the differences written below and
            // the page's merging of two lists both need that.
            all.insert(all.end(), lines.begin(), lines.end());
        }
        // Frees the share's memory before the next one is added.
        share = Share{};
    }
    articles += "]";
    texts += "];\n";

    // Pointers to the map's keys avoid copying the words, and stay valid as nothing is erased.
    // Sorting makes the output independent of the hash order.
    std::vector<const std::string*> sorted;
    sorted.reserve(words.size());
    for (const auto& [word, lines] : words) sorted.push_back(&word);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return *a < *b; });
    std::string script = "window.CATALOGUE_INDEX = {\"issues\": [";
    for (size_t p = 0; p < parts.size(); ++p) {
        script += p ? "," : "";
        script += "{\"folder\":";
        append_js_string(script, url_path(parts[p].folder));
        script += ",\"label\":";
        append_js_string(script, parts[p].label);
        script += "}";
    }
    script += "],\n\"articles\": " + articles + ",\n\"words\": {\n";
    for (size_t w = 0; w < sorted.size(); ++w) {
        const auto& lines = words[*sorted[w]];
        script += w ? ",\n\"" : "\"";
        // A word holds just a-z and 0-9 after folding, so it needs no escaping.
        script += *sorted[w] + "\":\"";
        // Numbers are stored as differences, in base 36: lines (3,5), (3,9), (40,2) become
        // "3:5,4;11:2", where 11 is 40 - 3 = 37.
        uint32_t last_article = 0, last_line = 0;
        bool first = true;
        for (const auto& [a, line] : lines) {
            // Without first, a word that starts in article 0 would look like a continuation and
            // lose its "0:".
            if (first || a != last_article) {
                if (!first) script += ';';
                append_base36(script, a - last_article);
                script += ':';
                last_article = a;
                last_line = 0;
            } else {
                script += ',';
            }
            append_base36(script, line - last_line);
            last_line = line;
            first = false;
        }
        script += '"';
    }
    script += "}};\n";

    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Issues</title>\n<style>\n" +
        std::string(PAGE_STYLE) +
        "</style>\n</head>\n<body>\n<h1>Issues</h1>\n<table id=\"issues\">\n<thead><tr>"
        "<th>magazine</th><th>issue</th><th>date</th><th>disk</th></tr></thead>\n<tbody>\n";
    for (const Part& part : parts) {
        page += "<tr><td><a href=\"" + html_escape(url_path(part.folder)) + "/index.html\">" +
                html_escape(part.magazine) + "</a></td><td>" + html_escape(part.issue) +
                "</td><td>" + html_escape(part.date) + "</td><td>" + html_escape(part.disk) +
                "</td></tr>\n";
    }
    page +=
        "</tbody>\n</table>\n<p><label for=\"search\">Search every article:</label>\n"
        "<input id=\"search\" type=\"search\" autocomplete=\"off\"></p>\n"
        "<p id=\"count\" role=\"status\"></p>\n<ol id=\"hits\"></ol>\n"
        "<script src=\"search-index.js\"></script>\n"
        "<script src=\"search-text.js\"></script>\n<script>" +
        std::string(PAGE_SCRIPT) + "</script>\n</body>\n</html>\n";
    // index.html comes last, so a failure on either script returns before an earlier page is
    // touched.
    for (const auto& [name, content] :
         {std::pair<const char*, const std::string&>{"search-index.js", script},
          {"search-text.js", texts},
          {"index.html", page}}) {
        const std::string path = dir + "/" + name;
        if (!write_file_text(path, content)) {
            std::fprintf(messages, "%s: --catalogue: %s: %s\n", program.c_str(),
                         escape_controls(path).c_str(), std::strerror(errno));
            return 2;
        }
    }
    return status;
}

// The library is merged even when some exports fail, and the result is the worse of the two
// stages' status. self is the program to start; program is the name shown in messages.
int run_catalogue(const std::string& dir, const std::vector<std::string>& disks,
                  const std::string& self, const std::string& program, std::FILE* messages) {
    if (!make_library_folder(dir, program, messages)) return 2;
    int status = 0;
    // Each floppy image of an archive of several is an issue of its own.
    std::vector<std::string> issues;
    for (const std::string& disk : disks) {
        struct stat st {};
        // A folder, a missing path or an image named inside an archive is passed on unchanged, and
        // its export decides whether it can be read.
        if (::stat(disk.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            issues.push_back(disk);
            continue;
        }
        bool is_archive = false;
        std::string why;
        const std::vector<std::string> images = pc::archive_floppy_images(disk, is_archive, why);
        if (is_archive && !why.empty()) {
            std::fprintf(messages, "%s: --catalogue: %s\n", program.c_str(),
                         escape_controls(why).c_str());
            status = 1;
        } else if (images.size() >= 2) {
            // This "archive:image" form is the one disk_name takes apart. An archive with one
            // image keeps its plain name.
            for (const std::string& image : images) issues.push_back(disk + ":" + image);
        } else {
            issues.push_back(disk);
        }
    }
    std::vector<std::string> folders = catalogue_folders(issues);
    for (std::string& folder : folders) {
        folder = dir + "/" + folder;
        // A share from an earlier run goes; one that is not there is no error.
        std::error_code ignored;
        // The check after the exports takes an existing part file as a sign that the issue can be
        // merged, so a stale one would stand in for a failed export.
        std::filesystem::remove(folder + "/" + PART_FILE, ignored);
    }

    // As many exports at once as there are cores.
    const size_t jobs = std::max(1u, std::thread::hardware_concurrency());
    // From process id to the index in issues, for the exports not yet waited for.
    std::map<pid_t, size_t> running;
    std::vector<bool> done(issues.size(), false);
    // Takes in one finished child. It returns false when waitpid fails, which ends the callers'
    // loops; a child that is not in the map is ignored. An export ended by a signal counts as
    // failed, like one with a non-zero exit code.
    auto wait_one = [&] {
        int raw = 0;
        const pid_t pid = ::waitpid(-1, &raw, 0);
        if (pid < 0) return false;
        const auto at = running.find(pid);
        if (at == running.end()) return true;
        done[at->second] = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
        if (!done[at->second]) status = 1;
        running.erase(at);
        return true;
    };
    for (size_t k = 0; k < issues.size(); ++k) {
        while (running.size() >= jobs && wait_one()) {
        }
        std::vector<std::string> args = {self, "--export=" + folders[k], "--catalogue-part",
                                         "--drive=C:" + issues[k]};
        std::vector<char*> argv;
        // argv points into args, so args must not change from here until the child has been
        // started; the list has to end with a null pointer.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawnp returns the error number itself, so the message uses that and not errno.
        const int failed =
            ::posix_spawnp(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ);
        if (failed != 0) {
            std::fprintf(messages, "%s: --catalogue: %s: %s\n", program.c_str(),
                         escape_controls(self).c_str(), std::strerror(failed));
            status = 1;
            continue;
        }
        running[pid] = k;
    }
    while (!running.empty() && wait_one()) {
    }

    std::vector<std::string> parts;
    // An export that failed but left a part file is still merged, with status staying 1. One that
    // succeeded without a part file is passed on too, and merge_catalogue reports it as
    // unreadable.
    for (size_t k = 0; k < issues.size(); ++k)
        if (done[k] || std::filesystem::exists(folders[k] + "/" + PART_FILE))
            parts.push_back(folders[k]);
    const int merged = merge_catalogue(dir, parts, program, messages);
    return std::max(status, merged);
}

}  // namespace host
