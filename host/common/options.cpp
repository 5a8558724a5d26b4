/*
 * Turns a command line into an Options struct for one of the two readers, or into help or version
 * text, or into one error message. Each argument is split at its first "=", looked up in the
 * option table for the reader asked for, then handled by a chain of branches that check the value
 * and store it. Numbers take their ranges from the same table entry, both for the check and for
 * the message. Arguments are taken left to right and the first bad one ends the parse; rules
 * between options are checked after the last argument, so their order on the line does not matter.
 */
#include "host/common/options.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "host/common/keyboard.h"
#include "host/common/messages.h"
#include "host/common/option_table.h"

namespace host {

namespace {

const char* const VERSION = "0.1.0";

// Takes plain decimal digits only: a sign, a blank or an empty text fails. `value` is also written
// when the number is out of range, so callers may use it only after a true result.
bool parse_number(const std::string& text, long low, long high, long& value) {
    // Nine digits are at most 999999999, which fits a 32-bit long, so strtol below cannot
    // overflow. Leading zeros count: "0000000064" is refused for its length.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// Keys from a file: words as --keys takes them, blanks and line ends
// between them, "#" to the end of a line a comment. "" or the reason.
std::string read_key_file(const std::string& path, std::vector<pc::KeyPress>& keys) {
    // Bounds the line buffer, so a file without line ends cannot make it grow.
    constexpr std::streamsize LINE_LIMIT = 1 << 20;
    constexpr size_t FILE_LIMIT = 64 << 20;  // some ten million keys
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::strerror(errno);
    // One byte more than the longest line, for the NUL that getline puts after the text.
    std::vector<char> line(static_cast<size_t>(LINE_LIMIT) + 1);
    std::string bad;
    size_t total = 0;
    for (size_t number = 1;; ++number) {
        in.getline(line.data(), LINE_LIMIT + 1);
        const std::streamsize got = in.gcount();
        if (in.bad()) return std::strerror(errno);
        // Failing before the end of the file with a full buffer means the line goes on past the
        // limit. A line of exactly 1 MiB still passes, as its line end is found first.
        if (in.fail() && !in.eof()) {
            if (got >= LINE_LIMIT) return "line " + std::to_string(number) + " is over 1 MiB";
            in.clear();
        }
        // A file that ends in a line end gives one last read of nothing, which is not a line. A
        // last line without its end has got > 0 and is still parsed; the check at the foot of the
        // loop then stops.
        if (got == 0 && in.eof()) break;
        total += static_cast<size_t>(got);
        if (total > FILE_LIMIT) return "larger than 64 MiB";
        // The line without its end; a NUL in it is a byte like any other.
        std::string text(line.data(), static_cast<size_t>(got) - (in.eof() ? 0 : 1));
        // The first "#" cuts the line wherever it stands, even inside a word, so a key cannot be
        // written with that character in a file.
        const size_t comment = text.find('#');
        if (comment != std::string::npos) text.erase(comment);
        if (!parse_key_list(text, keys, bad))
            return "line " + std::to_string(number) + ": unknown key '" + bad + "'";
        if (in.eof()) break;
    }
    return "";
}

// Gives the letter in upper case, "a" as 'A'. `letter` is left alone on failure, so a caller may
// pass a field that already holds a default.
bool drive_letter(const std::string& text, char& letter) {
    if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return true;
}

}  // namespace

// Splits "A:TOC.TXT" into 'A' and "TOC.TXT"; a value without a colon in second place, such as
// "TOC.TXT", is all path on `current_drive`. False only when what stands before that colon is no
// letter, as in "1:X"; `path` is set by then but `letter` is not. An empty path, as from "A:",
// counts as success, so callers that need a file must check for it.
bool split_drive_argument(const std::string& value, char current_drive, char& letter,
                          std::string& path) {
    if (value.size() >= 2 && value[1] == ':') {
        path = value.substr(2);
        return drive_letter(value.substr(0, 1), letter);
    }
    letter = current_drive;
    path = value;
    return true;
}

// Done means `out` holds text to print, Error that `error` holds the message, Run that `options`
// is ready. On Error `options` may be partly filled, since values are stored as they are met. A
// repeated single-valued option keeps its last value, while drives, disks and the tail collect
// entries.
ParseOutcome parse_options(int argc, char** argv, const std::string& program, Reader reader,
                           Options& options, std::string& out, std::string& error,
                           const std::string& magazine) {
    std::optional<std::string> disk_argument;  // the one word that is no option
    // --catalogue takes many disks (or part folders) where the others take one.
    bool many_disks = false;
    // A pass of its own, because a disk may stand before --catalogue= on the line and must already
    // be treated as one of many. It stops at "--" as the main loop does, so words of the tail
    // cannot switch it on.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        many_disks = many_disks || std::string_view(argv[i]).starts_with("--catalogue=");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // Everything after "--" is kept word for word, without any check.
            for (int j = i + 1; j < argc; ++j) options.tail.emplace_back(argv[j]);
            break;
        }
        // Only the first "=" splits, so "--search=a=b" has the value "a=b". has_value tells
        // "--list" from "--list=", which both leave `value` empty.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const bool has_value = eq != std::string::npos;
        const std::string value = has_value ? arg.substr(eq + 1) : "";
        // Messages quote what the user typed, so control characters are escaped before they can
        // reach a terminal.
        auto bad_value = [&](const std::string& why) {
            error = program + ": " + escape_controls(why);
            return ParseOutcome::Error;
        };
        // Options are the table's, and only this reader's.
        const OptionSpec* spec = arg.empty() || arg[0] != '-' ? nullptr : find_option(name);
        // Past this check an argument that starts with "-" has a table entry, which range() and
        // in_range() rely on when they read `spec`.
        if (!arg.empty() && arg[0] == '-' && (!spec || !(spec->readers & reader)))
            return bad_value("unknown option '" + arg + "' (see --help)");
        // "from LOW to HIGH" of a number's option.
        auto range = [&]() {
            return "from " + std::to_string(spec->low) + " to " + std::to_string(spec->high);
        };
        // False for a missing value too, so the number options need no separate check for one. The
        // number may be unset then and must not be read.
        auto in_range = [&](long& number) {
            return has_value && parse_number(value, spec->low, spec->high, number);
        };
        auto needs_value = [&]() { return !has_value; };
        auto takes_no_value = [&]() { return has_value; };

