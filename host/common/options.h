// The readers' command line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/common/option_table.h"
#include "machine/platform/platform.h"

namespace host {

// --demo-speed=pc and --demo-speed=max.
constexpr uint32_t DEMO_SPEED_PC = 0xFFFFFFFF;
constexpr uint32_t DEMO_SPEED_MAX = 0;

struct Options {
    std::vector<std::pair<char, std::string>> drives;  // --drive=X:PATH, in order
    char current_drive = 'C';
    bool mono = false;
    uint16_t memory_kib = 640;
    bool coprocessor = false;
    uint8_t dos_major = 2;
    bool headless = false;
    std::vector<pc::KeyPress> keys;
    std::string dump, dump_text, trace;
    std::string dump_png;                 // --dump-png=FILE
    std::string font;                     // --font=FILE ("" = the system's 8x16 font)
    std::string screenshot_dir;           // --screenshot-dir=DIR ("" = the working directory)
    bool window = false;                  // --window
    int scale = 0;                        // --scale=N (0 = the largest that fits)
    bool aspect = false;                  // --aspect (4:3)
    std::string demo_runner;              // --demo-runner=COMMAND
    int demo_timeout = 30;                // --demo-timeout=SECONDS
    std::string demo_log;                 // --demo-log=FILE
    uint32_t demo_speed = DEMO_SPEED_PC;  // --demo-speed: instructions a second, or one of these
    bool demo_writable = false;           // --demo-writable
    bool mute = false;                    // --mute
    std::string audio;                    // --audio=FILE.wav
    std::vector<std::string> tail;        // after "--"
    // Modes beside the program: list a drive, show one file, convert one
    // file to UTF-8 text, export the issue as a small site.
    bool list = false;
    std::string list_target;  // --list=X or X:PATH; empty: the current drive
    std::string view, cat;    // --view=[X:]NAME, --cat=[X:]NAME
    int line = 0;             // --line=N with --view (0: the first)
    std::string export_dir;   // --export=DIR
    // A library of issues: --catalogue=DIR DISK..., each disk's share with
    // --export=DIR --catalogue-part, and the shares put together with
    // --catalogue=DIR --catalogue-merge PART_DIR...
    std::string catalogue_dir;
    bool catalogue_part = false, catalogue_merge = false;
    std::vector<std::string> disks;  // the disks (or part folders) of --catalogue
    std::string search;              // --search=WORDS
};

enum class ParseOutcome { Run, Done, Error };

// Parses argv. Done: --help or --version printed to `out`. Error: a one-line
// message in `error`.
// Only the options of `reader` are known; the other reader's are unknown.
ParseOutcome parse_options(int argc, char** argv, const std::string& program, Reader reader,
                           Options& options, std::string& out, std::string& error,
                           const std::string& magazine = "");

// Splits "X:PATH" or "PATH" into a drive letter (the current drive when
// there is none) and a path; false when the letter is not A to Z.
bool split_drive_argument(const std::string& value, char current_drive, char& letter,
                          std::string& path);

}  // namespace host
