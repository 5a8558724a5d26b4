// Reading a large zip member as a demo reads a file it seeks in: 512
// bytes at its end, then 512 at its start, over and over; and opening it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "machine/archive/archive_drive.h"
#include "machine/testing/archives.h"

namespace {

// Owns a scratch zip with one member and removes it at the end. The process id in the name keeps
// simultaneous runs apart.
struct Archive {
    std::string path;
    std::unique_ptr<pc::Drive> drive;
    uint32_t size = 0;
    explicit Archive(size_t bytes) {
        path = (std::filesystem::temp_directory_path() /
                ("archive_benchmark_" + std::to_string(::getpid()) + ".zip"))
                   .string();
        std::string text(bytes, ' ');
        // Steps of 7 through 18 characters visit each of them (0, 7, e, 3 and so on), and the
        // shift every 977 bytes keeps the text from being one short repeat.
        for (size_t i = 0; i < bytes; ++i)
            text[i] = static_cast<char>("0123456789abcdef\r\n"[(i * 7 + i / 977) % 18]);
        pc::testing::write_archive(path, "zip", {{"BIG.TXT", text}});
        bool is_archive = false;
        std::string error;
        drive = pc::open_archive_drive(path, is_archive, error);
        size = static_cast<uint32_t>(bytes);
    }
    ~Archive() { std::filesystem::remove(path); }
};

void BM_MemberReadBackAndForth(benchmark::State& state) {
    // The argument is in MiB: 1 becomes 1,048,576 bytes.
    Archive a(static_cast<size_t>(state.range(0)) << 20);
    pc::DriveFile file;
    if (!a.drive || !a.drive->open("BIG     TXT", file)) {
        state.SkipWithError("no archive");
        return;
    }
    uint8_t record[512];
    for (auto _ : state) {
        // In the 1 MiB member this reads from offset 1,048,064 and the next read goes back to 0,
        // so neither follows on from the one before.
        benchmark::DoNotOptimize(a.drive->read(file, a.size - 512u, record, sizeof record));
        benchmark::DoNotOptimize(a.drive->read(file, 0, record, sizeof record));
    }
    // Each turn makes two reads, so the rate counts reads.
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MemberReadBackAndForth)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_MemberOpenedAgain(benchmark::State& state) {
    // The zip is built and opened before the timed loop; only the member's open and close are
    // measured.
    Archive a(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        pc::DriveFile file;
        if (!a.drive || !a.drive->open("BIG     TXT", file)) {
            state.SkipWithError("no archive");
            return;
        }
        a.drive->close(file);
    }
}
BENCHMARK(BM_MemberOpenedAgain)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
