// SPDX-License-Identifier: MIT
// Blowfish: key schedule, the block function, and a multi-block path that keeps several
// independent blocks in flight so that their S-box look-ups overlap.
#include "crypto/Blowfish.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "crypto/BlowfishTables.h"
#include "crypto/BlowfishVector.h"
#include "platform/base/Scrub.h"
#include "platform/base/Secrets.h"

namespace {

constexpr std::uint32_t kPWords = 18;
constexpr std::uint32_t kSWords = 4 * 256;
constexpr unsigned kRounds = 16;

#if defined(__GNUC__)
#define QV_BLOWFISH_INLINE inline __attribute__((always_inline))
#else
#define QV_BLOWFISH_INLINE inline
#endif

// Big-endian loads and stores. With GCC or Clang on a little-endian host: one unaligned load or
// store plus a byte swap; elsewhere by shifts, independent of the host byte order.
QV_BLOWFISH_INLINE std::uint32_t LoadBigEndian(const unsigned char* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
#else
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
#endif
}

QV_BLOWFISH_INLINE void StoreBigEndian(unsigned char* p, std::uint32_t v) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
#else
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
#endif
}

// F(x) = ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a being the most significant byte of x. Each box
// through its own pointer: GCC then folds every box offset into the addressing (s + 2048 and so
// on) and takes c straight from the second byte register, where "s[512 + c]" costs it an extra
// copy and add per look-up.
QV_BLOWFISH_INLINE std::uint32_t F(const std::uint32_t* s, std::uint32_t x) {
    const std::uint32_t* s1 = s + 256;
    const std::uint32_t* s2 = s + 512;
    const std::uint32_t* s3 = s + 768;
    return ((s[x >> 24] + s1[(x >> 16) & 0xFF]) ^ s2[(x >> 8) & 0xFF]) + s3[x & 0xFF];
}

// Rounds I + 1 and I + 2 onwards for every block of the index pack B, fully unrolled so that the
// P indices are constants: each half-round runs over all blocks before the next, so their chains
// of dependent look-ups proceed side by side, and each P word is loaded once for all of them.
template <unsigned I, std::size_t... B>
QV_BLOWFISH_INLINE void Rounds(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t* left,
                               std::uint32_t* right, std::index_sequence<B...> blocks) {
    if constexpr (I < kRounds) {
        const std::uint32_t p1 = p[I + 1];
        ((right[B] ^= F(s, left[B]) ^ p1), ...);
        const std::uint32_t p2 = p[I + 2];
        ((left[B] ^= F(s, right[B]) ^ p2), ...);
        Rounds<I + 2>(p, s, left, right, blocks);
    }
}

// The 16 rounds on the blocks of B at data, in place, with the final exchange folded in.
template <std::size_t... B>
QV_BLOWFISH_INLINE void EncipherBlocks(const std::uint32_t* __restrict p,
                                       const std::uint32_t* __restrict s,
                                       unsigned char* __restrict data,
                                       std::index_sequence<B...> blocks) {
    const std::uint32_t p0 = p[0];
    std::uint32_t left[] = {(LoadBigEndian(data + 8 * B) ^ p0)...};
    std::uint32_t right[] = {LoadBigEndian(data + 8 * B + 4)...};
    Rounds<0>(p, s, left, right, blocks);
    const std::uint32_t p17 = p[kRounds + 1];
    ((StoreBigEndian(data + 8 * B, right[B] ^ p17), StoreBigEndian(data + 8 * B + 4, left[B])), ...);
}

// The same rounds on two native words: (l, r) becomes (r', l').
QV_BLOWFISH_INLINE void Encipher(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t& l,
                                 std::uint32_t& r) {
    std::uint32_t left[] = {l ^ p[0]};
    std::uint32_t right[] = {r};
    Rounds<0>(p, s, left, right, std::index_sequence<0>());
    l = right[0] ^ p[kRounds + 1];
    r = left[0];
}

// Blocks interleaved by ProcessBlocks: enough look-up chains to overlap, few enough for their
// words to stay in registers (chosen with benchmarks/bench_crypto.cpp; the figures are in
// docs/performance.md). The definition QV_BLOWFISH_INTERLEAVE overrides it for such measurements.
#ifdef QV_BLOWFISH_INTERLEAVE
constexpr unsigned kInterleave = QV_BLOWFISH_INTERLEAVE;
#else
constexpr unsigned kInterleave = 6;
#endif

}  // namespace

SecureWordArray::SecureWordArray(std::uint32_t n)
    : count(n), words(static_cast<std::uint32_t*>(qv::AllocateSecret(std::size_t{n} * sizeof(std::uint32_t)))) {}

SecureWordArray::SecureWordArray(const SecureWordArray& other) : SecureWordArray(other.count) {
    std::copy(other.words, other.words + count, words);
}

SecureWordArray::~SecureWordArray() { qv::FreeSecret(words, std::size_t{count} * sizeof(std::uint32_t)); }

