/*
 * Turns a drive's directory, text files and menus into output for the host: a listing, plain UTF-8
 * text, and a directory of linked HTML pages. File text has one path: blocks of bytes go to a
 * reader::PlainText, and append_line turns the lines it gives back from code page 437 into UTF-8.
 * read_file_text collects that text in memory, while stream_text writes it out piece by piece.
 * write_site reads the files its menus name before it writes any page, because the index has to
 * show which are missing.
 */
#include "host/tools/disk_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "articles/plain_text.h"
#include "host/common/cp437.h"
#include "host/tools/search.h"

namespace host {

namespace {

std::string attribute_letters(uint8_t a) {
    std::string s = "------";
    const char letters[] = "RHSVDA";
    const uint8_t bits[] = {pc::attribute::READ_ONLY, pc::attribute::HIDDEN,
                            pc::attribute::SYSTEM,    pc::attribute::VOLUME_LABEL,
                            pc::attribute::DIRECTORY, pc::attribute::ARCHIVE};
    // Each attribute has its own place, so a read-only file with the archive bit shows as R----A.
    for (int i = 0; i < 6; ++i)
        if (a & bits[i]) s[i] = letters[i];
    return s;
}

// Why the readers cannot open an entry; empty when they can.
std::string note(const pc::DriveEntry& e) {
    // The first reason that holds is the one given; an entry's own problem comes before a missing
    // 8.3 name.
    if (e.attributes & pc::attribute::VOLUME_LABEL) return "volume label";
    if (e.attributes & pc::attribute::DIRECTORY) return "directory";
    if (!e.problem.empty()) return e.problem;
    return e.has_fcb_name ? "" : "no 8.3 name";
}

// Code page 437 characters as UTF-8.
std::string utf8(const std::string& cp437) {
    std::string out;
    for (unsigned char c : cp437) append_utf8(out, cp437_to_unicode(c));
    return out;
}

// The UTF-8 form of each code page 437 byte's glyph.
struct Utf8Table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<uint8_t, 256> length{};
    // Worked out once for the 256 byte values, so that a long text costs a lookup for each byte
    // and not a conversion.
    Utf8Table() {
        for (int c = 0; c < 256; ++c) {
            std::string u;
            append_utf8(u, cp437_to_unicode(static_cast<uint8_t>(c)));
            length[c] = static_cast<uint8_t>(u.size());
            std::copy(u.begin(), u.end(), bytes[c].begin());
        }
    }
};

// A line of the image as UTF-8, without its trailing blanks (the glyphs of
// 00h and FFh are blanks too).
void append_line(std::string& out, const uint8_t* line, size_t length) {
    static const Utf8Table table;
    while (length > 0 && table.length[line[length - 1]] == 1 &&
           table.bytes[line[length - 1]][0] == ' ')
        --length;
    const size_t start = out.size();
    // Makes room for the longest result first, 240 bytes for a line of 80, and cuts it to the real
    // length at the end.
    out.resize(start + length * 3);  // no glyph of the code page takes more
    char* at = out.data() + start;
    for (size_t i = 0; i < length; ++i) {
        const auto& u = table.bytes[line[i]];
        // Copies three bytes whatever the glyph's length, then moves on by the real length. The
        // next glyph overwrites the surplus or the last resize drops it, and the room reserved
        // holds even the last copy.
        std::memcpy(at, u.data(), 3);
        at += table.length[line[i]];
    }
    out.resize(static_cast<size_t>(at - out.data()));
}

// Converts through `feed`, which hands the file's bytes to the converter
// and returns false when reading failed.
template <typename Feed>
bool convert(std::string& text, Feed feed) {
    // The converter calls this for each line it has ready, so text grows while feed runs and again
    // during finish().
    reader::PlainText converter([&](const uint8_t* line, size_t length, bool complete) {
        const size_t before = text.size();
        append_line(text, line, length);
        if (!complete && text.size() == before) return;  // an unfinished line of blanks
        text += '\n';
    });
    const bool ok = feed(converter);
    // Runs after a failed read too, so the caller still gets the text that came before the
    // failure.
    converter.finish();
    return ok;
}

}  // namespace

