// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestData.h"
#include "crypto/Blowfish.h"
#include "crypto/BlowfishTables.h"
#include "tests/support/SampleBytes.h"

namespace {

using qvtest::Bytes;

Bytes Pattern(std::size_t size, unsigned variant) { return qvtest::SampleBytes(size, variant); }
// The shift by 1000 keeps key and data on different seeds when a test passes one number for both,
// as the key length test does with length. Without it the key would be drawn from the same seed as
// the plaintext.
Bytes Key(std::size_t length, unsigned variant) { return Pattern(length, variant + 1000u); }

// Every published and generated vector, in both directions, through every entry point:
// ProcessBlock out of place and in place, ProcessBlockInPlace, and ProcessBlocks on a
// misaligned run of blocks (a count that no interleave width divides) with the vector's block
// in the middle of other blocks.
TEST(Blowfish, KnownAnswerVectorsAllEntryPoints) {
    const auto rows = qvtest::ReadTable(qvtest::DataPath("blowfish-ecb.tsv"));
    // The exact row count makes a truncated table fail here instead of passing with fewer vectors.
    ASSERT_EQ(rows.size(), 74u);
    constexpr std::size_t kBlocks = 23;
    std::size_t line = 0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE("key " + row[0] + " plain " + row[1]);
        const Bytes key = qvtest::FromHex(row[0]);
        const Bytes plain = qvtest::FromHex(row[1]);
        const Bytes cipher = qvtest::FromHex(row[2]);
        ASSERT_EQ(plain.size(), 8u);
        ASSERT_EQ(cipher.size(), 8u);
        const auto keyLength = static_cast<std::uint32_t>(key.size());
        BlowfishEncryptor encryptor(key.data(), keyLength);
        BlowfishDecryptor decryptor(key.data(), keyLength);

        // Holds references only, so both passes work on the row's own ciphers and byte strings.
        // The calls go through the base class, which lets one loop body serve encryption and
        // decryption.
        struct Direction {
            BlowfishCipher& cipher;
            const Bytes& from;
            const Bytes& to;
        };
        for (const Direction& d : {Direction{encryptor, plain, cipher},
                                   Direction{decryptor, cipher, plain}}) {
            EXPECT_EQ(d.cipher.BlockSize(), 8u);
            unsigned char out[8];
            d.cipher.ProcessBlock(d.from.data(), out);
            EXPECT_EQ(qvtest::ToHex(out, 8), qvtest::ToHex(d.to));

            // Source and destination are the same buffer here, so the routine has to read its
            // whole input before it overwrites any of it.
            Bytes same = d.from;
            d.cipher.ProcessBlock(same.data(), same.data());
            EXPECT_EQ(same, d.to);

            Bytes inPlace = d.from;
            d.cipher.ProcessBlockInPlace(inPlace.data());
            EXPECT_EQ(inPlace, d.to);

            // ProcessBlocks at a misaligned address; block `at` is the vector's.
            const std::size_t offset = 1 + line % 7;
            // The offset runs from 1 to 7 and the block from 0 to 22. As 7 and 23 share no factor,
            // a pair returns only after 161 rows, so the 74 rows all differ. Row 30 gives offset 3
            // and block 7, so its vector starts at byte 3 + 56 = 59.
            const std::size_t at = line % kBlocks;
            Bytes run = Pattern(offset + 8 * kBlocks, static_cast<std::uint32_t>(line));
            std::copy(d.from.begin(), d.from.end(), run.begin() + offset + 8 * at);
            // Copied before any processing, so the bytes in front of the first block stay as they
            // were in expected, and the comparison of whole buffers also detects a write there.
            Bytes expected = run;
            for (std::size_t b = 0; b < kBlocks; ++b)
                d.cipher.ProcessBlockInPlace(expected.data() + offset + 8 * b);
            d.cipher.ProcessBlocks(run.data() + offset, kBlocks);
            EXPECT_EQ(run, expected);
            // Ties the run to the vector's listed answer; the comparison before it only shows
            // agreement with the single-block routine.
            EXPECT_TRUE(std::equal(d.to.begin(), d.to.end(), run.begin() + offset + 8 * at));
        }
        // Advanced once per row, after both directions, so encryption and decryption of a vector
        // use the same offset and block.
        ++line;
    }
}

