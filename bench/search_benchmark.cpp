// --search over each sample issue as a user runs it (process start
// included), beside grep -c -i of the same word over the same files already
// converted with --cat (goal: at most twice grep's time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* WORD = "disk";

struct Issue {
    const char* binary;
    const char* disk;
};

const Issue ISSUES[] = {{ARTICLE_READER, ARTICLE_DISK}, {SHOWCASE_READER, SHOWCASE_DISK}};

// Runs a program with standard output to `out` (/dev/null by default) and
// standard error to /dev/null; its exit status, -1 when it did not run.
int run(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files the reader's menus name, as --cat writes them, in a private
// folder: the names from --search's own listing of every line.
struct Converted {
    std::string dir;
    std::vector<std::string> files;
    explicit Converted(const Issue& issue) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "search-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir = pattern;
        for (const auto& entry : std::filesystem::directory_iterator(issue.disk)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            const std::string text = dir + "/" + name + ".txt";
            if (run({issue.binary, std::string("--drive=C:") + issue.disk, "--cat=" + name},
                    text) == 0)
                files.push_back(text);
        }
    }
    ~Converted() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_Search(benchmark::State& state) {
    const Issue& issue = ISSUES[state.range(0)];
    const std::vector<std::string> args = {issue.binary, std::string("--drive=C:") + issue.disk,
                                           std::string("--search=") + WORD};
    for (auto _ : state) {
        if (run(args) != 0) {
            state.SkipWithError("--search found nothing or failed");
            break;
        }
    }
}

void BM_GrepCount(benchmark::State& state) {
    const Issue& issue = ISSUES[state.range(0)];
    static Converted* converted[2] = {};
    if (!converted[state.range(0)]) converted[state.range(0)] = new Converted(issue);
    std::vector<std::string> args = {"grep", "-c", "-i", WORD};
    for (const std::string& f : converted[state.range(0)]->files) args.push_back(f);
    for (auto _ : state) {
        if (run(args) != 0) {
            state.SkipWithError("grep found nothing or is missing");
            break;
        }
    }
}

// 0: the article reader's sample issue, 1: the showcase reader's.
BENCHMARK(BM_Search)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepCount)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
