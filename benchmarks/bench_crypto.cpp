// SPDX-License-Identifier: MIT
// Blowfish ECB and MD5: ours against OpenSSL in the same run.
//   cmake -S . -B build -DQV_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build --target bench_crypto && build/benchmarks/bench_crypto
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/md5.h>

#include <chrono>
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

using Clock = std::chrono::steady_clock;

// The core's clock as it runs now, in cycles a second: a chain of dependent additions takes one
// cycle each. Measured right after a row's loop, while the clock is as that loop left it.
double CyclesPerSecond() {
    constexpr std::uint64_t kSteps = 100'000'000;
    std::uint64_t x = 0;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < kSteps; i += 4) {
        x += 1;
        __asm__ volatile("" : "+r"(x));
        x += 1;
        __asm__ volatile("" : "+r"(x));
        x += 1;
        __asm__ volatile("" : "+r"(x));
        x += 1;
        __asm__ volatile("" : "+r"(x));
    }
    benchmark::DoNotOptimize(x);
    return static_cast<double>(kSteps) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Each form of ProcessBlocks alone, encrypting and decrypting, on runs of the argument's blocks
// (8192: 64 KiB; 502: one 4016-byte chunk; 60: near where the byte-sliced form starts) within the
// 64 KiB buffer; a form this processor lacks is skipped. "cycles/byte" is the core's cycles (CyclesPerSecond, measured after the row) a byte.
void Blowfish_Ours_Form(benchmark::State& state, BlowfishForm form, int direction) {
    if (!BlowfishCipher::FormAvailable(form)) {
        state.SkipWithError("this processor lacks the form");
        return;
    }
    BlowfishCipher cipher(kKey, sizeof kKey, direction);
    auto data = Buffer(kCipherBytes);
    const auto start = Clock::now();
    const auto blocks = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        for (std::size_t at = 0; at + blocks <= data.size() / 8; at += blocks)
            cipher.ProcessBlocksAs(form, data.data() + 8 * at, blocks);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kCipherBytes / 8 / blocks * blocks * 8);
    state.counters["cycles/byte"] = seconds * CyclesPerSecond() / bytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(Blowfish_Ours_Form, scalar_encrypt, BlowfishForm::Scalar, 0)->Arg(8192)->Arg(502)->Arg(60);
BENCHMARK_CAPTURE(Blowfish_Ours_Form, scalar_decrypt, BlowfishForm::Scalar, 1)->Arg(8192)->Arg(502)->Arg(60);
BENCHMARK_CAPTURE(Blowfish_Ours_Form, avx2_encrypt, BlowfishForm::Avx2, 0)->Arg(8192)->Arg(502)->Arg(60);
BENCHMARK_CAPTURE(Blowfish_Ours_Form, avx2_decrypt, BlowfishForm::Avx2, 1)->Arg(8192)->Arg(502)->Arg(60);
BENCHMARK_CAPTURE(Blowfish_Ours_Form, avx512_encrypt, BlowfishForm::Avx512, 0)->Arg(8192)->Arg(502)->Arg(60);
BENCHMARK_CAPTURE(Blowfish_Ours_Form, avx512_decrypt, BlowfishForm::Avx512, 1)->Arg(8192)->Arg(502)->Arg(60);
BENCHMARK_CAPTURE(Blowfish_Ours_Form, avx512vbmi_encrypt, BlowfishForm::Avx512Vbmi, 0)->Arg(8192)->Arg(502)->Arg(60);
BENCHMARK_CAPTURE(Blowfish_Ours_Form, avx512vbmi_decrypt, BlowfishForm::Avx512Vbmi, 1)->Arg(8192)->Arg(502)->Arg(60);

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
