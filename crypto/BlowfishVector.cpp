// SPDX-License-Identifier: MIT
// Blowfish on the vector units: each lane of a register carries one block's half, so one round
// of 16 (AVX-512) or 8 (AVX2) blocks is four gathers from the S-boxes plus a few lane-wise
// operations. Several groups of blocks are kept in flight so that the gathers of one group wait
// while those of the others run. The functions carry their own target attributes: the build
// needs no -march flag, and the caller runs them only where the processor has the units.
#include "crypto/BlowfishVector.h"

#include <cstring>
#include <utility>

#include "platform/base/Scrub.h"

#if defined(__x86_64__)
// GCC 12 takes the "undefined" sources inside its own AVX-512 intrinsics for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace qv::blowfish {

#if defined(__x86_64__)

namespace {

// Groups of blocks in flight: chosen with benchmarks/bench_crypto.cpp (QV_BLOWFISH_GROUPS
// overrides it for such measurements).
#ifdef QV_BLOWFISH_GROUPS
constexpr std::size_t kGroups512 = QV_BLOWFISH_GROUPS;
constexpr std::size_t kGroups256 = QV_BLOWFISH_GROUPS;
#else
constexpr std::size_t kGroups512 = 4;
constexpr std::size_t kGroups256 = 4;
#endif
// The byte-sliced form makes its tables for each call and scrubs its frame after it, and works on
// 64 blocks at a time: it takes runs of kSlicedMinimum blocks and more, and a last part of
// kSlicedTail blocks and more in a buffer of 64, the lengths from which it costs less than the
// scalar code (the figures are in docs/performance.md). Its groups of 64 blocks in flight: the
// fastest count with benchmarks/bench_crypto.cpp; QV_BLOWFISH_SLICED_GROUPS overrides it.
constexpr std::size_t kSlicedMinimum = 56;
constexpr std::size_t kSlicedTail = 20;
#ifdef QV_BLOWFISH_SLICED_GROUPS
constexpr std::size_t kSlicedGroups = 3;
#else
constexpr std::size_t kSlicedGroups = 3;
#endif

// Dword lane tables, lowest lane first.
alignas(64) constexpr std::uint32_t kEven[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
alignas(64) constexpr std::uint32_t kOdd[16] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
alignas(64) constexpr std::uint32_t kZipLow[16] = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
alignas(64) constexpr std::uint32_t kZipHigh[16] = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
// Byte shuffles within each 128-bit lane (the same in every lane): the byte swap of each dword,
// and byte 2 or byte 1 of each dword moved to its lowest byte, the others zero (0x80).
#define QV_LANES4(a, b, c, d) a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d
alignas(64) constexpr std::uint32_t kByteSwap[16] = {QV_LANES4(0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f)};
alignas(64) constexpr std::uint32_t kByte2[16] = {QV_LANES4(0x80808002, 0x80808006, 0x8080800a, 0x8080800e)};
alignas(64) constexpr std::uint32_t kByte1[16] = {QV_LANES4(0x80808001, 0x80808005, 0x80808009, 0x8080800d)};
#undef QV_LANES4
alignas(32) constexpr std::uint32_t kSplit256[8] = {0, 2, 4, 6, 1, 3, 5, 7};
alignas(32) constexpr std::uint32_t kZip256[8] = {0, 4, 1, 5, 2, 6, 3, 7};

#define QV_AVX512 inline __attribute__((target("avx512f,avx512bw"), always_inline))
#define QV_AVX2 inline __attribute__((target("avx2"), always_inline))

// --- AVX-512: 16 blocks to a register pair ---

struct Tables512 {
    __m512i byteSwap, byte2, byte1, low;
};

// F on 16 lanes: ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a the most significant byte.
QV_AVX512 __m512i F512(const Tables512& t, const std::uint32_t* s, __m512i x) {
    const __m512i a = _mm512_srli_epi32(x, 24);
    const __m512i b = _mm512_shuffle_epi8(x, t.byte2);
    const __m512i c = _mm512_shuffle_epi8(x, t.byte1);
    const __m512i d = _mm512_and_si512(x, t.low);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i sa = _mm512_mask_i32gather_epi32(zero, 0xFFFF, a, s, 4);
    const __m512i sb = _mm512_mask_i32gather_epi32(zero, 0xFFFF, b, s + 256, 4);
    const __m512i sc = _mm512_mask_i32gather_epi32(zero, 0xFFFF, c, s + 512, 4);
    const __m512i sd = _mm512_mask_i32gather_epi32(zero, 0xFFFF, d, s + 768, 4);
    return _mm512_add_epi32(_mm512_xor_si512(_mm512_add_epi32(sa, sb), sc), sd);
}

// The 16 rounds on the groups of G (16 blocks, 128 bytes each) at data, in place.
template <std::size_t... G>
QV_AVX512 void Groups512(const std::uint32_t* p, const std::uint32_t* s, unsigned char* data,
                         std::index_sequence<G...>) {
    const Tables512 t{_mm512_load_si512(kByteSwap), _mm512_load_si512(kByte2), _mm512_load_si512(kByte1),
                      _mm512_set1_epi32(0xFF)};
    const __m512i even = _mm512_load_si512(kEven);
    const __m512i odd = _mm512_load_si512(kOdd);
    // Each group's two registers of 8 blocks, every word byte-swapped to its value.
    __m512i lo[] = {_mm512_shuffle_epi8(_mm512_loadu_si512(data + 128 * G), t.byteSwap)...};
    __m512i hi[] = {_mm512_shuffle_epi8(_mm512_loadu_si512(data + 128 * G + 64), t.byteSwap)...};
    const __m512i p0 = _mm512_set1_epi32(static_cast<int>(p[0]));
    __m512i left[] = {_mm512_xor_si512(_mm512_permutex2var_epi32(lo[G], even, hi[G]), p0)...};
    __m512i right[] = {_mm512_permutex2var_epi32(lo[G], odd, hi[G])...};
    for (unsigned i = 1; i <= 16; i += 2) {
        const __m512i p1 = _mm512_set1_epi32(static_cast<int>(p[i]));
        ((right[G] = _mm512_xor_si512(right[G], _mm512_xor_si512(F512(t, s, left[G]), p1))), ...);
        const __m512i p2 = _mm512_set1_epi32(static_cast<int>(p[i + 1]));
        ((left[G] = _mm512_xor_si512(left[G], _mm512_xor_si512(F512(t, s, right[G]), p2))), ...);
    }
    // The final exchange: a block's first word is right ^ P[17], its second left.
    const __m512i p17 = _mm512_set1_epi32(static_cast<int>(p[17]));
    const __m512i zipLow = _mm512_load_si512(kZipLow);
    const __m512i zipHigh = _mm512_load_si512(kZipHigh);
    ((right[G] = _mm512_xor_si512(right[G], p17)), ...);
    ((_mm512_storeu_si512(data + 128 * G,
                          _mm512_shuffle_epi8(_mm512_permutex2var_epi32(right[G], zipLow, left[G]), t.byteSwap)),
      _mm512_storeu_si512(data + 128 * G + 64,
                          _mm512_shuffle_epi8(_mm512_permutex2var_epi32(right[G], zipHigh, left[G]), t.byteSwap))),
     ...);
}

// --- AVX2: 8 blocks to a register pair ---

struct Tables256 {
    __m256i byteSwap, byte2, byte1, low;
};

QV_AVX2 __m256i F256(const Tables256& t, const std::uint32_t* s, __m256i x) {
    const int* box = reinterpret_cast<const int*>(s);
    const __m256i a = _mm256_srli_epi32(x, 24);
    const __m256i b = _mm256_shuffle_epi8(x, t.byte2);
    const __m256i c = _mm256_shuffle_epi8(x, t.byte1);
    const __m256i d = _mm256_and_si256(x, t.low);
    const __m256i sa = _mm256_i32gather_epi32(box, a, 4);
    const __m256i sb = _mm256_i32gather_epi32(box + 256, b, 4);
    const __m256i sc = _mm256_i32gather_epi32(box + 512, c, 4);
    const __m256i sd = _mm256_i32gather_epi32(box + 768, d, 4);
    return _mm256_add_epi32(_mm256_xor_si256(_mm256_add_epi32(sa, sb), sc), sd);
}

QV_AVX2 __m256i Load256(const std::uint32_t* table) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(table)); }