// Appends the file's text to text. The limit is looked at only between blocks, so the result can
// be longer than it by what one block gives.
bool read_file_text(pc::Drive& drive, const pc::DriveFile& file, std::string& text, size_t limit) {
    return convert(text, [&](reader::PlainText& converter) {
        std::vector<uint8_t> buffer(64 * 1024);
        for (uint32_t offset = 0; offset < file.size && text.size() < limit;) {
            const size_t got = drive.read(file, offset, buffer.data(), buffer.size());
            // The loop runs only while bytes are left, so reading none here is a failure and not
            // the end of the file.
            if (got == 0) return false;
            offset += static_cast<uint32_t>(got);
            // The converter wants no more bytes; that ends the file early, but as a success.
            if (!converter.feed(buffer.data(), got)) break;
        }
        return true;
    });
}

namespace {

bool write_all(std::FILE* out, const std::string& text) {
    // The flush belongs to the test: a full disk may show only when the buffered bytes really go
    // out.
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

// Converts through `feed` as convert() does, writing the text to `out` as
// it comes, a buffer at a time: memory does not grow with the file. False
// when reading or writing failed.
template <typename Feed>
bool stream_text(std::FILE* out, Feed feed) {
    constexpr size_t FLUSH_AT = 64 * 1024;
    std::string text;
    text.reserve(FLUSH_AT + 1024);
    bool written = true;
    auto flush = [&] {
        // After a failed write nothing more is written, but the text is still cleared, so memory
        // stays bounded while the rest is converted.
        if (written && !text.empty())
            written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        text.clear();
    };
    const bool read = convert(text, [&](reader::PlainText& converter) {
        // The caller's feed gets this function to hand its blocks to; it returns false when the
        // converter wants no more.
        return feed([&](const uint8_t* data, size_t size) {
            const bool more = converter.feed(data, size);
            if (text.size() >= FLUSH_AT) flush();
            return more;
        });
    });
    // Writes what is left below the threshold, with any line that finish() added.
    flush();
    // fflush stands first so that it runs whatever the other two results are.
    return std::fflush(out) == 0 && written && read;
}

}  // namespace

namespace {

// Appends `text` and blanks up to `width` characters (the text's own
// characters counted as one each), left- or right-aligned.
void append_padded(std::string& out, const std::string& text, size_t characters, size_t width,
                   bool right = false) {
    // A text already as wide as its column goes out whole; nothing is cut.
    if (right && characters < width) out.append(width - characters, ' ');
    out += text;
    if (!right && characters < width) out.append(width - characters, ' ');
}

void append_two_digits(std::string& out, unsigned n) {
    // 7 gives "07"; a number above 99 keeps only its last two digits.
    out += static_cast<char>('0' + n / 10 % 10);
    out += static_cast<char>('0' + n % 10);
}

// The directory as DOS writes it: C:\ART\OLD.
std::string dos_path(char letter, const std::string& directory) {
    std::string path = std::string(1, letter) + ":\\";
    for (char c : directory)
        path += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

}  // namespace

// Name (as wide as the longest), size, date and time, attributes, note.
bool write_listing(pc::Drive& drive, char letter, const std::string& directory, std::FILE* out) {
    std::vector<pc::DriveEntry> entries;
    if (!drive.list(directory, entries)) return false;
    // Twelve is the length of a full 8.3 name, 8 + 1 + 3; longer names widen the column for the
    // whole listing.
    size_t name_width = 12;
    for (const pc::DriveEntry& e : entries) name_width = std::max(name_width, e.name.size());
    std::string text =
        "Directory of " + dos_path(letter, directory) + " (" + drive.describe() + ")\n\n";
    text.reserve(text.size() + (entries.size() + 4) * (name_width + 50));
    // name_chars is given apart from name because a name in UTF-8 can have more bytes than
    // characters, and padding by bytes would shift the columns.
    auto row = [&](const std::string& name, size_t name_chars, const std::string& size,
                   const std::string& when, const std::string& attributes,
                   const std::string& note) {
        // The trailing blanks are cut back no further than this, so a row cannot eat into the one
        // before it.
        const size_t start = text.size();
        append_padded(text, name, name_chars, name_width);
        text += ' ';
        append_padded(text, size, size.size(), 9, true);
        text += "  ";
        append_padded(text, when, when.size(), 20);
        text += "  ";
        append_padded(text, attributes, attributes.size(), 6);
        text += "  ";
        text += note;
        size_t end = text.size();
        while (end > start && text[end - 1] == ' ') --end;
        text.resize(end);
        text += '\n';
    };
    row("NAME", 4, "SIZE", "DATE        TIME", "ATTR", "NOTE");
    uint64_t bytes = 0;
    unsigned files = 0;
    std::string size, when;
    for (const pc::DriveEntry& e : entries) {
        const bool dir = (e.attributes & pc::attribute::DIRECTORY) != 0;
        const bool label = (e.attributes & pc::attribute::VOLUME_LABEL) != 0;
        size.clear();
        // Directories and volume labels count neither as files nor towards the bytes; a label's
        // size column stays empty.
        if (dir) {
            size = "<DIR>";
        } else if (!label) {
            size = std::to_string(e.size);
            bytes += e.size;
            ++files;
        }
        when.clear();
        // A date of 0 means that none was recorded, and the column stays blank.
        if (e.date != 0) {
            // A DOS date holds the years since 1980 in its top seven bits, then four bits of month
            // and five of day: 12 in the top bits is 1992.
            when = std::to_string(1980u + (e.date >> 9));
            when += '-';
            append_two_digits(when, (e.date >> 5) & 15u);
            when += '-';
            append_two_digits(when, e.date & 31u);
            when += "  ";
            append_two_digits(when, e.time >> 11);
            when += ':';
            append_two_digits(when, (e.time >> 5) & 63u);
            when += ':';
            // DOS keeps seconds halved in five bits, so a stored 29 prints as 58.
            append_two_digits(when, (e.time & 31u) * 2);
        }
        // The size of the unconverted name is its width, as code page 437 has one byte for each
        // character.
        row(utf8(e.name), e.name.size(), size, when, attribute_letters(e.attributes), note(e));
    }
    text += "\n" + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
            std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    uint64_t free = 0;
    // The free space is left out when the drive cannot tell it.
    if (drive.free_bytes(free)) text += ", " + std::to_string(free) + " bytes free";
    text += "\n";
    write_all(out, text);
    return true;
}

bool write_plain_text(pc::Drive& drive, const pc::DriveFile& file, std::FILE* out) {
    return stream_text(out, [&](auto give) {
        std::vector<uint8_t> buffer(64 * 1024);
        for (uint32_t offset = 0; offset < file.size;) {
            const size_t got = drive.read(file, offset, buffer.data(), buffer.size());
            if (got == 0) return false;
            offset += static_cast<uint32_t>(got);
            // Leaving the loop here still returns true: the text has ended, though bytes of the
            // file remain.
            if (!give(buffer.data(), got)) break;
        }
        return true;
    });
}

// The same for a stream whose length is not known beforehand, so the reading goes on until fread
// gives nothing.
bool write_plain_text(std::FILE* in, std::FILE* out) {
    return stream_text(out, [&](auto give) {
        std::vector<uint8_t> buffer(64 * 1024);
        for (;;) {
            const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
            // No bytes means either the end or an error, and only ferror tells them apart.
            if (got == 0) return std::ferror(in) == 0;
            if (!give(buffer.data(), got)) return true;
        }
    });
}

// Goes byte by byte, so an ampersand it has just written is not escaped again and UTF-8 passes
// through unchanged. Quotes are replaced too, because the result also goes into quoted attributes.
std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Indexed by the halves of a text attribute: the low four bits for the text, the next three for
// the background.
const char* const PALETTE[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                 "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                 "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string page_head(const std::string& title, const reader::MenuTree& tree) {
    // An attribute of 1Eh gives entry 1, #0000aa, behind text in entry 14, #ffff55. Of the
    // prompt's attribute only the text colour is used.
    const uint8_t a = tree.text_attr, p = tree.prompt_attr;
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           html_escape(title) + "</title>\n<style>\nbody { background: " + PALETTE[(a >> 4) & 7] +
           "; color: " + PALETTE[a & 15] +
           "; font-family: \"DejaVu Sans Mono\", \"Courier New\", monospace; }\n"
           "a { color: inherit; }\nh1, h2, .prompt { color: " +
           PALETTE[p & 15] +
           "; }\npre { line-height: 1.2; }\nul { list-style: none; }\n"
           ".missing { text-decoration: line-through; }\n</style>\n</head>\n<body>\n";
}

// Names both the page on disk and the link in the index, so the two cannot drift apart.
std::string page_name(const std::string& file) {
    return file + ".html";
}

// What was read of one menu file; the entry at k belongs to the name at k in the list of files.
struct Found {
    std::string text;
    bool present = false;
};

void write_panel(const reader::MenuTree& tree, size_t index, const std::vector<Found>& found,
                 const std::vector<std::string>& files, std::set<size_t>& open, std::string& html) {
    // open holds the panels being written from the first one down to here. One that leads back to
    // itself is skipped, which ends the recursion.
    if (index >= tree.panels.size() || open.count(index)) return;
    open.insert(index);
    const reader::MenuPanel& panel = tree.panels[index];
    html += "<section>\n<h2>" + html_escape(utf8(panel.title)) + "</h2>\n<ul>\n";
    for (const reader::MenuItem& item : panel.items) {
        const std::string label = html_escape(utf8(item.label));
        html += "<li>";
        if (!item.file.empty()) {
            size_t k = 0;
            while (k < files.size() && files[k] != item.file) ++k;
            if (found[k].present) {
                html += "<a href=\"" + html_escape(page_name(item.file)) + "\">" + label + "</a>";
            } else {
                html += "<span class=\"missing\">" + label + "</span> (" + html_escape(item.file) +
                        ": missing)";
            }
        } else {
            html += label;
        }
        // The sub-menu is written before the item's closing tag, so the lists nest as the menus
        // do.
        if (item.panel >= 0) {
            html += "\n";
            write_panel(tree, static_cast<size_t>(item.panel), found, files, open, html);
        }
        html += "</li>\n";
    }
    html += "</ul>\n</section>\n";
    // Taken out again so that another item can show the same panel; only a loop is held back, not
    // a repeat.
    open.erase(index);
}

// The text with each line in an element of its own, id="L1" for the first,
// so that a link can point at a line.
std::string numbered_lines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t number = 1;
    // For "a\n\nb" this gives L1 "a", L2 empty and L3 "b". A newline at the very end starts no
    // further line, and an empty text gives none.
    for (size_t at = 0; at < text.size(); ++number) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out += "<span id=\"L" + std::to_string(number) + "\">" +
               html_escape(text.substr(at, end - at)) + "</span>\n";
        at = end + 1;
    }
    return out;
}

bool write_text_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that the file is closed after a failed write too, and its own failure
    // counts.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// Returns an exit status: 1 when the directory or an output file cannot be made, else 0. A file
// that a menu names but no drive has is reported and struck through in the index, and the export
// goes on.
int write_site(const reader::MenuTree& tree, pc::Drive* current, pc::Drive* drive_a,
               const std::string& directory, const std::string& program, std::FILE* messages) {
    // A directory that exists already is used as it is, and files of the same names in it are
    // overwritten.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(messages, "%s: --export=%s: %s\n", program.c_str(), directory.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Every file the menus name, once, in menu order.
    const std::vector<std::string> files = menu_files(tree);
    std::vector<Found> found(files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        // The current drive is tried before drive A, and the first that gives the whole file wins.
        // Either pointer may be null.
        for (pc::Drive* drive : {current, drive_a}) {
            pc::DriveFile file;
            if (!drive || !drive->open_path(files[k], file)) continue;
            found[k].present = read_file_text(*drive, file, found[k].text);
            drive->close(file);
            if (found[k].present) break;
        }
        if (!found[k].present)
            std::fprintf(messages, "%s: --export: %s: not found\n", program.c_str(),
                         files[k].c_str());
    }
    auto fail = [&](const std::string& path) {
        std::fprintf(messages, "%s: --export: %s: %s\n", program.c_str(), path.c_str(),
                     std::strerror(errno));
        return 1;
    };
    for (size_t k = 0; k < files.size(); ++k) {
        if (!found[k].present) continue;
        // The new ending is added to the full name: EDITOR.TXT becomes EDITOR.TXT.txt and
        // EDITOR.TXT.html, so files that differ only in their extension stay apart.
        const std::string txt = directory + "/" + files[k] + ".txt";
        // The first write that fails ends the export; files written before it stay.
        if (!write_text_file(txt, found[k].text)) return fail(txt);
        const std::string page = page_head(files[k], tree) + "<p><a href=\"index.html\">" +
                                 html_escape(utf8(tree.magazine)) + "</a> &middot; <a href=\"" +
                                 html_escape(files[k]) + ".txt\">" + html_escape(files[k]) +
                                 " as text</a></p>\n<pre>\n" + numbered_lines(found[k].text) +
                                 "</pre>\n</body>\n</html>\n";
        const std::string html = directory + "/" + page_name(files[k]);
        if (!write_text_file(html, page)) return fail(html);
    }
    std::string index = page_head(utf8(tree.magazine), tree) + "<h1>" +
                        html_escape(utf8(tree.magazine)) + "</h1>\n";
    std::set<size_t> open;
    // Starts at panel 0, the main menu; the other panels come in through the items that lead to
    // them.
    write_panel(tree, 0, found, files, open, index);
    index += "</body>\n</html>\n";
    const std::string path = directory + "/index.html";
    if (!write_text_file(path, index)) return fail(path);
    return 0;
}

}  // namespace host