// ProcessBlocks equals block-by-block processing for every count, so every remainder of the
// interleaved loop is exercised, and touches nothing outside the blocks.
TEST(Blowfish, ProcessBlocksEqualsSingleBlocksForEveryCount) {
    const Bytes key = Key(4, 0);
    BlowfishEncryptor cipher(key.data(), 4);
    for (std::size_t count = 0; count <= 40; ++count) {
        SCOPED_TRACE(count);
        // The 16 spare bytes are split into 3 before the blocks and 13 after them. With count 0
        // the buffer is just those 16 bytes, and the call must leave them unchanged.
        Bytes run = Pattern(8 * count + 16, static_cast<std::uint32_t>(count));
        Bytes expected = run;
        for (std::size_t b = 0; b < count; ++b) cipher.ProcessBlockInPlace(expected.data() + 3 + 8 * b);
        cipher.ProcessBlocks(run.data() + 3, count);
        EXPECT_EQ(run, expected);
    }
}

// Short keys repeat cyclically and only the first 72 bytes count: equivalent keys must build
// identical tables.
TEST(Blowfish, EquivalentKeysBuildIdenticalTables) {
    // Appends whole copies and then cuts to length, so the last copy may be partial. The string
    // must not be empty, or the loop would not end.
    auto repeat = [](const std::string& s, std::size_t length) {
        std::string out;
        while (out.size() < length) out += s;
        return out.substr(0, length);
    };
    // The explicit length keeps zero bytes that would otherwise end the string. The temporary key
    // lives until the end of this statement, by which time its bytes have been copied.
    const std::string long100(reinterpret_cast<const char*>(Key(100, 7).data()), 100);
    // The limit of 72 bytes is the 18 P words of 4 bytes each. A 64-byte key of eight copies of
    // abcdefgh wraps to its own start for the last 8 bytes and so matches the single copy. The
    // pair of 72 and 73 bytes checks the cut-off at its exact edge.
    const struct {
        std::string a, b;
    } cases[] = {
        {"x", "xxxx"},
        {"x", repeat("x", 72)},
        {"qv", "qvqv"},
        {"pass", "passpass"},
        {"pass", repeat("pass", 56)},
        {"pass", repeat("pass", 72)},
        {"pass", repeat("pass", 200)},
        {"abcdefgh", repeat("abcdefgh", 64)},
        {long100.substr(0, 72), long100.substr(0, 73)},
        {long100.substr(0, 72), long100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.size()) + " vs " + std::to_string(c.b.size()) + " bytes");
        // Direction 0 encrypts and 1 decrypts, so the equality is checked on both orders of the
        // P-array.
        for (int direction : {0, 1}) {
            const BlowfishCipher a(reinterpret_cast<const unsigned char*>(c.a.data()),
                                   static_cast<std::uint32_t>(c.a.size()), direction);
            const BlowfishCipher b(reinterpret_cast<const unsigned char*>(c.b.data()),
                                   static_cast<std::uint32_t>(c.b.size()), direction);
            EXPECT_TRUE(std::equal(a.PArray().Data(), a.PArray().Data() + 18, b.PArray().Data()));
            // The four S-boxes lie one after another in a single array, 4 times 256 words.
            EXPECT_TRUE(std::equal(a.SBoxes().Data(), a.SBoxes().Data() + 1024, b.SBoxes().Data()));
        }
    }
    // And keys that differ give different tables (the comparison above is not vacuous).
    const BlowfishEncryptor x(reinterpret_cast<const unsigned char*>("pass"), 4);
    // The two keys differ in a single bit, the case of the last letter, which must be enough to
    // change the P-array.
    const BlowfishEncryptor y(reinterpret_cast<const unsigned char*>("pasS"), 4);
    EXPECT_FALSE(std::equal(x.PArray().Data(), x.PArray().Data() + 18, y.PArray().Data()));
}

