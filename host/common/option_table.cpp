/*
 * Keeps the readers' command-line options in one constant table and makes the texts about them
 * from it: --help, the README's table, the man pages' lists, and the words and case branches of
 * the bash completion. Each of these functions walks the table from the top, takes the entries
 * that concern it and returns a new string. They share the helpers above them: with_range fills in
 * numbers, wrap sets lines for a terminal, and roff, sentence and man_form write man page source.
 * A `help` text is printed as it stands, while `readme` and `man` texts are Markdown, which roff
 * translates for the man pages. option_table and find_option give access to the entries
 * themselves.
 */
#include "host/common/option_table.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace host {

namespace {

using enum ValueCompletion;

// Every option of both readers, in the order --help, the README and the
// man pages list them. {low} and {high} in a text are the number's range.
const OptionSpec OPTIONS[] = {
    {.name = "--drive",
     .value = "=X:PATH",
     .readers = FOR_BOTH_READERS,
     .completion = Drive,
     .help = "map DOS drive X to a host directory, a floppy image or an archive (zip, 7z, tar, "
             "...; read-only; repeatable); ARCHIVE:MEMBER is one floppy image in an archive "
             "of several; drive C is the working directory unless mapped elsewhere",
     .readme = "map DOS drive X to a host directory, a floppy image, or an archive libarchive "
               "reads (zip, 7z, tar and its compressed forms, cab, LHA, RAR, cpio, ISO 9660; "
               "read-only; an archive of one floppy image and no other 8.3 file at its root is "
               "that image, and `ARCHIVE:MEMBER` opens the floppy image at the path MEMBER in an "
               "archive of several) (repeatable); drive C is the working directory unless mapped "
               "elsewhere; an unmapped drive holds no files"},
    {.name = "--current-drive",
     .value = "=X",
     .readers = FOR_BOTH_READERS,
     .help = "the current DOS drive, A to Z (default C)",
     .readme = "the current drive, A to Z (default C)"},
    {.name = "--adapter",
     .value = "=colour|mono",
     .readers = FOR_BOTH_READERS,
     .completion = Words,
     .words = "colour mono",
     .help = "display adapter (default colour)",
     .readme = "display adapter (default colour)"},
    {.name = "--memory",
     .value = "=KIB",
     .readers = FOR_BOTH_READERS,
     .low = 16,
     .high = 640,
     .help = "memory size in KiB, {low} to {high} (default 640)",
     .readme = "memory size (INT 12h), {low} to {high} (default 640)"},
    {.name = "--coprocessor",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .help = "the machine has a maths coprocessor",
     .readme = "a maths coprocessor is present (equipment word bit 1)"},
    {.name = "--dos",
     .value = "=1|2",
     .readers = FOR_BOTH_READERS,
     .completion = Words,
     .words = "1 2",
     .help = "DOS major version (default 2)",
     .readme = "DOS major version (default 2; 1 makes function 30h answer 0)"},
    {.name = "--headless",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .help = "no terminal: keys from --keys, the run ends when they are used up",
     .readme = "no terminal: keys come from `--keys`; the run ends when a key read finds none "
               "left (exit status 0)"},
    {.name = "--keys",
     .value = "=LIST",
     .readers = FOR_BOTH_READERS,
     .help = "keys typed ahead, separated by blanks: F1..F10, Esc, PgUp, PgDn, Home, End, Up, "
             "Down, Plus, Minus, Enter, Space, F11 (the search line), F12 (a screenshot), a "
             "printable character, or "
             "AA:SS in hex; repeated --keys and --keys-file add up, in order",
     .readme = "keys typed ahead, separated by blanks: F1..F10, Esc, PgUp, PgDn, Home, End, Up, "
               "Down, Plus, Minus, Enter, Space, F11 (the search line), F12 (a screenshot), one "
               "printable character, "
               "or `AA:SS` in hex (ASCII, scan code), e.g. `00:54` for Shift-F1; repeated "
               "`--keys` and `--keys-file` add up, in command-line order"},
    {.name = "--keys-file",
     .value = "=FILE",
     .readers = FOR_BOTH_READERS,
     .completion = File,
     .help = "keys as --keys takes them, separated by blanks or line ends; # to the end of a "
             "line is a comment (the key # is 23:04)",
     .readme = "keys as `--keys` takes them, separated by blanks or line ends; `#` to the end "
               "of a line is a comment (the key `#` is `23:04`)"},
    {.name = "--dump",
     .value = "=FILE",
     .readers = FOR_BOTH_READERS,
     .completion = File,
     .help = "at the end, the 4000 bytes of the text screen (- for standard output)",
     .readme = "at the end, the 4,000 bytes of the text screen from where the adapter's picture "
               "starts (character, attribute; row by row); `-` for standard output"},
    {.name = "--dump-text",
     .value = "=FILE",
     .readers = FOR_BOTH_READERS,
     .completion = File,
     .help = "at the end, the 25 rows as UTF-8 text (- for standard output)",
     .readme = "at the end, the 25 rows as UTF-8 text (80 characters, or 40 in a 40-column "
               "mode), code page 437 glyphs mapped to Unicode; `-` for standard output"},
    {.name = "--trace",
     .value = "=FILE",
     .readers = FOR_BOTH_READERS,
     .completion = File,
     .help = "log every firmware, DOS and port call",
     .readme = "the service log, one line per call (below)",
     .man = "the service log: every firmware, DOS and port call, one line each"},
    {.name = "--demo-runner",
     .value = "=COMMAND",
     .readers = FOR_SHOWCASE_READER,
     .completion = Words,
     .words = "builtin dosbox simulated",
     .help = "run demo programs with COMMAND: builtin (the default: the reader's own 8086 and "
             "DOS), dosbox, simulated, or another runner, called as COMMAND X: DIR PROGRAM "
             "TAIL; only a command named dosbox (or a path ending in /dosbox) is given "
             "DOSBox's own arguments",
     .readme = "how the showcase reader runs demo programs: `builtin` (the default: the "
               "reader's own 8086 and DOS, below), `dosbox`, `simulated` (a stand-in for "
               "tests), or another runner, called as `COMMAND X: DIR PROGRAM TAIL`; only a "
               "command named `dosbox` (or a path ending in `/dosbox`) gets DOSBox's own "
               "arguments",
     .man = "how the showcase reader runs demo programs: `builtin` (the default: the reader's "
            "own 8086 and DOS), `dosbox`, `simulated` (a stand-in for tests), or another "
            "runner, called as `COMMAND X: DIR PROGRAM TAIL`; only a command named `dosbox` "
            "(or a path ending in `/dosbox`) gets DOSBox's own arguments"},
    {.name = "--demo-speed",
     .value = "=pc|max|N",
     .readers = FOR_SHOWCASE_READER,
     .low = 1000,
     .high = 999999999,
     .completion = Words,
     .words = "pc max",
     .help = "the built-in runner's speed: an IBM PC's (default), as fast as it goes, or N "
             "instructions a second, {low} up",
     .readme = "the built-in runner's speed: an IBM PC's (the default: the 8088 at 4.77 MHz, "
               "each instruction taking its documented clock count), as fast as it goes, or N "
               "instructions a second, {low} up"},
    {.name = "--demo-writable",
     .value = "",
     .readers = FOR_SHOWCASE_READER,
     .help = "files a demo writes go to the folder drive itself, not to a private overlay kept "
             "for the run",
     .readme = "files a demo creates, writes, removes or renames go to the folder drive "
               "itself, in its root and in its own folders alike, only to their own regular "
               "files (a symbolic link, a dangling one too, a FIFO, device or socket, or a file "
               "with another name elsewhere is access denied, a folder that is a link is not "
               "written, and nothing is created through a link; folders the demo makes and "
               "their files stay in memory); without it they go to a private overlay in memory "
               "that ends with the run: a file written is the drive's file it started as and "
               "the 4 KiB pages the run changed, and the run's own pages on all drives hold at "
               "most 32 MiB (the most a DOS 2.x disk held; past that a write is short, AX the "
               "bytes written, as DOS answers a full disk) (images and archives are never "
               "written)"},
    {.name = "--dump-png",
     .value = "=FILE",
     .readers = FOR_BOTH_READERS,
     .completion = File,
     .help = "at the end, the text screen as a PNG, 640 pixels by 25 glyphs of the font "
             "(640x400 in an 8x16 font; - for standard output)",
     .readme = "at the end, the text area as a PNG (a palette of the adapter's colours it uses, "
               "at 1, 2 or 4 bits a pixel) 640 pixels wide and 25 glyphs of the font high: "
               "640×400 in the default 8×16 font, 640×350 in an 8×14 one; the 80×25 cells "
               "(40×25 twice as wide), no border, blinking characters in their visible phase, "
               "the cursor unless hidden (a CGA graphics mode's picture fills the same area); "
               "`-` for standard output"},
    {.name = "--font",
     .value = "=FILE",
     .readers = FOR_BOTH_READERS,
     .completion = File,
     .help = "the PSF font of the pictures (default: the console-data package's "
             "default8x16.psf.gz)",
     .readme = "the pictures' font: a PSF1 or PSF2 font (gzip-compressed or not) of 256 glyphs "
               "8 pixels wide and 1 to 32 high, in code page 437 order (default: "
               "`default8x16.psf.gz` of the console-data package); its height sets the height "
               "of `--dump-png`'s and F12's pictures and of the window"},
    {.name = "--screenshot-dir",
     .value = "=DIR",
     .readers = FOR_BOTH_READERS,
     .completion = Directory,
     .help = "where F12 puts its screenshots (default .)",
     .readme = "where F12 writes `PROGRAM-001.png`, `PROGRAM-002.png`, ... (default the working "
               "directory; never over an existing file)"},
    {.name = "--window",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .help = "show the screen in a window with the PC's font (SDL)",
     .readme = "the screen in a window (SDL2): the PC's font, framed in the border colour; "
               "Alt+Enter for full screen; closing the window quits as Ctrl-C does, and so "
               "does the X server going away (one line says so, none of Xlib's)"},
    {.name = "--scale",
     .value = "=N",
     .readers = FOR_BOTH_READERS,
     .low = 1,
     .high = 16,
     .help = "window: N screen pixels a pixel, {low} to {high} (default: the largest that fits)",
     .readme = "the window's whole scale factor, {low} to {high} (default the largest that fits "
               "the display)"},
    {.name = "--aspect",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .help = "window: stretched to 4:3 as the monitor showed it",
     .readme = "the window's picture stretched to 4:3, as the monitor showed it"},
    {.name = "--demo-timeout",
     .value = "=SECONDS",
     .readers = FOR_SHOWCASE_READER,
     .low = 1,
     .high = 3600,
     .help = "time limit of demo runs nobody can watch, {low} to {high} (default 30)",
     .readme = "time limit of demo runs nobody can watch (headless), {low} to {high} (default "
               "30): the child's time or the wall clock's, whichever comes first (DOS calls "
               "that are slow on the host count)"},
    {.name = "--mute",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .help = "no sound (the PC speaker of demos on the built-in runner)",
     .readme = "no sound: the PC speaker of a demo on the built-in runner is heard through "
               "SDL2's audio in the terminal and the window (where a sound device exists; none "
               "open is no error) and through Web Audio in the page after the first key"},
    {.name = "--audio",
     .value = "=FILE",
     .readers = FOR_SHOWCASE_READER,
     .completion = File,
     .help = "write what the PC speaker played to FILE, a 16-bit mono 44,100 Hz WAV, in the "
             "demos' own time (headless too)",
     .readme = "write what the PC speaker played to FILE, a 16-bit mono 44,100 Hz WAV, in the "
               "demos' own time (the child's clock, also headless); `-` for standard output"},
    {.name = "--demo-log",
     .value = "=FILE",
     .readers = FOR_SHOWCASE_READER,
     .completion = File,
     .help = "append the demo runner's messages to FILE",
     .readme = "append the demo runner's messages to FILE, each run under a line `== PROGRAM "
               "run by RUNNER` (at most 256 KiB a run, then a note of what was left out); on "
               "the built-in runner first the child's console transcript: what it wrote to "
               "standard output and error and through DOS's character calls (02h, 06h, 09h, 40h "
               "to the console, and the echo of 01h and 0Ah), as UTF-8 lines in the PC's glyphs "
               "(code page 437; CR, backspace and tab move as on the screen, each line without "
               "trailing blanks)"},
    {.name = "--list",
     .value = "[=X[:DIR]]",
     .readers = FOR_BOTH_READERS,
     .help = "list the files of a drive (default the current one) or of a directory on it, "
             "and exit",
     .readme = "the files of the current drive, drive X or a directory on it as a table headed "
               "by its DOS path (`Directory of C:\\ART`, then what the drive is) (name, as wide "
               "as the longest, size, date and time, attributes RHSVDA, and why an entry cannot "
               "be opened: directory, volume label, no 8.3 name, damaged, too large, unsafe "
               "name), ending with the files' count and bytes and, on an image, the bytes free "
               "as DOS's DIR counts them; the reader does not start",
     .readme_forms = "`--list`, `--list=X`, `--list=X:DIR`"},
    {.name = "--cat",
     .value = "=[X:]PATH",
     .readers = FOR_BOTH_READERS,
     .help = "write one file as UTF-8 text, converted as the viewer shows it, to standard "
             "output; --cat=- converts standard input",
     .readme = "the file as UTF-8 text on standard output, converted as the loader converts it "
               "(80-column lines, TAB to the next multiple of 8, CR dropped, up to Ctrl-Z or "
               "the end of the file), each line without its trailing blanks, with no 64 KiB "
               "limit; `--cat=-` converts standard input; written as it is converted, in "
               "bounded memory; status 1 when the file is not there or is a directory (said "
               "so), or when an archive member fails its checksum on the way (the text up to "
               "there is written)"},
    {.name = "--view",
     .value = "=[X:]PATH",
     .readers = FOR_BOTH_READERS,
     .help = "show one file in the viewer, as the menus do; Esc leaves",
     .readme = "straight into the viewer on the file with the reader's own loader, prompts and "
               "keys; Esc leaves the program; a missing or too large file: the reader's prompt, "
               "a key, status 1"},
    {.name = "--line",
     .value = "=N",
     .readers = FOR_BOTH_READERS,
     .low = 1,
     .high = 65535,
     .help = "with --view: bring line N ({low} to {high}, as --cat counts) into view with the "
             "viewer's own keys",
     .readme = "with `--view`: line N as `--cat` counts (1-based, {low} to {high}) brought into "
               "view with the viewer's own line and page moves, typed as keys; a line past the "
               "end: as far as the viewer goes"},
    {.name = "--export",
     .value = "=DIR",
     .readers = FOR_BOTH_READERS,
     .completion = File,
     .help = "write the issue as a small site: index.html and one UTF-8 text page per article "
             "the menus name",
     .readme = "the issue as a small site: `index.html` with the menus as on screen (each entry "
               "linking its article, missing files marked), and for each file the menus name "
               "`NAME.html` (the text in the reader's colours, monospace) and `NAME.txt` "
               "(UTF-8); files are found on the current drive, then drive A; one line on "
               "standard error per missing file"},
    {.name = "--catalogue",
     .value = "=DIR",
     .readers = FOR_BOTH_READERS,
     .completion = Directory,
     .help = "a library of issues: each DISK exported as --export does into a folder of DIR "
             "(each floppy image of an archive of several as its own issue), on every core, "
             "and DIR/index.html listing them with one search box over every article",
     .readme = "a library of issues, `--catalogue=DIR DISK...`: each disk (a folder, floppy "
               "image or archive as `--drive` takes it; each floppy image of an archive of "
               "several as its own issue, as `ARCHIVE:MEMBER` opens it) exported as `--export` "
               "does into a folder of DIR named after it, on every core, and `DIR/index.html` "
               "listing the issues (magazine, issue and date as the title panel shows them, the "
               "disk's name) with one search box over every article of every issue, answered in "
               "the page from `search-index.js` beside it; a disk that cannot be opened is one "
               "line on standard error, the others are catalogued, and the status is 1"},
    {.name = "--catalogue-part",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .help = "with --export=DIR: also write the disk's share of a catalogue, "
             "DIR/catalogue-part.txt, for --catalogue-merge",
     .readme = "with `--export=DIR`: also writes the disk's share of a catalogue beside the "
               "export, `DIR/catalogue-part.txt` (its line in the list of issues and the "
               "articles its search index takes from the `NAME.txt` files)"},
    {.name = "--catalogue-merge",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .help = "with --catalogue=DIR: the arguments are folders written by --export "
             "--catalogue-part; writes DIR/index.html and the search index from them",
     .readme = "with `--catalogue=DIR`, `--catalogue=DIR --catalogue-merge PART_DIR...`: the "
               "arguments are folders that `--export=PART_DIR --catalogue-part` wrote (on this "
               "host or others); writes `DIR/index.html` and its search index from them, "
               "linking each folder where it is; a folder without a readable part is one line "
               "on standard error and status 1"},
    {.name = "--search",
     .value = "=WORDS",
     .readers = FOR_BOTH_READERS,
     .help = "print every line of the files the menus name that holds all the words, as "
             "NAME:LINE: text",
     .readme = "every line of every file the menus name (in the order of the menus, each file "
               "once) that holds all the words (separated by blanks), letters compared without "
               "case and accents (`É`, `é` and `e` alike; `Ñ` and `n`), as `NAME:LINE: text`: "
               "LINE counted from 1 and the text as `--cat` writes the file (UTF-8); files are "
               "found as `--export` finds them, one line on standard error per missing file; "
               "status 0 with hits, 1 with none"},
    {.name = "--help",
     .value = "",
     .readers = FOR_BOTH_READERS,
     .readme = "`--help` names the magazine and lists the reader's own options",
     .man = "the options of this program and its keys; the version",
     .readme_forms = "`-h`, `--help`, `--version`"},
    {.name = "--version", .value = "", .readers = FOR_BOTH_READERS},
};

// {low} and {high} in `text` replaced by the option's range.
std::string with_range(const OptionSpec& option, const char* text) {
    // Works on a copy, so the entry keeps its placeholders for the next text made from it. For
    // --memory, with the range 16 to 640, "{low} to {high} (default 640)" becomes "16 to 640
    // (default 640)". A text without placeholders comes back unchanged.
    std::string out = text;
    for (const auto& [key, number] : {std::pair<std::string, long>{"{low}", option.low},
                                      std::pair<std::string, long>{"{high}", option.high}}) {
        // The search goes on from the place just filled. It still ends, because the digits put
        // there hold no brace and cannot form the key again, and a text may name the same bound
        // more than once.
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at))
            out.replace(at, key.size(), std::to_string(number));
    }
    return out;
}

