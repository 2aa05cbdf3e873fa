// Blowfish: key schedule, the block function, and a multi-block path that keeps several
// independent blocks in flight so that their S-box look-ups overlap.
#include "crypto/Blowfish.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "crypto/BlowfishTables.h"
#include "platform/base/Scrub.h"

namespace {

constexpr std::uint32_t kPWords = 18;
constexpr std::uint32_t kSWords = 4 * 256;
constexpr unsigned kRounds = 16;

// Big-endian loads and stores by shifts: independent of the host byte order, and recognised by
// the compilers as a single load plus byte swap.
inline std::uint32_t LoadBigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

inline void StoreBigEndian(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// F(x) = ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a being the most significant byte of x.
// Indices are size_t so that the box offsets fold into the addressing instead of being added
// to a 32-bit index first.
inline std::uint32_t F(const std::uint32_t* s, std::uint32_t x) {
    const std::size_t a = x >> 24;
    const std::size_t b = (x >> 16) & 0xFF;
    const std::size_t c = (x >> 8) & 0xFF;
    const std::size_t d = x & 0xFF;
    return ((s[a] + s[256 + b]) ^ s[512 + c]) + s[768 + d];
}

// The 16 rounds with the final exchange folded in: (l, r) becomes (r', l').
inline void Encipher(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t& l,
                     std::uint32_t& r) {
    std::uint32_t left = l ^ p[0];
    std::uint32_t right = r;
    for (unsigned i = 0; i < kRounds; i += 2) {
        right ^= F(s, left) ^ p[i + 1];
        left ^= F(s, right) ^ p[i + 2];
    }
    right ^= p[kRounds + 1];
    l = right;
    r = left;
}

// N blocks at once (one per index in B): each half-round runs over all N blocks before the
// next, so the N chains of dependent look-ups proceed side by side. The pack expansions leave
// no inner loop for the optimiser to unroll: every block's words live in registers at -O2 too.
template <std::size_t... B>
inline void EncipherBlocks(const std::uint32_t* p, const std::uint32_t* s, unsigned char* data,
                           std::index_sequence<B...>) {
    std::uint32_t left[] = {(LoadBigEndian(data + 8 * B) ^ p[0])...};
    std::uint32_t right[] = {LoadBigEndian(data + 8 * B + 4)...};
#pragma GCC unroll 8
    for (unsigned i = 0; i < kRounds; i += 2) {
        const std::uint32_t p1 = p[i + 1];
        const std::uint32_t p2 = p[i + 2];
        ((right[B] ^= F(s, left[B]) ^ p1), ...);
        ((left[B] ^= F(s, right[B]) ^ p2), ...);
    }
    const std::uint32_t p17 = p[kRounds + 1];
    ((StoreBigEndian(data + 8 * B, right[B] ^ p17), StoreBigEndian(data + 8 * B + 4, left[B])), ...);
}

// Blocks interleaved by ProcessBlocks, chosen with benchmarks/bench_crypto.cpp (4 to 6 are within
// a few per cent of each other with GCC 12 at -O2 and -O3; 1 to 3 are markedly slower). The
// definition QV_BLOWFISH_INTERLEAVE overrides it for such measurements.
#ifdef QV_BLOWFISH_INTERLEAVE
constexpr unsigned kInterleave = QV_BLOWFISH_INTERLEAVE;
#else
constexpr unsigned kInterleave = 6;
#endif

}  // namespace

SecureWordArray::SecureWordArray(std::uint32_t n) : count(n), words(new std::uint32_t[n]) {}

SecureWordArray::~SecureWordArray() {
    qv::SecureScrub(words, std::size_t{count} * sizeof(std::uint32_t));
    delete[] words;
}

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

void BlowfishCipher::ProcessBlocks(unsigned char* data, std::size_t count) {
    const std::uint32_t* p = pArray.Data();
    const std::uint32_t* s = sBoxes.Data();
    for (; count >= kInterleave; count -= kInterleave, data += 8 * kInterleave)
        EncipherBlocks(p, s, data, std::make_index_sequence<kInterleave>());
    for (; count > 0; --count, data += 8) EncipherBlocks(p, s, data, std::index_sequence<0>());
}