template <std::size_t... G>
QV_AVX2 void Groups256(const std::uint32_t* p, const std::uint32_t* s, unsigned char* data,
                       std::index_sequence<G...>) {
    const Tables256 t{Load256(kByteSwap), Load256(kByte2), Load256(kByte1), _mm256_set1_epi32(0xFF)};
    const __m256i split = Load256(kSplit256);
    // [L0 L1 L2 L3 R0 R1 R2 R3] and [L4 .. L7 R4 .. R7] for each group of 8 blocks (64 bytes).
    __m256i lo[] = {_mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 64 * G)), t.byteSwap),
        split)...};
    __m256i hi[] = {_mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 64 * G + 32)), t.byteSwap),
        split)...};
    const __m256i p0 = _mm256_set1_epi32(static_cast<int>(p[0]));
    __m256i left[] = {_mm256_xor_si256(_mm256_permute2x128_si256(lo[G], hi[G], 0x20), p0)...};
    __m256i right[] = {_mm256_permute2x128_si256(lo[G], hi[G], 0x31)...};
    for (unsigned i = 1; i <= 16; i += 2) {
        const __m256i p1 = _mm256_set1_epi32(static_cast<int>(p[i]));
        ((right[G] = _mm256_xor_si256(right[G], _mm256_xor_si256(F256(t, s, left[G]), p1))), ...);
        const __m256i p2 = _mm256_set1_epi32(static_cast<int>(p[i + 1]));
        ((left[G] = _mm256_xor_si256(left[G], _mm256_xor_si256(F256(t, s, right[G]), p2))), ...);
    }
    const __m256i p17 = _mm256_set1_epi32(static_cast<int>(p[17]));
    const __m256i zip = Load256(kZip256);
    ((right[G] = _mm256_xor_si256(right[G], p17)), ...);
    ((_mm256_storeu_si256(reinterpret_cast<__m256i*>(data + 64 * G),
                          _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(
                                                  _mm256_permute2x128_si256(right[G], left[G], 0x20), zip),
                                              t.byteSwap)),
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + 64 * G + 32),
                          _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(
                                                  _mm256_permute2x128_si256(right[G], left[G], 0x31), zip),
                                              t.byteSwap))),
     ...);
}

