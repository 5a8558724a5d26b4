// Runs the article reader and less side by side in an 80x25 pseudo-terminal
// (TERM xterm-256color) and moves both through the longest sample article,
// a window at a time: the reader with "+" (22 lines), less with Space (24).
// Reports the bytes written to the terminal and the CPU time per key, and the
// time from start to the first complete screen.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

Child spawn(const std::vector<std::string>& argv) {
    Child child;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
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

struct Figures {
    double first_screen_ms = 0;
    double bytes_per_key = 0;
    double cpu_us_per_key = 0;
    int keys = 0;
};

Figures measure(const std::vector<std::string>& argv, const std::vector<std::string>& setup,
                const std::string& key, int presses) {
    Figures f;
    Child child = spawn(argv);
    Clock::time_point last = child.started;
    drain(child, 300, last);
    f.first_screen_ms = std::chrono::duration<double, std::milli>(last - child.started).count();
    for (const std::string& k : setup) {
        if (write(child.master, k.data(), k.size()) < 0) break;
        drain(child, 100, last, 2000);
    }
    size_t bytes = 0;
    const double cpu_before = cpu_ns(child.pid);
    for (int i = 0; i < presses; ++i) {
        if (write(child.master, key.data(), key.size()) < 0) break;
        bytes += drain(child, 40, last, 2000);
    }
    const double cpu_after = cpu_ns(child.pid);
    f.keys = presses;
    f.bytes_per_key = static_cast<double>(bytes) / presses;
    f.cpu_us_per_key = (cpu_after - cpu_before) / 1000.0 / presses;
    kill(child.pid, SIGTERM);
    drain(child, 50, last, 200);
    waitpid(child.pid, nullptr, 0);
    close(child.master);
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

}  // namespace

int main() {
    const fs::path article = fs::path(ARTICLE_DISK) / "LIST1.FOR";
    std::ifstream in(article, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "terminal_bench: cannot read %s\n", article.c_str());
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> lines = eighty_column_lines(text);
    const fs::path plain =
        fs::temp_directory_path() / ("terminal-bench-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(plain);
        for (const std::string& l : lines) out << l << "\n";
    }
    const int count = static_cast<int>(lines.size());
    // Top to bottom: the reader's window of 22 lines, less's page of 24.
    const int reader_presses = (count - 22 + 21) / 22;
    const int less_presses = (count - 24 + 23) / 24;

    // Title, three front-matter panels, main menu F6 Languages, F6 FORTRAN,
    // F2 the listing.
    const std::vector<std::string> to_article = {" ",        " ",        " ",     " ",
                                                 "\x1b[17~", "\x1b[17~", "\x1bOQ"};
    const Figures reader = measure({ARTICLE_READER, std::string("--drive=C:") + ARTICLE_DISK},
                                   to_article, "+", reader_presses);
    const Figures less = measure({LESS_PROGRAM, plain.string()}, {}, " ", less_presses);
    fs::remove(plain);

    std::printf("LIST1.FOR: %d lines of 80 columns, 80x25 terminal, TERM=xterm-256color\n", count);
    std::printf("%-16s %10s %14s %14s %16s\n", "", "keys", "bytes/key", "CPU us/key",
                "first screen ms");
    std::printf("%-16s %10d %14.0f %14.1f %16.1f\n", "article_reader", reader.keys,
                reader.bytes_per_key, reader.cpu_us_per_key, reader.first_screen_ms);
    std::printf("%-16s %10d %14.0f %14.1f %16.1f\n", "less", less.keys, less.bytes_per_key,
                less.cpu_us_per_key, less.first_screen_ms);
    std::printf("bytes per line moved: reader %.1f, less %.1f\n", reader.bytes_per_key / 22,
                less.bytes_per_key / 24);
    return 0;
}
