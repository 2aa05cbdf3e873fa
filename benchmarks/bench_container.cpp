// EncryptFile and DecryptFile of a 64 MiB file in the page cache, against the cipher alone in
// memory (ProcessBlocks, same key) and OpenSSL's Blowfish ECB. The files live beside the
// executable, created once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/blowfish.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "container/FileCipher.h"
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
        bench::SilenceMessages();
        FileCipher cipher;
        if (cipher.EncryptFile(plain.c_str(), container.c_str(), kKey, 4) != 1) std::abort();
    }
};
const Files& TheFiles() {
    static const Files files;
    return files;
}

// One file operation over and over: encryption of the plain file or decryption of its container.
// Arg 0: the output is new (the previous one is removed outside the timing); arg 1: the output
// exists and is replaced, which adds the file system's cost of emptying 64 MiB.
using Operation = int (FileCipher::*)(const char*, const char*, const unsigned char*, std::uint32_t,
                                      bool, qv::CipherBatch*);
void RunFileOperation(benchmark::State& state, Operation operation, const std::string& source) {
    const Files& f = TheFiles();
    FileCipher cipher;
    for (auto _ : state) {
        if (state.range(0) == 0) {
            state.PauseTiming();
            ::unlink(f.output.c_str());
            state.ResumeTiming();
        }
        if ((cipher.*operation)(source.c_str(), f.output.c_str(), kKey, 4, false, nullptr) != 1)
            state.SkipWithError("failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_EncryptFile(benchmark::State& state) {
    RunFileOperation(state, &FileCipher::EncryptFile, TheFiles().plain);
}

void BM_DecryptFile(benchmark::State& state) {
    RunFileOperation(state, &FileCipher::DecryptFile, TheFiles().container);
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

}  // namespace

BENCHMARK(BM_EncryptFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecryptFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessBlocksInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslBlowfishEcbInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