// For every key length from 1 to 80: the decryptor inverts the encryptor, the encryption is
// not the identity, both share the S-boxes, and their P-arrays are each other's reverse.
TEST(Blowfish, DecryptorInvertsEncryptorForKeyLengths1To80) {
    // Going past 72 covers keys whose last bytes no longer count; both ciphers have to drop them
    // in the same way.
    for (std::uint32_t length = 1; length <= 80; ++length) {
        SCOPED_TRACE(length);
        const Bytes key = Key(length, length);
        BlowfishEncryptor encryptor(key.data(), length);
        BlowfishDecryptor decryptor(key.data(), length);

        const std::uint32_t* pe = encryptor.PArray().Data();
        const std::uint32_t* pd = decryptor.PArray().Data();
        // Both sizes are asserted before the raw pointers are read, so the loops below stay within
        // the encryptor's arrays.
        ASSERT_EQ(encryptor.PArray().Count(), 18u);
        ASSERT_EQ(encryptor.SBoxes().Count(), 1024u);
        // Blowfish decrypts with the same rounds as it encrypts, taking the P words in the
        // opposite order: P[0] of the encryptor is P[17] of the decryptor.
        for (int i = 0; i < 18; ++i) EXPECT_EQ(pe[i], pd[17 - i]) << "P[" << i << "]";
        EXPECT_TRUE(std::equal(encryptor.SBoxes().Data(), encryptor.SBoxes().Data() + 1024,
                               decryptor.SBoxes().Data()));

        const Bytes plain = Pattern(8 * 13, length);
        Bytes data = plain;
        encryptor.ProcessBlocks(data.data(), 13);
        EXPECT_NE(data, plain);
        decryptor.ProcessBlocks(data.data(), 13);
        EXPECT_EQ(data, plain);
        // The data equals the plaintext again at this point. Only the first 8 bytes are processed
        // now, and the comparison over all 104 bytes shows that the other 12 blocks are left
        // alone.
        encryptor.ProcessBlockInPlace(data.data());
        decryptor.ProcessBlockInPlace(data.data());
        EXPECT_EQ(data, plain);
    }
}

// --- Every form of ProcessBlocks (scalar, and the vector units the processor has) ---

class BlowfishForms : public ::testing::TestWithParam<BlowfishForm> {
protected:
    // Skipping in SetUp keeps the test body from running, so ProcessBlocksAs is not called here
    // with a form the processor lacks.
    void SetUp() override {
        if (!BlowfishCipher::FormAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks the form " << BlowfishCipher::FormName(GetParam());
    }
};

// Each form gives the bytes of single blocks, in both directions, for counts around every width a
// form takes whole or in a buffer (8, 16, 56, 64, 192 blocks and the tails beyond), at unaligned
// addresses, and touches nothing outside the blocks.
TEST_P(BlowfishForms, MatchSingleBlocksForEveryCountAndAlignment) {
    const std::size_t counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 55, 56, 63, 64, 65, 83, 84, 127, 128, 129,
                                  191, 192, 200, 255, 256, 257, 333, 511, 513};
    // The key lengths reach from the shortest to the 72-byte limit, and the direction alternates
    // between them, so each form both encrypts and decrypts.
    const struct {
        std::size_t keyLength;
        int direction;
    } keys[] = {{1, 0}, {4, 1}, {16, 0}, {56, 1}, {72, 0}};
    // Raised for each run, so the 435 combinations of 5 keys, 29 counts and 3 offsets each get
    // their own seed.
    unsigned variant = 0;
    for (const auto& k : keys) {
        const Bytes key = Key(k.keyLength, static_cast<unsigned>(k.keyLength));
        BlowfishCipher cipher(key.data(), static_cast<std::uint32_t>(k.keyLength), k.direction);
        for (std::size_t count : counts) {
            for (std::size_t offset : {0, 1, 5}) {
                SCOPED_TRACE("key " + std::to_string(k.keyLength) + " direction " + std::to_string(k.direction) +
                             " count " + std::to_string(count) + " offset " + std::to_string(offset));
                // The blocks have offset bytes in front and 16 bytes behind. A vector form that
                // stores past the last block changes the tail and fails the comparison.
                Bytes run = Pattern(offset + 8 * count + 16, ++variant);
                Bytes expected = run;
                // Single blocks serve as the reference because KnownAnswerVectorsAllEntryPoints
                // checks that routine against the listed vectors.
                for (std::size_t b = 0; b < count; ++b) cipher.ProcessBlockInPlace(expected.data() + offset + 8 * b);
                cipher.ProcessBlocksAs(GetParam(), run.data() + offset, count);
                // Comparing as hex makes a mismatch readable, and the assertion ends the test at
                // the first one instead of reporting hundreds.
                ASSERT_EQ(qvtest::ToHex(run), qvtest::ToHex(expected));
            }
        }
    }
}

