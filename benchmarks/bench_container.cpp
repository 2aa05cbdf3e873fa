// SPDX-License-Identifier: MIT
// Encrypting and decrypting a 64 MiB file in the page cache by the engine's whole road for one
// file (RunFileTask), on one thread and on eight,
// against the cipher alone in memory (ProcessBlocks, same key) and OpenSSL's Blowfish ECB; and
// one batch over files of one size, on one thread and on eight, against copying them, which
// shows from what size the threads pay. The files live beside the executable, created once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/blowfish.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "container/CipherBatch.h"
#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "crypto/Blowfish.h"
#include "BenchSupport.h"

namespace {

constexpr std::size_t kSize = 64u << 20;
const unsigned char kKey[] = {'b', 'e', 'n', 'c'};

std::vector<unsigned char> Sample(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

struct Files {
    std::string plain, container, output;
    Files() {
        const std::string dir = bench::DataDir();
        plain = dir + "/plain-64M";
        container = dir + "/plain-64M.qvn";
        output = dir + "/out";
        struct stat st;
        if (::stat(plain.c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) != kSize) {
            const auto bytes = Sample(kSize);
            const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(kSize)) std::abort();
            ::close(fd);
        }
        const qv::QvnCodec codec(kKey, 4);
        qv::FileTask task;
        task.source = plain.c_str();
        task.destination = container.c_str();
        if (!qv::RunFileTask(qv::Direction::Encrypt, qv::CodecChoice{{&codec}}, task).done()) std::abort();
    }
};
const Files& TheFiles() {
    static const Files files;
    return files;
}

// One file operation over and over: encryption of the plain file or decryption of its container,
// each with a codec of its own (its key schedule included), as one file alone is done. Arg 0: the
// output is new (the previous one is removed outside the timing); arg 1: the output exists and
// is replaced, which adds the file system's cost of freeing the old 64 MiB (and a sync before
// the rename). Arg 2: threads.
void RunFileOperation(benchmark::State& state, qv::Direction way, const std::string& source) {
    const Files& f = TheFiles();
    qv::CipherBatch batch(static_cast<unsigned>(state.range(1)));
    qv::EngineOptions options;
    options.batch = &batch;
    qv::FileTask task;
    task.source = source.c_str();
    task.destination = f.output.c_str();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            state.PauseTiming();
            ::unlink(f.output.c_str());
            state.ResumeTiming();
        }
        const qv::QvnCodec codec(kKey, 4);
        if (!qv::RunFileTask(way, qv::CodecChoice{{&codec}}, task, options).done())
            state.SkipWithError("failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_EncryptFile(benchmark::State& state) {
    RunFileOperation(state, qv::Direction::Encrypt, TheFiles().plain);
}

void BM_DecryptFile(benchmark::State& state) {
    RunFileOperation(state, qv::Direction::Decrypt, TheFiles().container);
}

// The cipher alone: the bound the file operations are measured against.
void BM_ProcessBlocksInMemory(benchmark::State& state) {
    auto buffer = Sample(kSize);
    for (auto _ : state) {
        BlowfishCipher cipher(kKey, 4, static_cast<int>(state.range(0)));
        cipher.ProcessBlocks(buffer.data(), kSize / 8);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_OpenSslBlowfishEcbInMemory(benchmark::State& state) {
    auto buffer = Sample(kSize);
    for (auto _ : state) {
        BF_KEY key;
        BF_set_key(&key, 4, kKey);
        for (std::size_t i = 0; i < kSize; i += 8)
            BF_ecb_encrypt(buffer.data() + i, buffer.data() + i, &key, state.range(0) ? BF_DECRYPT : BF_ENCRYPT);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// A plain file of the given size beside the executable, made once.
std::string SizedFile(std::size_t size) {
    const std::string path = bench::DataDir() + "/plain-" + std::to_string(size);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) != size) {
        const auto bytes = Sample(size);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) std::abort();
        ::close(fd);
    }
    return path;
}

// One batch encrypting a file of range(0) bytes to a new output, over and over (the output is
// removed outside the timing); range(1) threads. The engine with the batch's codec, made once,
// as a job runs it.
void BM_BatchOfFiles(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string plain = SizedFile(size);
    const std::string output = plain + ".qvn";
    const qv::QvnCodec codec(kKey, 4);
    const qv::CodecChoice choice{{&codec}};
    qv::CipherBatch batch(static_cast<unsigned>(state.range(1)));
    qv::EngineOptions options;
    options.batch = &batch;
    qv::FileTask task;
    task.source = plain.c_str();
    task.destination = output.c_str();
    task.mayReplace = false;
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(output.c_str());
        state.ResumeTiming();
        if (!qv::RunFileTask(qv::Direction::Encrypt, choice, task, options).done()) state.SkipWithError("failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The floor of the same work: open, read, create, write and close, in one read and one write.
void BM_CopyFile(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string plain = SizedFile(size);
    const std::string output = plain + ".copy";
    std::vector<unsigned char> buffer(size + 1);
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(output.c_str());
        state.ResumeTiming();
        const int in = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || ::read(in, buffer.data(), size + 1) != static_cast<ssize_t>(size) ||
            ::write(out, buffer.data(), size) != static_cast<ssize_t>(size))
            state.SkipWithError("failed");
        ::close(in);
        ::close(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

}  // namespace

BENCHMARK(BM_EncryptFile)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptFile)->ArgsProduct({{0, 1}, {1, 8}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchOfFiles)
    ->ArgsProduct({{1024, 16 << 10, 32 << 10, 64 << 10, 100 << 10, 256 << 10, 1 << 20}, {1, 8}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_CopyFile)
    ->Arg(1024)->Arg(16 << 10)->Arg(32 << 10)->Arg(64 << 10)->Arg(100 << 10)->Arg(256 << 10)->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ProcessBlocksInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslBlowfishEcbInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
