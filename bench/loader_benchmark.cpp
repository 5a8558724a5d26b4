// Loading a 64 KiB article through the simulated DOS and the loader, beside
// reading the same file into memory in one call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "article_reader/content.h"
#include "articles/loader.h"
#include "console/console.h"
#include "machine/testing/rig.h"

namespace {

constexpr reader::NameRecord ARTICLE = {{0, 'A', 'R', 'T', 'I', 'C', 'L', 'E', ' ', 'T', 'X', 'T'}};

// 790 lines of 79 characters with CR LF and a few tabs: 63,991 bytes, an
// image of 65,200 bytes with its end fill, just inside the capacity.
std::string big_article() {
    std::string text;
    for (int i = 0; i < 790; ++i) {
        std::string line = "\tC     LINE " + std::to_string(i) + " ";
        while (line.size() < 72) line += static_cast<char>('A' + (line.size() + i) % 26);
        text += line + "\r\n";
    }
    return text + "\x1a";
}

struct Fixture {
    pc::testing::Rig rig;
    std::string path;
    reader::ProgramState s;
    Fixture() {
        path = rig.drive_c.write("ARTICLE.TXT", big_article());
        reader::init_program_state(s, rig.machine(), article_reader::PROFILE);
        rig.machine().set_trace_output(nullptr);
    }
};

void BM_LoadThroughDos(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        reader::reset_loader(f.s);
        reader::load_with_fallback(f.s, ARTICLE);
        benchmark::DoNotOptimize(f.s.write_pos);
    }
    if (f.s.load_status != reader::LOAD_OK || f.s.total_lines != 790) state.SkipWithError("load");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 63991);
}
BENCHMARK(BM_LoadThroughDos);

void BM_PlainReadIntoMemory(benchmark::State& state) {
    Fixture f;
    std::vector<char> buffer(70000);
    for (auto _ : state) {
        int fd = ::open(f.path.c_str(), O_RDONLY);
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 63991);
}
BENCHMARK(BM_PlainReadIntoMemory);

}  // namespace

BENCHMARK_MAIN();
// Where the load's time goes: the DOS services without the conversion.
namespace {
void BM_DosReadRecordsOnly(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        uint8_t fcb[37] = {0, 'A', 'R', 'T', 'I', 'C', 'L', 'E', ' ', 'T', 'X', 'T'};
        f.rig.machine().dos_set_transfer_area(f.s.record_buffer);
        f.rig.machine().dos_open_file(fcb);
        fcb[14] = 80;
        fcb[15] = 0;
        while (f.rig.machine().dos_sequential_read(fcb) == 0) {
        }
        f.rig.machine().dos_close_file(fcb);
    }
}
BENCHMARK(BM_DosReadRecordsOnly);
}  // namespace
namespace {
void BM_DosOpenCloseOnly(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        uint8_t fcb[37] = {0, 'A', 'R', 'T', 'I', 'C', 'L', 'E', ' ', 'T', 'X', 'T'};
        f.rig.machine().dos_open_file(fcb);
        f.rig.machine().dos_close_file(fcb);
    }
}
BENCHMARK(BM_DosOpenCloseOnly);
}  // namespace