// The published vectors in every form: each vector's block sits in a run long enough for every
// form (a different lane for each line), encrypted and decrypted there.
TEST_P(BlowfishForms, KnownAnswerVectorsInALongRun) {
    const auto rows = qvtest::ReadTable(qvtest::DataPath("blowfish-ecb.tsv"));
    ASSERT_EQ(rows.size(), 74u);
    constexpr std::size_t kBlocks = 200;
    std::size_t line = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE("key " + row[0] + " plain " + row[1]);
        const Bytes key = qvtest::FromHex(row[0]);
        const Bytes plain = qvtest::FromHex(row[1]);
        const Bytes cipher = qvtest::FromHex(row[2]);
        const auto keyLength = static_cast<std::uint32_t>(key.size());
        for (int direction : {0, 1}) {
            const BlowfishCipher c(key.data(), keyLength, direction);
            const Bytes& from = direction == 0 ? plain : cipher;
            const Bytes& to = direction == 0 ? cipher : plain;
            // 37 and 200 share no factor, so the 74 rows fall on 74 different blocks: row 0 on
            // block 5, row 1 on 42, row 6 on 227 - 200 = 27.
            const std::size_t at = (line * 37 + 5) % kBlocks;
            Bytes run = Pattern(8 * kBlocks, static_cast<unsigned>(line));
            std::copy(from.begin(), from.end(), run.begin() + 8 * at);
            c.ProcessBlocksAs(GetParam(), run.data(), kBlocks);
            // Only the vector's own block has a listed answer. The surrounding blocks are filler,
            // and their results are covered by the comparison with single blocks.
            EXPECT_EQ(qvtest::ToHex(run.data() + 8 * at, 8), qvtest::ToHex(to)) << "direction " << direction;
        }
        ++line;
    }
}

INSTANTIATE_TEST_SUITE_P(Blowfish, BlowfishForms,
                         ::testing::Values(BlowfishForm::Scalar, BlowfishForm::Avx2, BlowfishForm::Avx512,
                                           BlowfishForm::Avx512Vbmi),
                         [](const ::testing::TestParamInfo<BlowfishForm>& form) {
                             // GoogleTest needs parameter names that are unique and made of
                             // letters, digits or underscores. A form added to the list above
                             // needs its own case here, since two forms falling through to Unknown
                             // would clash.
                             switch (form.param) {
                                 case BlowfishForm::Scalar: return std::string("Scalar");
                                 case BlowfishForm::Avx2: return std::string("Avx2");
                                 case BlowfishForm::Avx512: return std::string("Avx512");
                                 case BlowfishForm::Avx512Vbmi: return std::string("Avx512Vbmi");
                             }
                             return std::string("Unknown");
                         });