// `text` as lines of at most `width` columns, the first after `first`
// (padded to `indent` columns, or a line of its own when longer), the
// others indented by `indent`.
std::string wrap(const std::string& first, const std::string& text, size_t indent, size_t width) {
    std::string out = first;
    size_t column = first.size();
    // At least two blanks part the option from its text. "  --drive=X:PATH" is 16 columns long and
    // gets 7 blanks, up to column 23. "  --adapter=colour|mono" already fills 23, so its text
    // begins two blanks later on the same line, at column 25, and only the lines after it start at
    // the indent.
    if (column + 2 > indent) {
        out += "  ";
        column += 2;
    } else {
        out.append(indent - column, ' ');
        column = indent;
    }
    // True while the current line has no word of the text yet. The next word then gets no blank
    // before it and is placed without a look at the width, so a word longer than a whole line is
    // written in one piece instead of leaving an empty line above it.
    bool line_start = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        // Two blanks in a row enclose an empty word. Skipping it makes a run of blanks count as
        // one and drops blanks at either end of the text.
        if (word.empty()) continue;
        // The 1 is the blank that would come before the word. With a width of 79, a line that has
        // reached column 70 still takes a word of 8 letters (70 + 1 + 8 = 79), and a word of 9
        // starts the next line. Columns are counted in bytes, which is exact for ASCII.
        if (!line_start && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            line_start = true;
        }
        if (!line_start) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_start = false;
    }
    return out + "\n";
}

