// SPDX-License-Identifier: MIT
// WipeFile of a 16 MiB file with one pass (three overwrites, each committed, then the delete),
// against the plain loop: 64 KiB writes over the file and one fsync per overwrite, three times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/FileCipher.h"
#include "BenchSupport.h"

namespace {

constexpr std::size_t kSize = 16u << 20;

std::string FilePath() { return bench::DataDir() + "/wipe-16M"; }

// A 16 MiB file whose data is already on the device, so the timed part pays only its own writes.
void CreateFile(const std::string& path) {
    static const std::vector<unsigned char> bytes(kSize, 0x5A);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), kSize) != static_cast<ssize_t>(kSize) || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
}

void BM_WipeFile(benchmark::State& state) {
    const std::string path = FilePath();
    for (auto _ : state) {
        state.PauseTiming();
        CreateFile(path);
        state.ResumeTiming();
        FileCipher::WipeFile(path.c_str(), 1);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kSize));
}

void BM_PlainOverwriteLoop(benchmark::State& state) {
    const std::string path = FilePath();
    static unsigned char piece[65536];
    for (auto _ : state) {
        state.PauseTiming();
        CreateFile(path);
        state.ResumeTiming();
        for (const unsigned char fill : {0xAA, 0x55, 0x00}) {
            std::memset(piece, fill, sizeof piece);
            const int fd = ::open(path.c_str(), O_WRONLY);
            for (std::size_t at = 0; at < kSize; at += sizeof piece)
                if (::write(fd, piece, sizeof piece) != static_cast<ssize_t>(sizeof piece)) std::abort();
            ::fsync(fd);
            ::close(fd);
        }
        ::unlink(path.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3 * kSize));
}

}  // namespace

BENCHMARK(BM_WipeFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainOverwriteLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