// QV_BLOWFISH_FORM chooses the form of ProcessBlocks at its first use, among those the processor
// has; the version text names it. Each case runs in a fresh process (the choice is made once).
TEST(Blowfish, FormChosenByTheEnvironment) {
    // This style starts the test program anew for each death test, where a plain fork would
    // inherit a choice already made by earlier tests in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* value;
        BlowfishForm form;
    } cases[] = {{"scalar", BlowfishForm::Scalar},
                 {"avx2", BlowfishForm::Avx2},
                 {"avx512", BlowfishForm::Avx512},
                 {"avx512vbmi", BlowfishForm::Avx512Vbmi}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A form the processor lacks cannot be chosen, so its name is not tried.
        if (!BlowfishCipher::FormAvailable(c.form)) continue;
        ASSERT_EQ(setenv("QV_BLOWFISH_FORM", c.value, 1), 0);
        // ActiveForm is called only inside the child, so the parent's own choice is not touched.
        // The child reports through its exit code, 0 when both the form and its name match.
        EXPECT_EXIT(std::exit(BlowfishCipher::ActiveForm() == c.form &&
                                      std::strcmp(BlowfishCipher::KernelName(), BlowfishCipher::FormName(c.form)) == 0
                                  ? 0
                                  : 1),
                    ::testing::ExitedWithCode(0), "");
    }
    // An unknown value leaves the default, which the processor has.
    ASSERT_EQ(setenv("QV_BLOWFISH_FORM", "none such", 1), 0);
    EXPECT_EXIT(std::exit(BlowfishCipher::FormAvailable(BlowfishCipher::ActiveForm()) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    // The variable belongs to the whole process, so it is removed before later tests or their
    // children can see it.
    unsetenv("QV_BLOWFISH_FORM");
}

// --- The initial tables against the check values of blowfish-tables.txt ---

// A plain SHA-256 (FIPS 180-4), enough for a few kilobytes of check data.
std::string Sha256Hex(const Bytes& message) {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // The count must lie between 1 and 31, because 0 would shift a 32-bit value by 32, which is
    // undefined. The calls below use 2 to 25.
    auto rotr = [](std::uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); };
    Bytes m = message;
    // Taken before the padding is added, since the length field counts the message alone.
    const std::uint64_t bits = std::uint64_t{message.size()} * 8;
    // The padding is one 0x80 byte, zeros up to 56 modulo 64, and 8 length bytes. For abc that is
    // 3 + 1 + 52 + 8 = 64 bytes, a single block whose last byte is 24, the length in bits.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    for (std::size_t off = 0; off < m.size(); off += 64) {
        std::uint32_t w[64];
        // Words are read with the high byte first whatever the host's order. Widening each byte to
        // 32 unsigned bits first keeps the shift by 24 from overflowing a signed int.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t{m[off + 4 * i]} << 24) | (std::uint32_t{m[off + 4 * i + 1]} << 16) |
                   (std::uint32_t{m[off + 4 * i + 2]} << 8) | m[off + 4 * i + 3];
        // Each new word depends only on words 2, 7, 15 and 16 places back, so filling the array
        // upwards is enough. Sums wrap modulo 2 to the 32, as SHA-256 requires.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value before that
            // neighbour is overwritten, and e needs the old d. That is also why t1 and t2 are
            // computed first.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        // Adding to the previous state instead of replacing it chains the blocks, so h carries
        // over to the next 64 bytes.
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    unsigned char out[32];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(h[i] >> (24 - 8 * j));
    return qvtest::ToHex(out, 32);
}

// Spelling out the high byte first makes the hash independent of the host's byte order: 0x406000E0
// becomes 40 60 00 E0.
Bytes BigEndianBytes(const std::uint32_t* words, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i)
        for (int j = 0; j < 4; ++j) out.push_back(static_cast<unsigned char>(words[i] >> (24 - 8 * j)));
    return out;
}

