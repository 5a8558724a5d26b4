// The modes beside the readers, as a user runs them (process start
// included): --cat of a 64 KiB article beside iconv -f CP437 -t UTF-8 of the
// same file (goal: at most twice iconv's time), and --export of each sample
// issue (goal: at most 50 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// A private folder holding the article, removed at the end.
struct Scratch {
    std::string dir;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cat-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir = pattern;
        // 64 KiB of text with tabs, CR LF and code page 437 box characters.
        std::string text;
        for (int i = 0; text.size() < 65536 - 100; ++i) {
            std::string line = "\t\xBA LINE " + std::to_string(i) + " ";
            while (line.size() < 70) line += static_cast<char>('A' + (line.size() + i) % 26);
            text += line + "\xCD\xBB\r\n";
        }
        std::ofstream(dir + "/ARTICLE.TXT", std::ios::binary) << text << '\x1a';
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Runs a program with standard output to /dev/null; false when it fails.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run_each(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (!run(args)) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            break;
        }
    }
}

void BM_CatArticle(benchmark::State& state) {
    run_each(state, {ARTICLE_READER, "--drive=C:" + scratch().dir, "--cat=C:ARTICLE.TXT"});
}
void BM_IconvArticle(benchmark::State& state) {
    run_each(state, {"iconv", "-f", "CP437", "-t", "UTF-8", scratch().dir + "/ARTICLE.TXT"});
}
void BM_ExportArticleIssue(benchmark::State& state) {
    run_each(state, {ARTICLE_READER, "--drive=C:" ARTICLE_DISK, "--export=" + scratch().dir + "/a"});
}
void BM_ExportShowcaseIssue(benchmark::State& state) {
    run_each(state, {SHOWCASE_READER, "--drive=C:" SHOWCASE_DISK, "--export=" + scratch().dir + "/s"});
}

BENCHMARK(BM_CatArticle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IconvArticle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportArticleIssue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportShowcaseIssue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