// A UTF-8 code point of `text` at `at` (advanced past it).
uint32_t next_code_point(const std::string& text, size_t& at) {
    // Goes through unsigned char because plain char may be signed: a byte of 80h or more would
    // otherwise turn negative and fill the upper bits of the code point. `at` must be inside the
    // text on entry.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte tells how many continuation bytes follow, and the shifted mask keeps its
    // payload: 5 bits for one, 4 for two, 3 for three. For the sign × (C3h 97h) `extra` is 1, the
    // lead gives 3, and (3 << 6) | 17h is D7h.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
    ++at;
    // The check against the size ends a sequence cut off at the end of the text early. As the lead
    // byte has been passed already, `at` moves by at least one on every call, which the loop in
    // roff relies on.
    for (; extra > 0 && at < text.size(); --extra, ++at) point = (point << 6) | (byte(at) & 0x3F);
    return point;
}

// Markdown text (code in backticks, "\|" a pipe) as roff: code in bold,
// "-" and "\" escaped, other than ASCII as \[uXXXX].
std::string roff(const std::string& markdown) {
    // One pass from left to right in which each branch writes its output and moves `at` past what
    // it has read. Numbers from with_range and other plain ASCII go through untouched, so
    // placeholders can be filled in before this step.
    std::string out;
    bool code = false;
    for (size_t at = 0; at < markdown.size();) {
        const char c = markdown[at];
        if (c == '`') {
            // Backticks come in pairs, the first switching to bold and the second back to roman.
            // One left without its partner would set the rest of the text in bold.
            out += code ? "\\fR" : "\\fB";
            code = !code;
            ++at;
        } else if (c == '\\' && at + 1 < markdown.size() && markdown[at + 1] == '|') {
            out += '|';
            at += 2;
        } else if (c == '\\') {
            // Reached only for a backslash with no pipe after it, since the pair is taken by the
            // branch above. C:\ART becomes C:\eART; roff would read a bare backslash as the start
            // of an escape and lose it from the page.
            out += "\\e";
            ++at;
        } else if (c == '-') {
            // A bare "-" may be set as a typographic hyphen. The escaped form keeps option names
            // such as --keys in characters that can be searched for and copied from the page.
            out += "\\-";
            ++at;
        } else if (static_cast<unsigned char>(c) >= 0x80) {
            // next_code_point moves `at` past the whole sequence, so this branch has no step of
            // its own. The sign × comes out as \[u00D7], padded to four digits. A code point read
            // there has at most 21 bits, six hex digits, so the longest name takes 11 of the 16
            // bytes with its NUL.
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\[u%04X]", next_code_point(markdown, at));
            out += hex;
        } else {
            out += c;
            ++at;
        }
    }
    return out;
}

