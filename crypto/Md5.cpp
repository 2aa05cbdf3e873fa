// SPDX-License-Identifier: MIT
// MD5 message digest (RFC 1321).
#include "crypto/Md5.h"

#include <cstddef>

#include "platform/base/Scrub.h"

namespace {

// 0x80 followed by 63 zero bytes: the padding appended by Md5Final.
const unsigned char kFill[64] = {0x80};

// n must stay from 1 to 31, because a count of 0 would shift right by 32, which is undefined for a
// 32-bit value. The steps below pass 4 to 23.
inline std::uint32_t RotateLeft(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// Assembling the word byte by byte gives the same result whatever the host's byte order or the
// alignment of p: 78 56 34 12 reads as 0x12345678. Each byte is widened to unsigned before its
// shift, so a top byte of 0x80 or more never reaches a sign bit.
inline std::uint32_t LoadLittleEndian(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

inline void StoreLittleEndian(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void Decode(std::uint32_t words[16], const unsigned char bytes[64]) {
    for (int i = 0; i < 16; ++i) words[i] = LoadLittleEndian(bytes + 4 * i);
}

// A bitwise choice: where a bit of x is 1 the result takes y's bit, elsewhere z's.
inline std::uint32_t FunF(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
// The same choice with z as the selector: x's bit where z is 1, y's where it is 0.
inline std::uint32_t FunG(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t FunH(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t FunI(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Only a is written; the sums wrap modulo 2^32, and b is added after the rotation. Fun is a
// template argument, so each round gets its own instantiation with a direct call.
template <std::uint32_t (*Fun)(std::uint32_t, std::uint32_t, std::uint32_t)>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t x, unsigned s, std::uint32_t t) {
    a = b + RotateLeft(a + Fun(b, c, d) + x + t, s);
}

// The four rounds of sixteen steps, each with its function, word order, shifts and constants.
inline void Round1(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   const std::uint32_t x[16]) {
    // The values stay in place and the argument order turns instead: the variable written by one
    // step is the next step's b. The steps therefore depend on each other and can't be reordered.
    // After four steps the order is back at a, b, c, d.
    Step<FunF>(a, b, c, d, x[0], 7, 0xD76AA478);
    Step<FunF>(d, a, b, c, x[1], 12, 0xE8C7B756);
    Step<FunF>(c, d, a, b, x[2], 17, 0x242070DB);
    Step<FunF>(b, c, d, a, x[3], 22, 0xC1BDCEEE);
    Step<FunF>(a, b, c, d, x[4], 7, 0xF57C0FAF);
    Step<FunF>(d, a, b, c, x[5], 12, 0x4787C62A);
    Step<FunF>(c, d, a, b, x[6], 17, 0xA8304613);
    Step<FunF>(b, c, d, a, x[7], 22, 0xFD469501);
    Step<FunF>(a, b, c, d, x[8], 7, 0x698098D8);
    Step<FunF>(d, a, b, c, x[9], 12, 0x8B44F7AF);
    Step<FunF>(c, d, a, b, x[10], 17, 0xFFFF5BB1);
    Step<FunF>(b, c, d, a, x[11], 22, 0x895CD7BE);
    Step<FunF>(a, b, c, d, x[12], 7, 0x6B901122);
    Step<FunF>(d, a, b, c, x[13], 12, 0xFD987193);
    Step<FunF>(c, d, a, b, x[14], 17, 0xA679438E);
    Step<FunF>(b, c, d, a, x[15], 22, 0x49B40821);
}

inline void Round2(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   const std::uint32_t x[16]) {
    // The word index starts at 1 and advances by 5 modulo 16 (1, 6, 11, 0, ...), so each word is
    // used once.
    Step<FunG>(a, b, c, d, x[1], 5, 0xF61E2562);
    Step<FunG>(d, a, b, c, x[6], 9, 0xC040B340);
    Step<FunG>(c, d, a, b, x[11], 14, 0x265E5A51);
    Step<FunG>(b, c, d, a, x[0], 20, 0xE9B6C7AA);
    Step<FunG>(a, b, c, d, x[5], 5, 0xD62F105D);
    Step<FunG>(d, a, b, c, x[10], 9, 0x02441453);
    Step<FunG>(c, d, a, b, x[15], 14, 0xD8A1E681);
    Step<FunG>(b, c, d, a, x[4], 20, 0xE7D3FBC8);
    Step<FunG>(a, b, c, d, x[9], 5, 0x21E1CDE6);
    Step<FunG>(d, a, b, c, x[14], 9, 0xC33707D6);
    Step<FunG>(c, d, a, b, x[3], 14, 0xF4D50D87);
    Step<FunG>(b, c, d, a, x[8], 20, 0x455A14ED);
    Step<FunG>(a, b, c, d, x[13], 5, 0xA9E3E905);
    Step<FunG>(d, a, b, c, x[2], 9, 0xFCEFA3F8);
    Step<FunG>(c, d, a, b, x[7], 14, 0x676F02D9);
    Step<FunG>(b, c, d, a, x[12], 20, 0x8D2A4C8A);
}

inline void Round3(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   const std::uint32_t x[16]) {
    // Here the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    Step<FunH>(a, b, c, d, x[5], 4, 0xFFFA3942);
    Step<FunH>(d, a, b, c, x[8], 11, 0x8771F681);
    Step<FunH>(c, d, a, b, x[11], 16, 0x6D9D6122);
    Step<FunH>(b, c, d, a, x[14], 23, 0xFDE5380C);
    Step<FunH>(a, b, c, d, x[1], 4, 0xA4BEEA44);
    Step<FunH>(d, a, b, c, x[4], 11, 0x4BDECFA9);
    Step<FunH>(c, d, a, b, x[7], 16, 0xF6BB4B60);
    Step<FunH>(b, c, d, a, x[10], 23, 0xBEBFBC70);
    Step<FunH>(a, b, c, d, x[13], 4, 0x289B7EC6);
    Step<FunH>(d, a, b, c, x[0], 11, 0xEAA127FA);
    Step<FunH>(c, d, a, b, x[3], 16, 0xD4EF3085);
    Step<FunH>(b, c, d, a, x[6], 23, 0x04881D05);
    Step<FunH>(a, b, c, d, x[9], 4, 0xD9D4D039);
    Step<FunH>(d, a, b, c, x[12], 11, 0xE6DB99E5);
    Step<FunH>(c, d, a, b, x[15], 16, 0x1FA27CF8);
    Step<FunH>(b, c, d, a, x[2], 23, 0xC4AC5665);
}

inline void Round4(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                   const std::uint32_t x[16]) {
    // Here the index starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5.
    Step<FunI>(a, b, c, d, x[0], 6, 0xF4292244);
    Step<FunI>(d, a, b, c, x[7], 10, 0x432AFF97);
    Step<FunI>(c, d, a, b, x[14], 15, 0xAB9423A7);
    Step<FunI>(b, c, d, a, x[5], 21, 0xFC93A039);
    Step<FunI>(a, b, c, d, x[12], 6, 0x655B59C3);
    Step<FunI>(d, a, b, c, x[3], 10, 0x8F0CCC92);
    Step<FunI>(c, d, a, b, x[10], 15, 0xFFEFF47D);
    Step<FunI>(b, c, d, a, x[1], 21, 0x85845DD1);
    Step<FunI>(a, b, c, d, x[8], 6, 0x6FA87E4F);
    Step<FunI>(d, a, b, c, x[15], 10, 0xFE2CE6E0);
    Step<FunI>(c, d, a, b, x[6], 15, 0xA3014314);
    Step<FunI>(b, c, d, a, x[13], 21, 0x4E0811A1);
    Step<FunI>(a, b, c, d, x[4], 6, 0xF7537E82);
    Step<FunI>(d, a, b, c, x[11], 10, 0xBD3AF235);
    Step<FunI>(c, d, a, b, x[2], 15, 0x2AD7D2BB);
    Step<FunI>(b, c, d, a, x[9], 21, 0xEB86D391);
}

}  // namespace

// Needed before the first Md5Update, and again before a context is reused after Md5Final. The
// input buffer needs no clearing, since a zero count marks all of it as unused.
void Md5Init(Md5Context* context) {
    context->bitCount[0] = 0;
    context->bitCount[1] = 0;
    context->chain[0] = 0x67452301;
    context->chain[1] = 0xEFCDAB89;
    context->chain[2] = 0x98BADCFE;
    context->chain[3] = 0x10325476;
}

// Gathers bytes in context->input and compresses each time 64 are there, so the way a message is
// cut into calls does not change the digest. With length 0 nothing is read from bytes.
void Md5Update(Md5Context* context, const unsigned char* bytes, std::uint32_t length) {
    // Bytes waiting from earlier calls: after 70 bytes the count is 560 bits, and 70 & 63 gives 6.
    // The high word can be ignored, as 2^32 bits are a whole number of blocks.
    std::uint32_t held = (context->bitCount[0] >> 3) & 0x3F;
    const std::uint32_t low = context->bitCount[0] + (length << 3);
    // An unsigned sum smaller than its addend has wrapped: 0xFFFFFFF8 plus 8 bits gives 0, so one
    // is carried.
    if (low < context->bitCount[0]) ++context->bitCount[1];
    context->bitCount[0] = low;
    // The top three bits of length, which length << 3 drops: 0x20000000 bytes add 0 to the low
    // word and 1 here.
    context->bitCount[1] += length >> 29;

    std::uint32_t words[16];
    for (std::uint32_t i = 0; i < length; ++i) {
        context->input[held++] = bytes[i];
        if (held == 64) {
            Decode(words, context->input);
            Md5Transform(context->chain, words);
            held = 0;
        }
    }
    qv::SecureScrub(words, sizeof words);  // the message may be key material
}

void Md5Final(unsigned char digest[16], Md5Context* context) {
    // Saved before padding, because Md5Update counts the fill bytes too and the block must carry
    // the length of the message alone.
    const std::uint32_t bits[2] = {context->bitCount[0], context->bitCount[1]};
    const std::uint32_t held = (context->bitCount[0] >> 3) & 0x3F;
    // Brings the buffer to 56 bytes, leaving 8 for the length. At least one byte is always added:
    // 55 held gives 1, while 56 held gives 64 and spills into another block.
    const std::uint32_t fill = held < 56 ? 56 - held : 120 - held;
    Md5Update(context, kFill, fill);

    std::uint32_t words[16];
    Decode(words, context->input);  // the last two words are replaced by the length
    // Low word first, and already in the form Decode produces, so no byte conversion is needed. A
    // 3-byte message puts 24 here and 0 in the next word.
    words[14] = bits[0];
    words[15] = bits[1];
    Md5Transform(context->chain, words);
    qv::SecureScrub(words, sizeof words);

    // Low byte first, the reverse of LoadLittleEndian: a word 0x67452301 is written as 01 23 45
    // 67.
    for (int i = 0; i < 4; ++i) StoreLittleEndian(digest + 4 * i, context->chain[i]);
}

// Compresses one block, given as words already decoded, into chain. The rounds work on copies
// because the old chain values are needed again at the end.
void Md5Transform(std::uint32_t chain[4], const std::uint32_t x[16]) {
    std::uint32_t a = chain[0];
    std::uint32_t b = chain[1];
    std::uint32_t c = chain[2];
    std::uint32_t d = chain[3];

    Round1(a, b, c, d, x);
    Round2(a, b, c, d, x);
    Round3(a, b, c, d, x);
    Round4(a, b, c, d, x);

    // Adding the old values, modulo 2^32, keeps the compression from being undone by running the
    // steps backwards.
    chain[0] += a;
    chain[1] += b;
    chain[2] += c;
    chain[3] += d;
}