// --- AVX-512 VBMI: 64 blocks byte-sliced ---
//
// Each of 8 registers holds one byte position of 64 blocks (register 0 the most significant byte
// of the left words, 4 that of the right words). An S-box is then four tables of 256 bytes, one
// for each byte of its words, and a look-up of 64 indices in one of them is two two-register byte
// permutes (the low and high 128 entries) and a blend on the indices' top bits. The 32-bit
// additions of F are done a byte at a time with the carries in mask registers.

// The four S-boxes and the P-array cut into bytes: box[i][j][e] is byte j (0: the most
// significant) of S-box i's word e. Made on the stack for each call and scrubbed after it.
struct alignas(64) SlicedTables {
    unsigned char box[4][4][256];
    unsigned char p[18][4];
};

// The short loops over registers must be unrolled for the registers to stay registers (GCC's -O2
// leaves them as loops over the stack).
#define QV_UNROLL _Pragma("GCC unroll 8")
#define QV_VBMI inline __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline))

// 8 blocks of 64 bytes with byte k of block b moved to 8k + b (its own inverse).
alignas(64) constexpr unsigned char kByteTranspose[64] = {
    0, 8,  16, 24, 32, 40, 48, 56, 1, 9,  17, 25, 33, 41, 49, 57, 2, 10, 18, 26, 34, 42,
    50, 58, 3, 11, 19, 27, 35, 43, 51, 59, 4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29,
    37, 45, 53, 61, 6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};
