// SPDX-License-Identifier: MIT
// Blowfish ECB and MD5: ours against OpenSSL in the same run.
//   cmake -S . -B build -DQV_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build --target bench_crypto && build/benchmarks/bench_crypto
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/md5.h>

#include <cstdint>
#include <vector>

#include "crypto/Blowfish.h"
#include "crypto/Md5.h"

namespace {

constexpr std::size_t kCipherBytes = 64 * 1024;
constexpr std::size_t kDigestBytes = 1024 * 1024;
const unsigned char kKey[4] = {'p', 'a', 's', 's'};

std::vector<unsigned char> Buffer(std::size_t size) {
    std::vector<unsigned char> data(size);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return data;
}

void Blowfish_Ours_ProcessBlocks(benchmark::State& state) {
    BlowfishEncryptor cipher(kKey, sizeof kKey);
    auto data = Buffer(kCipherBytes);
    for (auto _ : state) {
        cipher.ProcessBlocks(data.data(), data.size() / 8);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(Blowfish_Ours_ProcessBlocks);

void Blowfish_Ours_OneBlockAtATime(benchmark::State& state) {
    BlowfishEncryptor cipher(kKey, sizeof kKey);
    BlockCipher& block = cipher;  // through the interface, as a caller of single blocks sees it
    auto data = Buffer(kCipherBytes);
    for (auto _ : state) {
        for (std::size_t off = 0; off < data.size(); off += 8) block.ProcessBlockInPlace(data.data() + off);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(Blowfish_Ours_OneBlockAtATime);

void Blowfish_OpenSSL_ecb_encrypt(benchmark::State& state) {
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(sizeof kKey), kKey);
    auto data = Buffer(kCipherBytes);
    for (auto _ : state) {
        for (std::size_t off = 0; off < data.size(); off += 8)
            BF_ecb_encrypt(data.data() + off, data.data() + off, &key, BF_ENCRYPT);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCipherBytes));
}
BENCHMARK(Blowfish_OpenSSL_ecb_encrypt);

// The key schedule: 521 encipherments, paid once per file.
void Blowfish_Ours_KeySchedule(benchmark::State& state) {
    for (auto _ : state) {
        BlowfishEncryptor cipher(kKey, sizeof kKey);
        benchmark::DoNotOptimize(cipher.PArray().Data());
    }
}
BENCHMARK(Blowfish_Ours_KeySchedule);

void Blowfish_OpenSSL_set_key(benchmark::State& state) {
    for (auto _ : state) {
        BF_KEY key;
        BF_set_key(&key, static_cast<int>(sizeof kKey), kKey);
        benchmark::DoNotOptimize(&key);
    }
}
BENCHMARK(Blowfish_OpenSSL_set_key);

void Md5_Ours(benchmark::State& state) {
    auto data = Buffer(kDigestBytes);
    unsigned char digest[16];
    for (auto _ : state) {
        Md5Context context;
        Md5Init(&context);
        Md5Update(&context, data.data(), static_cast<std::uint32_t>(data.size()));
        Md5Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDigestBytes));
}
BENCHMARK(Md5_Ours);

void Md5_OpenSSL(benchmark::State& state) {
    auto data = Buffer(kDigestBytes);
    unsigned char digest[16];
    for (auto _ : state) {
        MD5(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDigestBytes));
}
BENCHMARK(Md5_OpenSSL);

}  // namespace

BENCHMARK_MAIN();
