// The modes beside the readers, as a user runs them (process start
// included): --cat of a 64 KiB article beside iconv -f CP437 -t UTF-8 of the
// same file (goal: at most twice iconv's time), and --export of each sample
// issue (goal: at most 50 ms). Larger ones, each beside the tool a user
// would reach for, with the peak memory of the run (max_rss_kib): --cat of
// a 50 MiB file beside iconv (goal: at most 1.5 times its time, memory not
// growing with the file); --list of a zip of 10,000 members beside unzip -l
// (goal: at most 1.2 times); --cat of the last member of a 195 MiB zip
// beside unzip -p (goal: at most 1.3 times, memory not growing with the
// member). The large files are made once, on the first run that needs them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
        std::string pattern =
            (std::filesystem::temp_directory_path() / "cat-bench-XXXXXX").string();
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
// `max_rss_kib` receives the child's peak memory.
bool run(const std::vector<std::string>& args, long* max_rss_kib = nullptr) {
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
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (max_rss_kib) *max_rss_kib = std::max(*max_rss_kib, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run_each(benchmark::State& state, const std::vector<std::string>& args) {
    long rss = 0;
    for (auto _ : state) {
        if (!run(args, &rss)) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            break;
        }
    }
    state.counters["max_rss_kib"] = static_cast<double>(rss);
}

bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The large files, made on first use in the scratch folder.
const std::string& large_text() {
    static const std::string path = [] {
        const std::string p = scratch().dir + "/BIG.TXT";
        // Written a line at a time: the benchmark's own memory stays small,
        // and a child started with posix_spawn counts it in its peak.
        std::ofstream out(p, std::ios::binary);
        size_t written = 0;
        for (int i = 0; written < 50u * 1024 * 1024; ++i) {
            std::string line = "\t\xBA LINE " + std::to_string(i) + " ";
            while (line.size() < 70) line += static_cast<char>('A' + (line.size() + i) % 26);
            line += "\xCD\xBB\r\n";
            out << line;
            written += line.size();
        }
        return p;
    }();
    return path;
}

const std::string& many_member_zip() {
    static const std::string path = [] {
        const std::string dir = scratch().dir + "/many";
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 10000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%05d.TXT", i);
            std::ofstream(dir + "/" + name) << std::string(static_cast<size_t>(i % 50), 'x');
        }
        const std::string p = scratch().dir + "/MANY.ZIP";
        if (!shell("cd " + dir + " && zip -q -0 " + p + " . -r")) return std::string();
        return p;
    }();
    return path;
}

const std::string& large_zip() {
    static const std::string path = [] {
        const std::string dir = scratch().dir + "/large";
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 13; ++i)
            if (!shell("head -c 15728640 /dev/urandom >" + dir + "/M" + std::to_string(10 + i) +
                       ".BIN"))
                return std::string();
        std::ofstream last(dir + "/LAST.TXT", std::ios::binary);
        for (int i = 0; i < 280000; ++i)
            last << "line " << i << " of the last member, some text to compress\r\n";
        last.close();
        const std::string p = scratch().dir + "/LARGE.ZIP";
        // The random members stored, the text deflated; LAST.TXT last.
        if (!shell("cd " + dir + " && zip -q -0 " + p + " M*.BIN && zip -q -6 " + p + " LAST.TXT"))
            return std::string();
        return p;
    }();
    return path;
}

void BM_CatArticle(benchmark::State& state) {
    run_each(state, {ARTICLE_READER, "--drive=C:" + scratch().dir, "--cat=C:ARTICLE.TXT"});
}
void BM_IconvArticle(benchmark::State& state) {
    run_each(state, {"iconv", "-f", "CP437", "-t", "UTF-8", scratch().dir + "/ARTICLE.TXT"});
}
void BM_ExportArticleIssue(benchmark::State& state) {
    run_each(state,
             {ARTICLE_READER, "--drive=C:" ARTICLE_DISK, "--export=" + scratch().dir + "/a"});
}
void BM_ExportShowcaseIssue(benchmark::State& state) {
    run_each(state,
             {SHOWCASE_READER, "--drive=C:" SHOWCASE_DISK, "--export=" + scratch().dir + "/s"});
}

void BM_CatLargeFile(benchmark::State& state) {
    large_text();
    run_each(state, {ARTICLE_READER, "--drive=C:" + scratch().dir, "--cat=C:BIG.TXT"});
}
void BM_IconvLargeFile(benchmark::State& state) {
    run_each(state, {"iconv", "-f", "CP437", "-t", "UTF-8", large_text()});
}
void BM_ListZipOf10000(benchmark::State& state) {
    run_each(state, {ARTICLE_READER, "--drive=C:" + many_member_zip(), "--list"});
}
void BM_UnzipListOf10000(benchmark::State& state) {
    run_each(state, {"unzip", "-l", many_member_zip()});
}
void BM_CatLastMemberOfLargeZip(benchmark::State& state) {
    run_each(state, {ARTICLE_READER, "--drive=C:" + large_zip(), "--cat=LAST.TXT"});
}
void BM_UnzipLastMemberOfLargeZip(benchmark::State& state) {
    run_each(state, {"unzip", "-p", large_zip(), "LAST.TXT"});
}

BENCHMARK(BM_CatArticle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IconvArticle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportArticleIssue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportShowcaseIssue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IconvLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipListOf10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListZipOf10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipLastMemberOfLargeZip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatLastMemberOfLargeZip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