TEST(BlowfishTables, MatchPublishedCheckValues) {
    // The hash itself first, on the FIPS 180-2 examples.
    ASSERT_EQ(Sha256Hex({'a', 'b', 'c'}),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    // A message of exactly 64 bytes leaves no room for padding in its block, so this example runs
    // a second block and tests the chaining too.
    ASSERT_EQ(Sha256Hex(Bytes(64, 'a')),
              "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB");

    const std::string text = qvtest::ReadText(qvtest::DataPath("blowfish-tables.txt"));
    ASSERT_FALSE(text.empty());
    // The first run of 64 hex digits after label.
    auto checkValue = [&](const std::string& label) {
        const std::size_t at = text.find(label);
        if (at == std::string::npos) return std::string("missing");
        std::size_t run = 0;
        for (std::size_t i = at + label.size(); i < text.size(); ++i) {
            const char c = text[i];
            // Any other character, lower-case letters included, resets the count, so shorter
            // numbers such as a word count are passed over. When the count reaches 64 at i, the
            // value starts at i - 63.
            run = (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) ? run + 1 : 0;
            if (run == 64) return text.substr(i + 1 - 64, 64);
        }
        return std::string("missing");
    };
    using qv::kBlowfishInitialP;
    using qv::kBlowfishInitialS;
    // The combined hash covers the 18 P words first and then the 1024 S words, 1042 in all; the
    // order is part of the check value.
    std::vector<std::uint32_t> all(kBlowfishInitialP, kBlowfishInitialP + 18);
    all.insert(all.end(), kBlowfishInitialS, kBlowfishInitialS + 1024);
    EXPECT_EQ(Sha256Hex(BigEndianBytes(all.data(), all.size())), checkValue("SHA-256 of all 1042 words"));
    // The leading newline and two spaces tie the label to the start of a line, so the same words
    // inside running text do not match.
    EXPECT_EQ(Sha256Hex(BigEndianBytes(kBlowfishInitialP, 18)), checkValue("\n  P  (18 words"));
    for (int i = 0; i < 4; ++i) {
        // Box i starts at word 256 * i. A separate hash for each box shows which one is wrong when
        // the combined hash fails.
        EXPECT_EQ(Sha256Hex(BigEndianBytes(kBlowfishInitialS + 256 * i, 256)),
                  checkValue("\n  S" + std::to_string(i) + " (256 words"))
            << "S" << i;
    }

    // First and last words, as listed: "S2[255]  = 406000E0".
    auto word = [&](const std::string& name) {
        // Tries each occurrence of the name and passes over those not followed by an equals sign.
        // In the line quoted above, the two spaces and the sign are skipped and the eight digits
        // are read as hex.
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            std::size_t i = at + name.size();
            while (i < text.size() && text[i] == ' ') ++i;
            if (text.compare(i, 2, "= ") != 0) continue;
            return std::stoul(text.substr(i + 2, 8), nullptr, 16);
        }
        // A name that is not listed gives 0, which does not match a nonzero table word.
        return 0ul;
    };
    // The hashes already cover these words. Comparing some of them directly makes a failure show
    // actual values, and a wrong order or offset is easier to recognise.
    EXPECT_EQ(kBlowfishInitialP[0], word("P[0]"));
    EXPECT_EQ(kBlowfishInitialP[1], word("P[1]"));
    EXPECT_EQ(kBlowfishInitialP[17], word("P[17]"));
    for (int i = 0; i < 4; ++i) {
        const std::string s = "S" + std::to_string(i);
        EXPECT_EQ(kBlowfishInitialS[256 * i], word(s + "[0]")) << s;
        EXPECT_EQ(kBlowfishInitialS[256 * i + 255], word(s + "[255]")) << s;
    }
}

}  // namespace