        // Returns at once: arguments after --help or --version are not looked at, but an error
        // before it wins. With a value, as in "--help=x", neither branch matches and the last one
        // reports an unknown option.
        if ((name == "--help" || name == "-h") && !has_value) {
            out = help_text(program, magazine, reader);
            return ParseOutcome::Done;
        } else if (name == "--version" && !has_value) {
            out = program + " " + VERSION + "\n";
            return ParseOutcome::Done;
        } else if (name == "--drive") {
            char letter;
            // At least three characters, so "A:" without a path is refused; "a:disk" is stored as
            // 'A' and "disk".
            if (needs_value() || value.size() < 3 || value[1] != ':' ||
                !drive_letter(value.substr(0, 1), letter))
                return bad_value("--drive needs X:PATH, e.g. --drive=A:disk");
            options.drives.emplace_back(letter, value.substr(2));
        } else if (name == "--current-drive") {
            if (needs_value() || !drive_letter(value, options.current_drive))
                return bad_value("--current-drive needs a drive letter A to Z");
        } else if (name == "--adapter") {
            if (value == "colour" || value == "color") {
                options.mono = false;
            } else if (value == "mono") {
                options.mono = true;
            } else {
                return bad_value("--adapter must be colour or mono");
            }
        } else if (name == "--memory") {
            long kib;
            if (!in_range(kib)) return bad_value("--memory needs a size in KiB " + range());
            // The field has 16 bits, so the table's upper limit for --memory must stay within
            // 65535; 65536 would be stored as 0.
            options.memory_kib = static_cast<uint16_t>(kib);
        } else if (name == "--coprocessor") {
            if (takes_no_value()) return bad_value("--coprocessor takes no value");
            options.coprocessor = true;
        } else if (name == "--dos") {
            if (value == "1") {
                options.dos_major = 1;
            } else if (value == "2") {
                options.dos_major = 2;
            } else {
                return bad_value("--dos must be 1 or 2");
            }
        } else if (name == "--headless") {
            if (takes_no_value()) return bad_value("--headless takes no value");
            options.headless = true;
        } else if (name == "--keys") {
            std::string bad;
            if (needs_value()) return bad_value("--keys needs a list of keys");
            if (!parse_key_list(value, options.keys, bad))
                return bad_value("--keys: unknown key '" + bad + "'");
        } else if (name == "--keys-file") {
            if (needs_value() || value.empty()) return bad_value("--keys-file needs a file");
            // The file is read here, during the parse, into the same list that --keys fills, so a
            // bad key stops the start like any bad option.
            const std::string why = read_key_file(value, options.keys);
            if (!why.empty()) return bad_value("--keys-file=" + value + ": " + why);
        } else if (name == "--demo-timeout") {
            long seconds;
            if (!in_range(seconds))
                return bad_value("--demo-timeout needs a number of seconds " + range());
            options.demo_timeout = static_cast<int>(seconds);
        } else if (name == "--window" || name == "--aspect") {
            if (takes_no_value()) return bad_value(name + " takes no value");
            (name == "--window" ? options.window : options.aspect) = true;
        } else if (name == "--line") {
            long line;
            if (!in_range(line)) return bad_value("--line needs a line number " + range());
            options.line = static_cast<int>(line);
        } else if (name == "--scale") {
            long factor;
            if (!in_range(factor)) return bad_value("--scale needs a whole factor " + range());
            options.scale = static_cast<int>(factor);
        } else if (name == "--dump-png" || name == "--font" || name == "--screenshot-dir") {
            if (needs_value() || value.empty()) return bad_value(name + " needs a value");
            if (name == "--dump-png") options.dump_png = value;
            if (name == "--font") options.font = value;
            if (name == "--screenshot-dir") options.screenshot_dir = value;
        } else if (name == "--demo-speed") {
            long rate;
            // The two words are tried before the number. A number has at most nine digits and no
            // sign, so it always fits the 32-bit field.
            if (value == "pc") {
                options.demo_speed = DEMO_SPEED_PC;
            } else if (value == "max") {
                options.demo_speed = DEMO_SPEED_MAX;
            } else if (!in_range(rate)) {
                return bad_value("--demo-speed must be pc, max or instructions a second (" +
                                 std::to_string(spec->low) + " up)");
            } else {
                options.demo_speed = static_cast<uint32_t>(rate);
            }
        } else if (name == "--mute") {
            if (takes_no_value()) return bad_value("--mute takes no value");
            options.mute = true;
        } else if (name == "--audio") {
            if (needs_value() || value.empty()) return bad_value("--audio needs a file");
            options.audio = value;
        } else if (name == "--demo-writable") {
            if (takes_no_value()) return bad_value("--demo-writable takes no value");
            options.demo_writable = true;
        } else if (name == "--dump" || name == "--dump-text" || name == "--trace" ||
                   name == "--demo-runner" || name == "--demo-log") {
            if (needs_value() || value.empty()) return bad_value(name + " needs a value");
            if (name == "--dump") options.dump = value;
            if (name == "--dump-text") options.dump_text = value;
            if (name == "--trace") options.trace = value;
            if (name == "--demo-runner") options.demo_runner = value;
            if (name == "--demo-log") options.demo_log = value;
        } else if (name == "--list") {
            char letter;
            // Bare "--list" is allowed, as are "A", "A:" and "A:ART"; "--list=" and "AB" are not.
            // The separate flag is needed because the target is empty for the bare form.
            if (has_value && (value.empty() || !drive_letter(value.substr(0, 1), letter) ||
                              (value.size() > 1 && value[1] != ':')))
                return bad_value("--list needs a drive letter, e.g. --list=A or --list=A:ART");
            options.list = true;
            options.list_target = value;
        } else if (name == "--view" || name == "--cat") {
            char letter;
            std::string path;
            // Only a check: the letter and path are dropped and the value is stored as typed. 'C'
            // merely fills the parameter, so the result does not depend on whether --current-drive
            // was already seen.
            if (needs_value() || !split_drive_argument(value, 'C', letter, path) || path.empty())
                return bad_value(name + " needs a file, e.g. " + name + "=A:TOC.TXT");
            (name == "--view" ? options.view : options.cat) = value;
        } else if (name == "--export") {
            // An empty value must be refused here, because the count of modes after the loop takes
            // an empty string to mean that the option was not given.
            if (needs_value() || value.empty()) return bad_value("--export needs a directory");
            options.export_dir = value;
        } else if (name == "--search") {
            // Blanks and tabs alone are refused as well, since they hold no word to look for.
            if (needs_value() || value.find_first_not_of(" \t") == std::string::npos)
                return bad_value("--search needs words, e.g. --search=\"disk drive\"");
            options.search = value;
        } else if (name == "--catalogue") {
            if (needs_value() || value.empty()) return bad_value("--catalogue needs a directory");
            options.catalogue_dir = value;
        } else if (name == "--catalogue-part" || name == "--catalogue-merge") {
            if (takes_no_value()) return bad_value(name + " takes no value");
            (name == "--catalogue-part" ? options.catalogue_part : options.catalogue_merge) = true;
        } else if (many_disks && !arg.empty() && arg[0] != '-') {
            struct stat st {};
            bool there = ::stat(arg.c_str(), &st) == 0;
            // The whole argument is tried first, so a real name with a colon in it works. Then
            // each part before a colon is tried from the left: for "a:b.zip:DISK" first "a", then
            // "a:b.zip". Such a part must be a regular file, not a folder; whether the member
            // exists is not checked here.
            for (size_t colon = arg.find(':'); !there && colon != std::string::npos;
                 colon = arg.find(':', colon + 1))
                there = ::stat(arg.substr(0, colon).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (!there) return bad_value("--catalogue: '" + arg + "' is not there");
            options.disks.push_back(arg);
        } else if (!arg.empty() && arg[0] != '-') {
            // A disk as the only argument: drive C, as less and DOSBox take it.
            struct stat st {};
            // A path that is there, or ARCHIVE:MEMBER (an archive that is).
            bool there = ::stat(arg.c_str(), &st) == 0;
            for (size_t colon = arg.find(':'); !there && colon != std::string::npos;
                 colon = arg.find(':', colon + 1))
                there = ::stat(arg.substr(0, colon).c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (!there)
                return bad_value("'" + arg + "' is neither an option nor a disk (to map one: " +
                                 "--drive=C:PATH; see --help)");
            // Kept apart from options.drives, which --drive fills too, so that only a second bare
            // disk is an error and the message can name the first one.
            if (disk_argument) {
                return bad_value("one disk only: '" + arg + "' after '" + *disk_argument +
                                 "' (map drives with --drive=C:PATH, --drive=A:PATH)");
            }
            disk_argument = arg;
            options.drives.emplace_back('C', arg);
        } else {
            // Reached by an empty argument, and by --help or --version with a value.
            return bad_value("unknown option '" + arg + "' (see --help)");
        }
    }
    // Counts the kinds of output asked for, not the arguments: --view given twice counts once,
    // --view with --cat counts two and is refused. --list is counted by its flag, as its target
    // may be empty.
    const int modes = (options.list ? 1 : 0) + !options.view.empty() + !options.cat.empty() +
                      !options.export_dir.empty() + !options.catalogue_dir.empty() +
                      !options.search.empty();
    if (modes > 1) {
        error = program +
                ": --list, --view, --cat, --export, --catalogue and --search go one at a time";
        return ParseOutcome::Error;
    }
    if (options.window && options.headless) {
        error = program + ": --window and --headless exclude each other";
        return ParseOutcome::Error;
    }
    return ParseOutcome::Run;
}

}  // namespace host