// The three steps of an 8 x 8 transpose of quadwords: rows r and r + h exchange the off-diagonal
// blocks of width h (h = 4, 2, 1). First the new row r, then the new row r + h.
alignas(64) constexpr std::uint64_t kSwap4[2][8] = {{0, 1, 2, 3, 8, 9, 10, 11}, {4, 5, 6, 7, 12, 13, 14, 15}};
alignas(64) constexpr std::uint64_t kSwap2[2][8] = {{0, 1, 8, 9, 4, 5, 12, 13}, {2, 3, 10, 11, 6, 7, 14, 15}};
alignas(64) constexpr std::uint64_t kSwap1[2][8] = {{0, 8, 2, 10, 4, 12, 6, 14}, {1, 9, 3, 11, 5, 13, 7, 15}};

QV_VBMI void TransposeStep(__m512i* z, unsigned h, const std::uint64_t (*swap)[8]) {
    const __m512i first = _mm512_load_si512(swap[0]);
    const __m512i second = _mm512_load_si512(swap[1]);
    QV_UNROLL
    for (unsigned r = 0; r < 8; ++r) {
        if ((r & h) != 0) continue;
        const __m512i a = z[r];
        const __m512i b = z[r + h];
        z[r] = _mm512_permutex2var_epi64(a, first, b);
        z[r + h] = _mm512_permutex2var_epi64(a, second, b);
    }
}

// 64 blocks (512 bytes) into byte planes, and back: both directions are the same transposes.
QV_VBMI void Slice(__m512i* z) {
    const __m512i bytes = _mm512_load_si512(kByteTranspose);
    QV_UNROLL
    for (unsigned r = 0; r < 8; ++r) z[r] = _mm512_permutexvar_epi8(bytes, z[r]);
    TransposeStep(z, 4, kSwap4);
    TransposeStep(z, 2, kSwap2);
    TransposeStep(z, 1, kSwap1);
}

QV_VBMI void Unslice(__m512i* z) {
    const __m512i bytes = _mm512_load_si512(kByteTranspose);
    TransposeStep(z, 4, kSwap4);
    TransposeStep(z, 2, kSwap2);
    TransposeStep(z, 1, kSwap1);
    QV_UNROLL
    for (unsigned r = 0; r < 8; ++r) z[r] = _mm512_permutexvar_epi8(bytes, z[r]);
}

// 64 look-ups in a table of 256 bytes; high: the indices of 128 and above.
QV_VBMI __m512i Look(const unsigned char* table, __m512i index, __mmask64 high) {
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(table), index, _mm512_load_si512(table + 64));
    const __m512i top =
        _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), index, _mm512_load_si512(table + 192));
    return _mm512_mask_blend_epi8(high, low, top);
}

// One byte of a 32-bit addition on 64 lanes: a + b + carry (the carry in from the byte below,
// none for the least significant byte J == 3), with the carry out (none needed from J == 0).
template <int J>
QV_VBMI __m512i AddByte(__m512i a, __m512i b, __mmask64& carry) {
    __m512i sum = _mm512_add_epi8(a, b);
    if constexpr (J == 3) {
        carry = _mm512_cmplt_epu8_mask(sum, a);
    } else if constexpr (J == 0) {
        sum = _mm512_mask_add_epi8(sum, carry, sum, _mm512_set1_epi8(1));
    } else {
        const __mmask64 out = _mm512_cmplt_epu8_mask(sum, a);
        sum = _mm512_mask_add_epi8(sum, carry, sum, _mm512_set1_epi8(1));
        // Adding the carry wraps the byte to zero only when it carries out too.
        carry = _kor_mask64(out, _mm512_mask_cmpeq_epi8_mask(carry, sum, _mm512_setzero_si512()));
    }
    return sum;
}

