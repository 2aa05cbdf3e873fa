// SPDX-License-Identifier: MIT
// The age format's whole runs on their own: round trips through sources and sinks (the bytes
// those of the builder for its random bytes), a table of files that break one rule each, damage
// far into a file, the passphrase, the work factor and the memory.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "AgeTestSupport.h"
#include "container/age/AgeFormat.h"

namespace qv::age {
namespace {

using test::AgeParts;
using test::BadFile;
using test::BadFiles;
using test::BuildAge;
using test::WithChunks;
using test::MemorySink;
using test::MemorySource;
using test::Plaintext;

// Tests the age reader and writer in memory, from whole files down to the base64 decoder.
// EncryptText and DecryptText run the real functions over a string source and sink, while BuildAge
// assembles files part by part, so that one rule can be broken at a time; other damage is done by
// editing the finished string. BadFiles pairs such files with the error they must give. Many tests
// repeat the same file with other thread counts, read sizes or chunks per round, because the
// result must not depend on them.
const std::string kPass = "pass";

// Work factor 4 means N = 2^4 = 16 for scrypt, which keeps the many derivations of these tests
// quick. With threads at 0 the work is done without helper threads.
Options Quick(unsigned threads = 0) {
    Options options;
    options.workFactor = 4;
    options.chunksPerRound = 3;  // several rounds for a few chunks
    options.threads = threads;
    return options;
}

// Step is the number of bytes the source gives per read at the most; SIZE_MAX gives all that is
// asked for.
Outcome DecryptText(const std::string& file, std::string& plain, Options options = Quick(),
                    const std::string& pass = kPass, std::size_t step = SIZE_MAX) {
    MemorySource in(file, step);
    MemorySink out;
    const Outcome outcome =
        Decrypt(reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), in, out, options);
    // Copied on failure as well, so the tests can check what was released before an error.
    plain = out.bytes;
    return outcome;
}

std::string EncryptText(const std::string& plain, Options options = Quick()) {
    MemorySource in(plain);
    MemorySink out;
    const Outcome outcome = Encrypt(reinterpret_cast<const unsigned char*>(kPass.data()),
                                    kPass.size(), in, out, options);
    // Only reports a failure and goes on, since googletest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(outcome.ok());
    return out.bytes;
}

TEST(AgeFormat, RoundTripsAtEveryChunkBoundaryBinaryAndArmored) {
    // (40 chunks: more rounds than the threads' ring holds at once)
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 5 * 65536u + 77u, 40 * 65536u}) {
        for (const bool armor : {false, true}) {
            for (const unsigned p : {0u, 1u, 3u}) {
                SCOPED_TRACE(testing::Message() << size << (armor ? " armored" : "") << " threads " << p);
                Options options = Quick(p);
                options.armor = armor;
                const std::string plain = Plaintext(size);
                const std::string file = EncryptText(plain, options);
                // An empty file still has one chunk, which is empty; 65536 bytes make one chunk
                // and 65537 make two.
                const std::size_t chunks = size == 0 ? 1 : (size + 65535) / 65536;
                if (!armor) {
                    ASSERT_EQ(file.compare(0, 22, "age-encryption.org/v1\n"), 0);
                    // From the line feed before the MAC line: 4 characters for it and the three
                    // dashes, 1 space, 43 characters of unpadded base64 for the 32 bytes of the
                    // MAC, and the final line feed.
                    const std::size_t header = file.find("\n---") + 4 + 1 + 43 + 1;
                    // After the header come a nonce of 16 bytes and the chunks, each with a tag of
                    // 16 bytes. A text of 65537 bytes thus adds 16 + 65537 + 32.
                    EXPECT_EQ(file.size(), header + 16 + size + 16 * chunks);
                }
                std::string back;
                // A source that gives a few bytes at a time as well as one that gives all.
                ASSERT_TRUE(DecryptText(file, back, Quick(p)).ok());
                EXPECT_TRUE(back == plain);
                // 4093 does not divide the chunk size, so reads end at shifting places inside
                // chunks and the reader has to join the pieces.
                ASSERT_TRUE(DecryptText(file, back, Quick(p), kPass, 4093).ok());
                EXPECT_TRUE(back == plain);
                if (armor) continue;
                // Written at offsets: the payload while the key is derived, the header last.
                std::string placed;
                options.writeAt = [&](std::uint64_t at, const unsigned char* data, std::size_t n) {
                    // Pieces may arrive out of order, the header even last, so the buffer grows to
                    // the furthest end seen and the gaps are filled later.
                    if (placed.size() < at + n) placed.resize(at + n);
                    placed.replace(at, n, reinterpret_cast<const char*>(data), n);
                    return true;
                };
                // With writeAt set the sink must get nothing, so the returned string is empty.
                EXPECT_TRUE(EncryptText(plain, options).empty());
                // Only the sizes can be compared, as the salt, file key and nonce differ between
                // two runs. Whether the placed bytes are right is shown by decrypting them.
                EXPECT_EQ(placed.size(), file.size());
                ASSERT_TRUE(DecryptText(placed, back, Quick(p)).ok());
                EXPECT_TRUE(back == plain);
            }
        }
    }
}

