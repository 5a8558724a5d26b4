// Runs the article reader and less side by side in a pseudo-terminal of
// 80x25 and of 200x60 (TERM xterm-256color) and moves both through a text a
// window at a time: the reader with "+" (22 lines), less with Space (a
// screen less one line). The texts: the longest sample article, LIST1.FOR,
// and a prose-like article of varied lines (shown by the reader in
// LIST1.FOR's place on a copy of the disk), so that a screen diff cannot
// skip most of a page. Reports the bytes written to the terminal and the
// CPU time per key, the time from start to the first complete screen (the
// median of several starts), the write calls and bytes of the first screen
// and the write calls per key (the process's own count, /proc/PID/io), and
// the peak resident memory, and each figure's ratio of the reader's to less's.
// Usage: terminal_bench [READER]  (default: the built article_reader)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int master = -1;
    Clock::time_point started;
};

struct Size {
    unsigned short rows, cols;
};

// Starts that give the first screen's time: its median.
constexpr int STARTS = 9;

Child spawn(const std::vector<std::string>& argv, Size terminal) {
    Child child;
    winsize size{};
    size.ws_row = terminal.rows;
    size.ws_col = terminal.cols;
    child.started = Clock::now();
    child.pid = forkpty(&child.master, nullptr, nullptr, &size);
    if (child.pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("LESS");
        unsetenv("LESSOPEN");
        unsetenv("NO_COLOR");
        setenv("LESSHISTFILE", "-", 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

// Reads until the child has been silent for `quiet_ms`; returns the bytes
// read and sets `last` to the time of the last byte.
size_t drain(const Child& child, int quiet_ms, Clock::time_point& last, int first_wait_ms = 5000) {
    size_t total = 0;
    char buffer[65536];
    for (;;) {
        pollfd p{child.master, POLLIN, 0};
        const int r = poll(&p, 1, total == 0 ? first_wait_ms : quiet_ms);
        if (r <= 0) return total;
        const ssize_t n = read(child.master, buffer, sizeof buffer);
        if (n <= 0) return total;
        total += static_cast<size_t>(n);
        last = Clock::now();
    }
}

// CPU time the process has run, in nanoseconds.
double cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns;
}

// Write calls the process has made (all of its files: the terminal alone
// in these runs), -1 where the system does not count them.
long write_calls(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (in >> key >> value)
        if (key == "syscw:") return value;
    return -1;
}

struct Figures {
    double first_screen_ms = 0;
    size_t first_screen_bytes = 0;
    long first_screen_writes = 0;
    double writes_per_key = 0;
    double bytes_per_key = 0;
    double cpu_us_per_key = 0;
    long peak_kib = 0;
    int keys = 0;
};

// Ends the child and returns its peak resident memory in KiB.
long finish(Child& child) {
    Clock::time_point last;
    kill(child.pid, SIGTERM);
    drain(child, 50, last, 200);
    rusage usage{};
    wait4(child.pid, nullptr, 0, &usage);
    close(child.master);
    return usage.ru_maxrss;
}

// The time from start to the last byte of the first screen, the median of
// STARTS starts.
double first_screen_ms(const std::vector<std::string>& argv, Size terminal) {
    std::vector<double> times;
    for (int i = 0; i < STARTS; ++i) {
        Child child = spawn(argv, terminal);
        Clock::time_point last = child.started;
        drain(child, 300, last);
        times.push_back(std::chrono::duration<double, std::milli>(last - child.started).count());
        finish(child);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

Figures measure(const std::vector<std::string>& argv, Size terminal,
                const std::vector<std::string>& setup, const std::string& key, int presses) {
    Figures f;
    f.first_screen_ms = first_screen_ms(argv, terminal);
    Child child = spawn(argv, terminal);
    Clock::time_point last = child.started;
    f.first_screen_bytes = drain(child, 300, last);
    f.first_screen_writes = write_calls(child.pid);
    for (const std::string& k : setup) {
        if (write(child.master, k.data(), k.size()) < 0) break;
        drain(child, 100, last, 2000);
    }
    size_t bytes = 0;
    const double cpu_before = cpu_ns(child.pid);
    const long writes_before = write_calls(child.pid);
    for (int i = 0; i < presses; ++i) {
        if (write(child.master, key.data(), key.size()) < 0) break;
        bytes += drain(child, 40, last, 2000);
    }
    const double cpu_after = cpu_ns(child.pid);
    const long writes_after = write_calls(child.pid);
    f.keys = presses;
    f.bytes_per_key = static_cast<double>(bytes) / presses;
    f.cpu_us_per_key = (cpu_after - cpu_before) / 1000.0 / presses;
    f.writes_per_key = static_cast<double>(writes_after - writes_before) / presses;
    f.peak_kib = finish(child);
    return f;
}

// The article as the reader's loader lays it out: lines of at most 80
// columns, tabs to the next multiple of 8, CR dropped, Ctrl-Z ends it.
std::vector<std::string> eighty_column_lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\x1a') break;
        if (c == '\r') continue;
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        if (lines.back().size() == 80) lines.emplace_back();
        if (c == '\t') {
            do lines.back() += ' ';
            while (lines.back().size() % 8 != 0 && lines.back().size() < 80);
        } else {
            lines.back() += c;
        }
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

// A prose-like text: sentences of varied words wrapped at varied widths,
// paragraphs between, no two lines alike.
std::string prose(int lines_wanted) {
    const char* words[] = {"the",  "reader",     "magazine", "disk",     "of",      "and",
                           "a",    "screen",     "article",  "keyboard", "printer", "to",
                           "with", "memory",     "in",       "program",  "every",   "issue",
                           "new",  "colour",     "adapter",  "for",      "files",   "menu",
                           "on",   "monochrome", "display",  "editor",   "letters", "is",
                           "was",  "ran",        "software", "hardware", "version", "column"};
    uint32_t x = 12345;
    auto next = [&](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    std::string text, line;
    int lines = 0;
    while (lines < lines_wanted) {
        const size_t width = 50 + next(29);
        std::string word = words[next(std::size(words))];
        if (next(9) == 0) word += next(2) ? "." : ",";
        if (next(40) == 0) word = std::to_string(1980 + next(8));
        if (line.size() + 1 + word.size() > width) {
            text += line + "\n";
            line.clear();
            ++lines;
            if (next(7) == 0) {
                text += "\n";
                ++lines;
            }
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return text;
}

struct Comparison {
    Figures reader, less;
    int lines = 0;
    Size terminal{};
    int less_page = 0;
};

// The reader and less through `text` (as the reader shows LIST1.FOR from
// `disk`).
Comparison compare(const std::string& reader_program, const fs::path& disk, const std::string& text,
                   Size terminal) {
    const std::vector<std::string> lines = eighty_column_lines(text);
    const fs::path plain =
        fs::temp_directory_path() / ("terminal-bench-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(plain);
        for (const std::string& l : lines) out << l << "\n";
    }
    Comparison c;
    c.lines = static_cast<int>(lines.size());
    c.terminal = terminal;
    // Top to bottom: the reader's window of 22 lines, less's page of the
    // screen less its prompt line.
    c.less_page = terminal.rows - 1;
    const int reader_presses = (c.lines - 22 + 21) / 22;
    const int less_presses = (c.lines - c.less_page + c.less_page - 1) / c.less_page;
    // Title, three front-matter panels, main menu F6 Languages, F6 FORTRAN,
    // F2 the listing.
    const std::vector<std::string> to_article = {" ",        " ",        " ",     " ",
                                                 "\x1b[17~", "\x1b[17~", "\x1bOQ"};
    c.reader = measure({reader_program, "--drive=C:" + disk.string()}, terminal, to_article, "+",
                       reader_presses);
    c.less = measure({LESS_PROGRAM, plain.string()}, terminal, {}, " ", less_presses);
    fs::remove(plain);
    return c;
}

void report(const char* name, const Comparison& c) {
    std::printf("%s: %d lines of 80 columns, %dx%d terminal, TERM=xterm-256color\n", name, c.lines,
                c.terminal.cols, c.terminal.rows);
    std::printf("%-16s %8s %12s %12s %16s %12s\n", "", "keys", "bytes/key", "CPU us/key",
                "first screen ms", "peak KiB");
    for (const auto& [who, f] : {std::pair{"article_reader", c.reader}, std::pair{"less", c.less}})
        std::printf("%-16s %8d %12.0f %12.1f %16.1f %12ld\n", who, f.keys, f.bytes_per_key,
                    f.cpu_us_per_key, f.first_screen_ms, f.peak_kib);
    std::printf("%-16s %12s %20s %20s\n", "", "writes/key", "first screen writes",
                "first screen bytes");
    for (const auto& [who, f] : {std::pair{"article_reader", c.reader}, std::pair{"less", c.less}})
        std::printf("%-16s %12.2f %20ld %20zu\n", who, f.writes_per_key, f.first_screen_writes,
                    f.first_screen_bytes);
    std::printf(
        "reader/less: bytes per line %.2f, CPU per key %.2f, first screen %.2f, peak "
        "memory %.2f\n\n",
        (c.reader.bytes_per_key / 22) / (c.less.bytes_per_key / c.less_page),
        c.reader.cpu_us_per_key / c.less.cpu_us_per_key,
        c.reader.first_screen_ms / c.less.first_screen_ms,
        static_cast<double>(c.reader.peak_kib) / static_cast<double>(c.less.peak_kib));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string reader_program = argc > 1 ? argv[1] : ARTICLE_READER;
    const fs::path article = fs::path(ARTICLE_DISK) / "LIST1.FOR";
    std::ifstream in(article, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "terminal_bench: cannot read %s\n", article.c_str());
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr Size sizes[] = {{25, 80}, {60, 200}};
    for (Size size : sizes) report("LIST1.FOR", compare(reader_program, ARTICLE_DISK, text, size));

    // The prose-like article in LIST1.FOR's place on a copy of the disk.
    const fs::path disk =
        fs::temp_directory_path() / ("terminal-bench-disk-" + std::to_string(getpid()));
    fs::create_directories(disk);
    for (const auto& entry : fs::directory_iterator(ARTICLE_DISK))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), disk / entry.path().filename());
    const std::string article_text = prose(700);
    std::ofstream(disk / "LIST1.FOR", std::ios::binary | std::ios::trunc) << article_text;
    for (Size size : sizes)
        report("prose-like article", compare(reader_program, disk, article_text, size));
    fs::remove_all(disk);
    return 0;
}