// Byte J of y ^= F(x) ^ P for the G groups of 64 blocks in z, x being registers X to X + 3 of
// each group and y the other four; the bytes go from the least significant up, so that F's two
// additions carry from one to the next. Each table is loaded once for all groups.
template <unsigned X, int J, std::size_t... G>
QV_VBMI void HalfRoundByte(const SlicedTables& t, __m512i (*z)[8], const unsigned char* pw,
                           __mmask64* carry1, __mmask64* carry2, std::index_sequence<G...>) {
    constexpr unsigned Y = 4 - X;
    const __m512i p = _mm512_set1_epi8(static_cast<char>(pw[J]));
    __m512i f[] = {Look(t.box[0][J], z[G][X], _mm512_movepi8_mask(z[G][X]))...};
    ((f[G] = AddByte<J>(f[G], Look(t.box[1][J], z[G][X + 1], _mm512_movepi8_mask(z[G][X + 1])), carry1[G])), ...);
    ((f[G] = _mm512_xor_si512(f[G], Look(t.box[2][J], z[G][X + 2], _mm512_movepi8_mask(z[G][X + 2])))), ...);
    ((f[G] = AddByte<J>(f[G], Look(t.box[3][J], z[G][X + 3], _mm512_movepi8_mask(z[G][X + 3])), carry2[G])), ...);
    ((z[G][Y + J] = _mm512_ternarylogic_epi32(z[G][Y + J], f[G], p, 0x96)), ...);
}

template <unsigned X, std::size_t... G>
QV_VBMI void HalfRound(const SlicedTables& t, __m512i (*z)[8], const unsigned char* pw,
                       std::index_sequence<G...> groups) {
    __mmask64 carry1[sizeof...(G)];
    __mmask64 carry2[sizeof...(G)];
    HalfRoundByte<X, 3>(t, z, pw, carry1, carry2, groups);
    HalfRoundByte<X, 2>(t, z, pw, carry1, carry2, groups);
    HalfRoundByte<X, 1>(t, z, pw, carry1, carry2, groups);
    HalfRoundByte<X, 0>(t, z, pw, carry1, carry2, groups);
}

// The 16 rounds on the groups G of 64 blocks (512 bytes each) at data, in place.
template <std::size_t... G>
QV_VBMI void Sliced(const SlicedTables& t, unsigned char* data, std::index_sequence<G...> groups) {
    __m512i z[sizeof...(G)][8];
    for (std::size_t g = 0; g < sizeof...(G); ++g) {
        QV_UNROLL
        for (unsigned r = 0; r < 8; ++r) z[g][r] = _mm512_loadu_si512(data + 512 * g + 64 * r);
    }
    (Slice(z[G]), ...);
    QV_UNROLL
    for (int j = 0; j < 4; ++j) {
        const __m512i p0 = _mm512_set1_epi8(static_cast<char>(t.p[0][j]));
        ((z[G][j] = _mm512_xor_si512(z[G][j], p0)), ...);
    }
    for (unsigned i = 1; i <= 16; i += 2) {
        HalfRound<0>(t, z, t.p[i], groups);
        HalfRound<4>(t, z, t.p[i + 1], groups);
    }
    // The final exchange: a block's first word is right ^ P[17], its second left.
    QV_UNROLL
    for (int j = 0; j < 4; ++j) {
        const __m512i p17 = _mm512_set1_epi8(static_cast<char>(t.p[17][j]));
        ((z[G][4 + j] = _mm512_xor_si512(z[G][4 + j], p17)), ...);
    }
    __m512i out[sizeof...(G)][8];
    for (std::size_t g = 0; g < sizeof...(G); ++g) {
        QV_UNROLL
        for (unsigned j = 0; j < 4; ++j) {
            out[g][j] = z[g][4 + j];
            out[g][4 + j] = z[g][j];
        }
    }
    (Unslice(out[G]), ...);
    for (std::size_t g = 0; g < sizeof...(G); ++g) {
        QV_UNROLL
        for (unsigned r = 0; r < 8; ++r) _mm512_storeu_si512(data + 512 * g + 64 * r, out[g][r]);
    }
}

}  // namespace

bool HasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

bool HasAvx512Vbmi() {
    __builtin_cpu_init();
    return HasAvx512() && __builtin_cpu_supports("avx512vbmi");
}

bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx512f,avx512bw"))) std::size_t EncipherAvx512(const std::uint32_t* p,
                                                                       const std::uint32_t* s,
                                                                       unsigned char* data,
                                                                       std::size_t count) {
    constexpr std::size_t kWide = 16 * kGroups512;
    std::size_t done = 0;
    for (; count - done >= kWide; done += kWide)
        Groups512(p, s, data + 8 * done, std::make_index_sequence<kGroups512>());
    for (; count - done >= 16; done += 16) Groups512(p, s, data + 8 * done, std::index_sequence<0>());
    return done;
}

namespace {

__attribute__((target("avx512f,avx512bw,avx512vbmi"), noinline)) std::size_t SlicedRuns(
    const std::uint32_t* p, const std::uint32_t* s, unsigned char* data, std::size_t count) {
    SlicedTables t;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned e = 0; e < 256; ++e)
            for (unsigned j = 0; j < 4; ++j)
                t.box[i][j][e] = static_cast<unsigned char>(s[256 * i + e] >> (24 - 8 * j));
    for (unsigned i = 0; i < 18; ++i)
        for (unsigned j = 0; j < 4; ++j) t.p[i][j] = static_cast<unsigned char>(p[i] >> (24 - 8 * j));
    constexpr std::size_t kWide = 64 * kSlicedGroups;
    std::size_t done = 0;
    for (; count - done >= kWide; done += kWide)
        Sliced(t, data + 8 * done, std::make_index_sequence<kSlicedGroups>());
    for (; count - done >= 64; done += 64) Sliced(t, data + 8 * done, std::index_sequence<0>());
    // A last run long enough goes through a 64-block buffer: cheaper than the scalar code.
    if (const std::size_t left = count - done; left >= kSlicedTail) {
        alignas(64) unsigned char last[512] = {};
        std::memcpy(last, data + 8 * done, 8 * left);
        Sliced(t, last, std::index_sequence<0>());
        std::memcpy(data + 8 * done, last, 8 * left);
        SecureScrub(last, sizeof last);
        done = count;
    }
    SecureScrub(&t, sizeof t);
    return done;
}

// SlicedRuns leaves values made from the key in its frame (the tables cut into bytes, scrubbed,
// and the registers it spills, not): a frame well larger than its own (docs/performance.md) is
// zeroed in the same place after it.
constexpr std::size_t kSlicedFrame = 24 * 1024;

__attribute__((noinline)) void ScrubSlicedFrame() {
    unsigned char frame[kSlicedFrame];
    SecureScrub(frame, sizeof frame);
}

}  // namespace

std::size_t EncipherAvx512Vbmi(const std::uint32_t* p, const std::uint32_t* s, unsigned char* data,
                               std::size_t count) {
    if (count < kSlicedMinimum) return 0;
    const std::size_t done = SlicedRuns(p, s, data, count);
    ScrubSlicedFrame();
    return done;
}

__attribute__((target("avx2"))) std::size_t EncipherAvx2(const std::uint32_t* p, const std::uint32_t* s,
                                                         unsigned char* data, std::size_t count) {
    constexpr std::size_t kWide = 8 * kGroups256;
    std::size_t done = 0;
    for (; count - done >= kWide; done += kWide)
        Groups256(p, s, data + 8 * done, std::make_index_sequence<kGroups256>());
    for (; count - done >= 8; done += 8) Groups256(p, s, data + 8 * done, std::index_sequence<0>());
    return done;
}

#else  // not x86-64: no vector forms

bool HasAvx512() { return false; }
bool HasAvx512Vbmi() { return false; }
bool HasAvx2() { return false; }
std::size_t EncipherAvx512Vbmi(const std::uint32_t*, const std::uint32_t*, unsigned char*, std::size_t) { return 0; }
std::size_t EncipherAvx512(const std::uint32_t*, const std::uint32_t*, unsigned char*, std::size_t) { return 0; }
std::size_t EncipherAvx2(const std::uint32_t*, const std::uint32_t*, unsigned char*, std::size_t) { return 0; }

#endif

}  // namespace qv::blowfish