// Given the builder's random bytes, a whole run writes the builder's file, byte for byte.
TEST(AgeFormat, WritesTheBuildersBytesForItsRandomBytes) {
    for (const std::size_t size : {0u, 5u, 65536u, 65537u}) {
        SCOPED_TRACE(size);
        const std::string plain = Plaintext(size);
        std::vector<AgeParts::Chunk> chunks;
        for (std::size_t at = 0; at < size || chunks.empty(); at += kChunkBytes)
            chunks.push_back({plain.substr(at, kChunkBytes), at + kChunkBytes >= size});
        Options options = Quick();
        options.random = test::BuilderRandom();
        EXPECT_TRUE(EncryptText(plain, options) == WithChunks(chunks));
    }
}

TEST(AgeFormat, EachFileIsNewAndArmorKeepsItsLines) {
    Options options = Quick();
    options.armor = true;
    const std::string a = EncryptText("same", options), b = EncryptText("same", options);
    EXPECT_NE(a, b);  // a new salt, file key and nonce each time
    EXPECT_EQ(a.rfind("-----BEGIN AGE ENCRYPTED FILE-----\n", 0), 0u);
    // The END line has 32 characters, and with its line feed 33.
    EXPECT_EQ(a.substr(a.size() - 33), "-----END AGE ENCRYPTED FILE-----\n");
    // Starts behind the BEGIN line. The END line is measured too, but with 32 columns it cannot be
    // the longest.
    std::size_t at = a.find('\n') + 1, longest = 0;
    for (std::size_t next; (next = a.find('\n', at)) != std::string::npos; at = next + 1)
        longest = std::max(longest, next - at);
    // 64 columns hold 48 bytes, the armor's full line.
    EXPECT_EQ(longest, 64u);
}

// Each file read whole, in steps of 7 bytes (as a pipe may give them) one chunk a round, and one
// chunk a round with threads that read ahead: the same error every way. Nothing goes out but,
// one chunk a round, a sound first chunk before what went wrong after it.
TEST(AgeFormat, RefusesEachBrokenRuleWithItsErrorAndReleasesNothing) {
    struct Reading {
        std::size_t step;
        unsigned chunksPerRound, threads;
    };
    const Reading readings[] = {{SIZE_MAX, 3, 0}, {7, 1, 0}, {SIZE_MAX, 1, 2}};
    for (const BadFile& row : BadFiles()) {
        const std::string file = row.make();
        for (const Reading& reading : readings) {
            SCOPED_TRACE(testing::Message() << row.name << "; step " << reading.step << ", chunks a round "
                                            << reading.chunksPerRound << ", threads " << reading.threads);
            int derivations = 0;
            Options options = Quick(reading.threads);
            options.chunksPerRound = reading.chunksPerRound;
            options.runDerivation = [&](std::uint64_t, const std::function<void()>& derive) {
                ++derivations;
                derive();
                return true;
            };
            std::string plain;
            const Outcome outcome = DecryptText(file, plain, options, kPass, reading.step);
            EXPECT_EQ(outcome.error, row.error);
            EXPECT_TRUE(plain.empty() || (reading.chunksPerRound == 1 && plain == test::Full()));
            const bool beforeDerivation = row.error == Error::Header || row.error == Error::ForKeys ||
                                          row.error == Error::WorkFactor ||
                                          row.error == Error::UnsupportedVersion;
            if (beforeDerivation) {
                EXPECT_EQ(derivations, 0);
            }
        }
    }
}