// A man page's sentence: the first letter in capitals, a full stop at the
// end.
std::string sentence(std::string text) {
    // Only a lower-case ASCII letter is changed, 32 being its distance from the capital. A text
    // that starts with code begins with a roff escape by now and stays as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 32);
    // "display adapter (default colour)" thus ends in ").", while a text that already closes with
    // a full stop gets no second one. An empty text stays empty.
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// An option's form in roff: the name and literal parts in bold, the
// placeholders (runs of capitals) in italics.
std::string man_form(const OptionSpec& option) {
    // The font starts as bold and changes only where a run of capitals begins or ends. For --drive
    // with "=X:PATH" the result is \fB\-\-drive=\fIX\fB:\fIPATH\fR: bold up to the equals sign, X
    // in italics, the colon bold, PATH in italics. The last escape returns to roman, so the font
    // does not run on into the option's description.
    std::string out = "\\fB" + roff(option.name);
    bool italic = false;
    for (const char c : std::string(option.value)) {
        const bool capital = c >= 'A' && c <= 'Z';
        if (capital != italic) {
            out += capital ? "\\fI" : "\\fB";
            italic = capital;
        }
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out + "\\fR";
}

bool listed(const OptionSpec& option) {
    // An empty `readme` keeps an entry out of both the README's table and the man pages, even if
    // it has a `man` text. --version is such an entry: it is named in the forms of --help instead
    // and needs no row of its own.
    return *option.readme != '\0';
}

}  // namespace

std::span<const OptionSpec> option_table() {
    // A view of the table itself, not a copy. The table lasts as long as the program, so the span
    // and pointers into it stay valid.
    return OPTIONS;
}

const OptionSpec* find_option(std::string_view name) {
    // The short form has no entry, so it is looked up under its long name. Other names must match
    // an entry in full and without a value: "--memory" is found, "--memory=64" and "--mem" are not
    // and give nullptr. The caller has to cut the name off at the equals sign first.
    if (name == "-h") name = "--help";
    for (const OptionSpec& option : OPTIONS)
        if (name == option.name) return &option;
    return nullptr;
}

std::string help_text(const std::string& program, const std::string& magazine, Reader reader) {
    // The magazine's name brings its own blank, so that without one the sentence still reads "the
    // disk magazine on the mapped drives" with single blanks. The line breaks of this part are set
    // by hand, as it does not go through wrap.
    std::string out = "Usage: " + program +
                      " [OPTION]... [DISK] [-- TAIL...]\n"
                      "Reads the disk magazine " +
                      (magazine.empty() ? "" : magazine + " ") +
                      "on the mapped drives,\nin the terminal, a window or headless. DISK (a "
                      "folder, a floppy image or an\narchive) is drive C, as --drive=C:DISK maps "
                      "it.\n\n";
    for (const OptionSpec& option : OPTIONS) {
        // `readers` is a set of bits, so an option of both readers passes for either one. Entries
        // with an empty `help` are left out here, which is how --help and --version come to be
        // absent from the wrapped list; the line after the loop names them by hand.
        if (!(option.readers & reader) || *option.help == '\0') continue;
        // The indent of 23 is the column where the descriptions line up. The width of 79 leaves
        // the last column of an 80-column terminal free.
        out += wrap("  " + std::string(option.name) + option.value, with_range(option, option.help),
                    23, 79);
    }
    out += "  -h, --help, --version\n\n";
    std::string keys =
        "Keys in the terminal: F1..F10 (Alt+1 .. Alt+0 also give F1 .. F10, for terminals that "
        "keep function keys for themselves), Esc, PgUp, PgDn, Home, End, the arrows, + and -, "
        "and F12, which saves a screenshot as " +
        program +
        "-NNN.png in the screenshot folder (the PC's firmware never gives it to the reader), in "
        "the terminal and in the window. Ctrl-C quits at once; Ctrl-Z suspends the reader (fg "
        "brings it back).";
    // Each piece added to `keys` begins with a blank, which parts it from the sentence before. The
    // pieces are joined first and wrapped as one paragraph, so the article reader's shorter text
    // gets its own line breaks.
    if (reader & FOR_SHOWCASE_READER) {
        keys +=
            " F1 on a demo's advertisement runs the demo (Spline needs --coprocessor). While a "
            "demo runs on the built-in "
            "runner, Ctrl-C is the PC's Ctrl-C for the demo (DOS's break), and Ctrl-] ends the "
            "demo and returns to the reader (in the window too).";
    }
    keys +=
        " A terminal of 80x24 shows rows 0 to 23. In the window, Alt+Enter switches full "
        "screen, and closing the window quits like Ctrl-C.";
    // Wrapped from the first column.
    std::string wrapped = wrap("", keys, 0, 79);
    // With an empty first part and no indent, wrap still puts its two parting blanks in front, and
    // they are cut off here. They were counted as columns, so the first line holds at most 77
    // characters of text and the later ones 79.
    return out + wrapped.substr(2);
}

std::string readme_option_table() {
    std::string out = "| option | meaning |\n| --- | --- |\n";
    for (const OptionSpec& option : OPTIONS) {
        if (!listed(option)) continue;
        std::string forms;
        // Forms given by hand replace both name and value, for entries that stand for several
        // spellings, such as --list with and without a drive. They are copied as they are, so they
        // must bring their own backticks and escape any pipe themselves.
        if (option.readme_forms) {
            forms = option.readme_forms;
        } else {
            forms = "`" + std::string(option.name);
            // A bare pipe would end the table's cell, even between backticks, so "=colour|mono" is
            // written with "\|".
            for (const char c : std::string(option.value))
                forms += c == '|' ? "\\|" : std::string(1, c);
            forms += "`";
        }
        // Compared with ==, not &: only an option that belongs to a single reader gets the note,
        // and one of both readers goes without.
        if (option.readers == FOR_SHOWCASE_READER) forms += " (showcase reader)";
        if (option.readers == FOR_ARTICLE_READER) forms += " (article reader)";
        // The description is not escaped here, so a pipe in a `readme` text has to be written as
        // "\|" in the table already. roff turns that pair back into a plain pipe, and the same
        // text serves the man page.
        out += "| " + forms + " | " + with_range(option, option.readme) + " |\n";
    }
    return out;
}

std::string man_options(Reader reader) {
    std::string out;
    for (const OptionSpec& option : OPTIONS) {
        // The README covers both readers in one table, while a man page belongs to one, so the
        // entries are also chosen by reader here.
        if (!(option.readers & reader) || !listed(option)) continue;
        // .TP takes the next line as the tag and what follows as its indented text. The option's
        // form must therefore be exactly one line and come straight after it.
        out += ".TP\n";
        // This entry's tag is written by hand, because it also stands for -h and --version, which
        // man_form cannot make from one name and value.
        if (option.name == std::string("--help"))
            out += "\\fB\\-h\\fR, \\fB\\-\\-help\\fR, \\fB\\-\\-version\\fR\n";
        else
            out += man_form(option) + "\n";
        // A `man` text is used where the README's would not fit the page, as for --trace, whose
        // README text points to a section "below"; otherwise the `readme` text serves both. The
        // range is filled in first, then the Markdown is turned into roff, and the capital and
        // full stop come last.
        out += sentence(roff(with_range(option, option.man ? option.man : option.readme))) + "\n";
    }
    return out;
}

// Returns the words in one string, parted by single blanks, with an equals sign on those that take
// a value. Nothing is added for -h, which has no entry.
std::string completion_words(Reader reader) {
    std::string out;
    for (const OptionSpec& option : OPTIONS) {
        if (!(option.readers & reader)) continue;
        const std::string name = option.name, value = option.value;
        // An option with an optional value is offered both ways: "[=X[:DIR]]" begins with a
        // bracket, so --list gives the two words "--list" and "--list=". A plain switch such as
        // --mute gives only the first form, and --memory, whose value is required, only
        // "--memory=".
        if (value.empty() || value[0] == '[') out += (out.empty() ? "" : " ") + name;
        if (!value.empty()) out += (out.empty() ? "" : " ") + name + "=";
    }
    return out;
}

std::string completion_value_cases() {
    // `out` collects finished branches of a bash `case` statement, `files` the patterns of the
    // options that complete to a file name. Those all need the same commands and share one branch,
    // written after the loop.
    std::string out, files;
    // The reader is not asked here: the branches cover the options of both, so an option of the
    // showcase reader alone has its branch too.
    for (const OptionSpec& option : OPTIONS) {
        const std::string name = option.name;
        switch (option.completion) {
            case None:
                break;
            case Words:
                // compgen matches only the part after the first equals sign, and -P puts the
                // option back in front of each result: "--adapter=m" is completed to
                // "--adapter=mono". `words` lands between double quotes in the script, parted by
                // blanks, so it must hold no quote or dollar sign.
                out += "        " + name + "=*) COMPREPLY=($(compgen -P " + name + "= -W \"" +
                       option.words + "\" -- \"${cur#*=}\")) ;;\n";
                break;
            case Directory:
                // Same shape as for words, but -d offers directories only, in place of a fixed
                // list.
                out += "        " + name + "=*) COMPREPLY=($(compgen -P " + name +
                       "= -d -- \"${cur#*=}\")) ;;\n";
                break;
            case File:
                // The equals sign belongs to the pattern. Without it "--dump*" would also match
                // --dump-text and --dump-png; with it each pattern fits one option only, and the
                // order of the branches does not matter.
                files += (files.empty() ? "" : "|") + name + "=*";
                break;
            case Drive:
                // A drive's path starts after the colon, so it cannot share the branch for files.
                // The pattern wants one character before the colon: for "--drive=A:di" the prefix
                // is "--drive=A:" and file names are sought for "di". Until the colon is typed
                // this branch does not match.
                out += "        " + name +
                       "=?:*)\n"
                       "            local prefix=${cur%%:*}:\n"
                       "            COMPREPLY=($(compgen -P \"$prefix\" -f -- \"${cur#*:}\")) ;;\n";
                break;
        }
    }
    if (!files.empty()) {
        // One branch serves many options, so the prefix is taken from the typed word at run time.
        // "%%=*" cuts from the first equals sign on and "#*=" cuts up to it, so a file name may
        // hold one itself: "--dump=a=b" splits into "--dump=" and "a=b". With no file options at
        // all the branch is left out, since an empty pattern would be a syntax error in bash.
        out += "        " + files +
               ")\n"
               "            local prefix=${cur%%=*}=\n"
               "            COMPREPLY=($(compgen -P \"$prefix\" -f -- \"${cur#*=}\")) ;;\n";
    }
    return out;
}

}  // namespace host