// pArray is a complete member before sBoxes is allocated: if that allocation throws, pArray's
// destructor wipes and frees it.
BlowfishCipher::BlowfishCipher(const unsigned char* key, std::uint32_t keyLength, int direction)
    : pArray(kPWords), sBoxes(kSWords) {
    std::uint32_t* p = pArray.Data();
    std::uint32_t* s = sBoxes.Data();
    std::copy(qv::kBlowfishInitialP, qv::kBlowfishInitialP + kPWords, p);
    std::copy(qv::kBlowfishInitialS, qv::kBlowfishInitialS + kSWords, s);

    // Key mixing: the byte counter runs on across words; only 72 key bytes are ever taken.
    std::uint32_t keyWord = 0;
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < kPWords; ++i) {
        keyWord = 0;
        for (int k = 0; k < 4; ++k) {
            keyWord = (keyWord << 8) | key[j % keyLength];
            ++j;
        }
        p[i] ^= keyWord;
    }

    std::uint32_t block[2] = {0, 0};
    for (std::uint32_t i = 0; i < kPWords; i += 2) {
        EncipherWords(block, block);
        p[i] = block[0];
        p[i + 1] = block[1];
    }
    for (std::uint32_t i = 0; i < kSWords; i += 2) {
        EncipherWords(block, block);
        s[i] = block[0];
        s[i + 1] = block[1];
    }

    qv::SecureScrub(&keyWord, sizeof keyWord);
    qv::SecureScrub(block, sizeof block);

    if (direction == 1) {
        for (std::uint32_t i = 0; i < kPWords / 2; ++i) std::swap(p[i], p[kPWords - 1 - i]);
    }
}

void BlowfishCipher::EncipherWords(const std::uint32_t in[2], std::uint32_t out[2]) const {
    std::uint32_t l = in[0];
    std::uint32_t r = in[1];
    Encipher(pArray.Data(), sBoxes.Data(), l, r);
    out[0] = l;
    out[1] = r;
}

void BlowfishCipher::ProcessBlock(const unsigned char* input, unsigned char* output) {
    std::uint32_t l = LoadBigEndian(input);
    std::uint32_t r = LoadBigEndian(input + 4);
    Encipher(pArray.Data(), sBoxes.Data(), l, r);
    StoreBigEndian(output, l);
    StoreBigEndian(output + 4, r);
}

void BlowfishCipher::ProcessBlockInPlace(unsigned char* block) { ProcessBlock(block, block); }

bool BlowfishCipher::FormAvailable(BlowfishForm form) {
    switch (form) {
        case BlowfishForm::Scalar: return true;
        case BlowfishForm::Avx2: return qv::blowfish::HasAvx2();
        case BlowfishForm::Avx512: return qv::blowfish::HasAvx512() && qv::blowfish::HasAvx2();
        case BlowfishForm::Avx512Vbmi: return qv::blowfish::HasAvx512Vbmi();
    }
    return false;
}

// The default is the byte-sliced form where there is one, else the scalar code; the gather forms
// run only when asked for, since they are slower than the scalar code (docs/performance.md).
BlowfishForm BlowfishCipher::ActiveForm() {
    static const BlowfishForm form = [] {
        const BlowfishForm fastest =
            FormAvailable(BlowfishForm::Avx512Vbmi) ? BlowfishForm::Avx512Vbmi : BlowfishForm::Scalar;
        const char* asked = std::getenv("QV_BLOWFISH_FORM");
        if (asked == nullptr) return fastest;
        const std::string name(asked);
        const BlowfishForm wanted = name == "scalar"       ? BlowfishForm::Scalar
                                    : name == "avx2"       ? BlowfishForm::Avx2
                                    : name == "avx512"     ? BlowfishForm::Avx512
                                    : name == "avx512vbmi" ? BlowfishForm::Avx512Vbmi
                                                           : fastest;
        return FormAvailable(wanted) ? wanted : fastest;
    }();
    return form;
}

const char* BlowfishCipher::FormName(BlowfishForm form) {
    static const std::string scalar =
        kInterleave > 1 ? "interleaved " + std::to_string(kInterleave) : "one block at a time";
    switch (form) {
        case BlowfishForm::Avx512Vbmi: return "AVX-512 VBMI, 64 blocks byte-sliced";
        case BlowfishForm::Avx512: return "AVX-512, 16 blocks a register pair";
        case BlowfishForm::Avx2: return "AVX2, 8 blocks a register pair";
        case BlowfishForm::Scalar: break;
    }
    return scalar.c_str();
}

const char* BlowfishCipher::KernelName() { return FormName(ActiveForm()); }

void BlowfishCipher::ProcessBlocks(unsigned char* data, std::size_t count) const {
    ProcessBlocksAs(ActiveForm(), data, count);
}

// The vector forms take the blocks they hold whole; AVX-512 hands what is left to AVX2 (which
// every processor with AVX-512 has), and the scalar code does the last few (after the byte-sliced
// form's runs of 64 blocks fewer than 20, or all of a run shorter than 56).
void BlowfishCipher::ProcessBlocksAs(BlowfishForm form, unsigned char* data, std::size_t count) const {
    const std::uint32_t* p = pArray.Data();
    const std::uint32_t* s = sBoxes.Data();
    if (form != BlowfishForm::Scalar && FormAvailable(form)) {
        std::size_t done = 0;
        if (form == BlowfishForm::Avx512Vbmi) {
            done = qv::blowfish::EncipherAvx512Vbmi(p, s, data, count);
        } else {
            if (form == BlowfishForm::Avx512) done = qv::blowfish::EncipherAvx512(p, s, data, count);
            done += qv::blowfish::EncipherAvx2(p, s, data + 8 * done, count - done);
        }
        data += 8 * done;
        count -= done;
    }
    for (; count >= kInterleave; count -= kInterleave, data += 8 * kInterleave)
        EncipherBlocks(p, s, data, std::make_index_sequence<kInterleave>());
    for (; count > 0; --count, data += 8) EncipherBlocks(p, s, data, std::index_sequence<0>());
}