// Damage far into a file of many rounds: the rounds before the damaged one go out whole, none
// after it, and the error is the same alone and with threads (whose ring of rounds reads ahead).
TEST(AgeFormat, DamageLateInAFileStopsAtItsRound) {
    // Must equal chunksPerRound in Quick, as the expected lengths below are computed from it.
    const std::size_t perRound = 3;  // Quick()'s
    std::vector<AgeParts::Chunk> chunks;
    std::string plain;
    for (int i = 0; i < 40; ++i) {
        // 65536 bytes taken i bytes further into the sample text, so all chunks are full but start
        // at different places, which lets a swapped or repeated chunk show. Only chunk 39 has the
        // last flag.
        chunks.push_back({Plaintext(65536 + i).substr(i), i == 39});
        plain += chunks.back().plaintext;
    }
    const std::string sound = WithChunks(chunks);
    // A sealed chunk is 65536 + 16 = 65552 bytes, so counting 40 of them back from the end finds
    // the start without knowing the header's length.
    const std::size_t payload = sound.size() - 40 * 65552;  // where chunk 0 begins
    struct Row {
        const char* name;
        std::string file;
        Error error;
        std::size_t released;  // chunks
    };
    std::string damaged = sound;
    // Round 8 holds chunks 24 to 26, so the eight rounds before it release 24 chunks, and sound
    // chunk 24 is held back with the damaged one.
    damaged[payload + 25 * 65552 + 100] ^= 1;  // chunk 25, in round 8
    // 30 chunks, none flagged as last. Chunks 27 to 29 form round 9, which is held back because
    // the file ends there; the nine rounds before it release 27 chunks.
    std::vector<AgeParts::Chunk> cut(chunks.begin(), chunks.begin() + 30);
    const Row rows[] = {
        {"chunk 25 damaged", damaged, Error::Payload, 8 * perRound},
        {"cut after chunk 29", WithChunks(cut), Error::Truncated, 9 * perRound},
        {"bytes after the last chunk", sound + "x", Error::TrailingData, 13 * perRound},
        {"sound", sound, Error::None, 40},
    };
    for (const Row& row : rows) {
        // With threads, later rounds may already be read when the fault is found; none of their
        // plaintext may come out.
        for (const unsigned threads : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << row.name << ", threads " << threads);
            std::string back;
            EXPECT_EQ(DecryptText(row.file, back, Quick(threads)).error, row.error);
            // The released text must be an exact beginning of the plaintext. For the sound file 40
            // chunks are all of it.
            EXPECT_TRUE(back == plain.substr(0, row.released * 65536));
            // Says in numbers how much came out, which the check above does not.
            EXPECT_EQ(back.size(), std::min(plain.size(), row.released * 65536));
        }
    }
}

TEST(AgeFormat, SoundVariantsOpen) {
    const std::string sound = BuildAge({});
    const std::string full48 = "-> x\n" + std::string(64, 'A') + "\n\n";
    struct Row {
        const char* name;
        std::string file;
        std::string plain;
    };
    AgeParts whole;
    whole.chunks = {{test::Full(), false}, {test::Full(), true}};
    const Row rows[] = {
        {"plain", sound, "hello"},
        {"armor with CRLF", test::Armored(sound, "\r\n"), "hello"},
        {"armor after whitespace and before more", " \t\n" + test::Armored(sound) + "\n\n ", "hello"},
        {"armor without the last LF", test::Armored(sound).substr(0, test::Armored(sound).size() - 1), "hello"},
        {"a multiple of 64 KiB ends with a full last chunk", BuildAge(whole), test::Full() + test::Full()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string plain;
        const Outcome outcome = DecryptText(row.file, plain);
        EXPECT_EQ(outcome.error, Error::None);
        EXPECT_TRUE(plain == row.plain);
    }
    (void)full48;
}

TEST(AgeFormat, WrongPassphraseReleasesNothing) {
    // More than one chunk, so there would be plaintext to release if the passphrase were checked
    // too late.
    const std::string file = EncryptText(Plaintext(70000));
    std::string plain;
    // Differs from the right one in the case of one letter. The error must name the passphrase and
    // not the payload.
    EXPECT_EQ(DecryptText(file, plain, Quick(), "pasS").error, Error::Passphrase);
    EXPECT_TRUE(plain.empty());
}

TEST(AgeFormat, WorkFactorAndMemoryAreCheckedBeforeAnyDerivation) {
    Options writer = Quick();
    // N = 2^12 = 4096, and scrypt with r = 8 needs 128 * 8 * 4096 = 4,194,304 bytes. The rows lie
    // at the edges: a maximum one below the factor, memory one byte short, and memory that just
    // suffices.
    writer.workFactor = 12;
    const std::string file = EncryptText("x", writer);
    struct Row {
        int maxWorkFactor;
        std::uint64_t memory;
        Error error;
        int derivations;
    };
    const Row rows[] = {
        {11, UINT64_MAX, Error::WorkFactor, 0},
        {12, 128 * 8 * 4096 - 1, Error::Memory, 0},
        {12, 128 * 8 * 4096, Error::None, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maxWorkFactor);
        Options options = Quick();
        options.maxWorkFactor = row.maxWorkFactor;
        options.availableMemory = row.memory;
        int derivations = 0;
        // Refusals must come with a count of 0, so the limits are checked before the time and
        // memory are spent.
        options.runDerivation = [&](std::uint64_t, const std::function<void()>& derive) {
            ++derivations;
            derive();
            return true;
        };
        std::string plain;
        EXPECT_EQ(DecryptText(file, plain, options).error, row.error);
        EXPECT_EQ(derivations, row.derivations);
    }
}

}  // namespace
}  // namespace qv::age
