// SPDX-License-Identifier: MIT
// age through the engine, as both programs run it: as a file and as a stream (from a memory file,
// whose length is known first, and from a pipe), at one thread and at several, binary and
// armored. The same bytes every way (the builder's, for its random bytes), read back every way;
// every broken file of the table refused with its reason whichever way it comes, and nothing of it
// released but a sound first chunk; damage far into a file releases nothing from it on; sound
// variants, a long header, a wrong passphrase, a work factor above the most.
#include <gtest/gtest.h>

#include <functional>

#include "AgeTestSupport.h"
#include "container/AgeCodec.h"

namespace qv {
namespace {

using age::Error;
using age::test::AgeParts;
using age::test::AsFile;
using age::test::AsStream;
using age::test::EngineRun;

// Has to equal the passphrase the builder seals its files with: Built, BuildAge and WithChunks are
// called here without one, and their files are opened with this.
const std::string kPass = "pass";

// Called with no arguments it gives the codec for decrypting. The armor flag matters for writing
// only: armored files are opened here with it false, since the reader finds armor from the file's
// own bytes.
std::unique_ptr<AgeCodec> Codec(bool armor = false, bool builderRandom = true, int maxWorkFactor = 22,
                                const std::string& pass = kPass) {
    AgeSettings settings;
    // Scrypt's cost is 2 to this power, so 16 here; the tests derive a key for nearly every run,
    // and a realistic factor would make them crawl.
    settings.workFactor = 4;
    settings.armor = armor;
    settings.maxWorkFactor = maxWorkFactor;
    // Left unset, the codec draws fresh random bytes, which the test that compares two encryptions
    // of one text depends on.
    if (builderRandom) settings.random = age::test::BuilderRandom();
    return std::make_unique<AgeCodec>(reinterpret_cast<const unsigned char*>(pass.data()), pass.size(), settings);
}

// Small inputs reach several threads.
constexpr std::uint64_t kFromOne = 1;

// Each way of running the engine, with a new codec for each (its random bytes are used up).
struct Way {
    const char* name;
    std::function<EngineRun(Direction, const AgeCodec&, const std::string&)> run;
};
// After the input come the thread count, then for streams whether it is a pipe and the most bytes
// one read gives, and last the size from which threads are used.
std::vector<Way> Ways() {
    return {
        {"file", [](Direction d, const AgeCodec& c, const std::string& in) { return AsFile(d, c, in, 1, kFromOne); }},
        {"file, 3 threads",
         [](Direction d, const AgeCodec& c, const std::string& in) { return AsFile(d, c, in, 3, kFromOne); }},
        {"stream",
         [](Direction d, const AgeCodec& c, const std::string& in) {
             // SIZE_MAX sets no limit on a read, so the input is not split into steps.
             return AsStream(d, c, in, 1, false, SIZE_MAX, kFromOne);
         }},
        {"pipe in steps of 7",
         [](Direction d, const AgeCodec& c, const std::string& in) {
             // Steps of 7 bytes split header lines, base64 groups and sealed chunks at awkward
             // places, so state carried over from one read to the next is put to the test.
             return AsStream(d, c, in, 1, true, 7, kFromOne);
         }},
        {"pipe, 3 threads",
         [](Direction d, const AgeCodec& c, const std::string& in) {
             return AsStream(d, c, in, 3, true, SIZE_MAX, kFromOne);
         }},
    };
}

class AgeEngine : public testing::Test {};

TEST_F(AgeEngine, EveryWayWritesTheBuildersBytesAndReadsThemBack) {
    // Sizes around the 65536-byte chunk: 0 still makes one (empty) chunk, 65536 one full chunk,
    // 65537 a full one and one of a single byte, 5 * 65536 + 77 six chunks.
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 5 * 65536u + 77u, 40 * 65536u}) {
        const std::string plain = age::test::Plaintext(size);
        for (const bool armor : {false, true}) {
            const std::string file = armor ? age::test::Armored(age::test::Built(plain)) : age::test::Built(plain);
            for (const Way& way : Ways()) {
                SCOPED_TRACE(testing::Message() << size << (armor ? " armored, " : ", ") << way.name);
                // The temporary codec lives until the end of this full expression, so it outlasts
                // the run that refers to it.
                const EngineRun encrypted = way.run(Direction::Encrypt, *Codec(armor), plain);
                EXPECT_TRUE(encrypted.outcome.done());
                // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of binary on
                // a failure.
                EXPECT_TRUE(encrypted.output == file);
                const EngineRun decrypted = way.run(Direction::Decrypt, *Codec(), file);
                EXPECT_TRUE(decrypted.outcome.done());
                EXPECT_TRUE(decrypted.output == plain);
            }
        }
    }
}

TEST_F(AgeEngine, EachFileIsNewAndArmorKeepsItsLines) {
    const EngineRun a = AsFile(Direction::Encrypt, *Codec(true, false), "same", 1, kFromOne);
    const EngineRun b = AsFile(Direction::Encrypt, *Codec(true, false), "same", 1, kFromOne);
    // Has to stop the test on failure: with an empty output the size minus 33 below would wrap
    // round and substr would throw.
    ASSERT_TRUE(a.outcome.done() && b.outcome.done());
    EXPECT_NE(a.output, b.output);  // a new salt, file key and nonce each time
    EXPECT_EQ(a.output.rfind("-----BEGIN AGE ENCRYPTED FILE-----\n", 0), 0u);
    // 33 is the END line's 32 columns and its LF.
    EXPECT_EQ(a.output.substr(a.output.size() - 33), "-----END AGE ENCRYPTED FILE-----\n");
    std::size_t at = a.output.find('\n') + 1, longest = 0;
    // Starts after the BEGIN line and measures each line without its LF. The END line has 32
    // columns, so a longest of 64 means both that no line is wider and that at least one is full.
    for (std::size_t next; (next = a.output.find('\n', at)) != std::string::npos; at = next + 1)
        longest = std::max(longest, next - at);
    EXPECT_EQ(longest, 64u);
}

TEST_F(AgeEngine, RefusesEachBrokenFileWithItsReasonWhicheverWayItComes) {
    for (const age::test::BadFile& row : age::test::BadFiles()) {
        const std::string file = row.make();
        // The table holds the format's errors; the same translation the engine's outcome is
        // compared by turns each into a kind and a reason.
        const Outcome expected = ToOutcome(age::Outcome{row.error, 0}, {});
        for (const Way& way : Ways()) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << way.name);
            const std::unique_ptr<AgeCodec> codec = Codec();
            // A file shorter than the probe is offered whole, so the probe never reads past its
            // end.
            if (!codec->Recognises(reinterpret_cast<const unsigned char*>(file.data()),
                                   std::min(file.size(), codec->ProbeBytes()))) {
                EXPECT_EQ(row.error, Error::Header);  // (not age at all, to the engine)
                continue;
            }
            const EngineRun run = way.run(Direction::Decrypt, *codec, file);
            EXPECT_EQ(run.outcome.kind, expected.kind);
            EXPECT_EQ(run.outcome.reason, expected.reason);
            // Text may go out before a later fault is met, depending on the way, so both nothing
            // and exactly the first chunk pass; a partial chunk fails.
            EXPECT_TRUE(run.output.empty() || run.output == age::test::Full());
            // These four are settled by the header's text alone, so no key may have been derived.
            // For other errors the count is left open.
            if (row.error == Error::Header || row.error == Error::ForKeys || row.error == Error::WorkFactor ||
                row.error == Error::UnsupportedVersion) {
                EXPECT_EQ(codec->Derivations(), 0u);
            }
        }
    }
}

TEST_F(AgeEngine, DamageFarIntoAFileReleasesNothingFromItOn) {
    std::vector<AgeParts::Chunk> chunks;
    std::string plain;
    for (int i = 0; i < 40; ++i) {
        // Each chunk is exactly 65536 bytes but starts i bytes further into the pattern, so chunks
        // are not all cut from the same place. Only chunk 39 is marked as the last.
        chunks.push_back({age::test::Plaintext(65536 + i).substr(i), i == 39});
        plain += chunks.back().plaintext;
    }
    const std::string sound = age::test::WithChunks(chunks);
    // Works because all 40 chunks are full, so each takes the same sealed size; what remains in
    // front is the header and the payload nonce.
    const std::size_t payload = sound.size() - 40 * age::kSealedChunkBytes;  // where chunk 0 begins
    std::string damaged = sound;
    // Flips one bit at byte 100 within sealed chunk 25; chunks 0 to 24 stay sound.
    damaged[payload + 25 * age::kSealedChunkBytes + 100] ^= 1;
    // Chunks 0 to 29, none marked as last, so the file ends cleanly between chunks and only the
    // missing mark tells that it was cut.
    const std::vector<AgeParts::Chunk> cut(chunks.begin(), chunks.begin() + 30);
    struct Row {
        const char* name;
        std::string file;
        Error error;
        std::size_t fault;  // the first chunk that is not released
    };
    const Row rows[] = {
        {"chunk 25 damaged", damaged, Error::Payload, 25},
        {"cut after chunk 29", age::test::WithChunks(cut), Error::Truncated, 29},
        {"bytes after the last chunk", sound + "x", Error::TrailingData, 39},
        {"sound", sound, Error::None, 40},
    };
    for (const Row& row : rows) {
        for (const Way& way : Ways()) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << way.name);
            const EngineRun run = way.run(Direction::Decrypt, *Codec(), row.file);
            const Outcome expected = ToOutcome(age::Outcome{row.error, 0}, {});
            EXPECT_EQ(run.outcome.kind, expected.kind);
            EXPECT_EQ(run.outcome.reason, expected.reason);
            EXPECT_EQ(run.output.size() % age::kChunkBytes, 0u);  // whole chunks, each verified
            // An upper bound, not an exact count: chunks handled together with the faulty one may
            // be held back too, and how many differs with the way of running.
            EXPECT_LE(run.output.size(), row.fault * age::kChunkBytes);
            EXPECT_TRUE(run.output == plain.substr(0, run.output.size()));
            if (row.error == Error::None) {
                // Needed for the sound file, as the prefix check above would also pass on an empty
                // output.
                EXPECT_TRUE(run.output == plain);
            }
        }
    }
}

TEST_F(AgeEngine, SoundVariantsOpen) {
    const std::string sound = age::test::BuildAge({});
    AgeParts whole;
    // The second chunk is full and marked as last, with no empty chunk after it.
    whole.chunks = {{age::test::Full(), false}, {age::test::Full(), true}};
    struct Row {
        const char* name;
        std::string file;
        std::string plain;
    };
    const Row rows[] = {
        {"plain", sound, "hello"},
        {"armor with CRLF", age::test::Armored(sound, "\r\n"), "hello"},
        {"armor after whitespace and before more", " \t\n" + age::test::Armored(sound) + "\n\n ", "hello"},
        {"armor without the last LF", age::test::Armored(sound).substr(0, age::test::Armored(sound).size() - 1),
         "hello"},
        {"a multiple of 64 KiB ends with a full last chunk", age::test::BuildAge(whole),
         age::test::Full() + age::test::Full()},
    };
    for (const Row& row : rows) {
        for (const Way& way : Ways()) {
            SCOPED_TRACE(testing::Message() << row.name << ", " << way.name);
            const EngineRun run = way.run(Direction::Decrypt, *Codec(), row.file);
            EXPECT_TRUE(run.outcome.done());
            EXPECT_TRUE(run.output == row.plain);
        }
    }
}

// A header of many stanzas, longer than the engine's first look at a file, is read whole.
TEST_F(AgeEngine, ALongHeaderIsReadWholeEveryWay) {
    AgeParts parts;
    // Each stanza is 98 bytes (a first line of 54 and a body line of 44 with their LFs), so 300
    // make 29400, well above the 12288 asserted below. 43 columns of base64 hold 32 bytes.
    parts.stanzas.assign(300, "-> X25519 " + std::string(43, 'A') + "\n" + std::string(43, 'A') + "\n");
    const std::string file = age::test::BuildAge(parts);
    ASSERT_GT(file.find("\n---"), 3 * 4096u);
    // Only a header parsed to its end gets this verdict; one taken as cut short would be refused
    // as damaged instead.
    const Outcome expected = ToOutcome(age::Outcome{Error::ForKeys, 0}, {});
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        const EngineRun run = way.run(Direction::Decrypt, *Codec(), file);
        EXPECT_EQ(run.outcome.kind, expected.kind);
        EXPECT_EQ(run.outcome.reason, expected.reason);
    }
}

TEST_F(AgeEngine, AWrongPassphraseReleasesNothing) {
    // 70000 bytes make two chunks, so there is a full first chunk that could leak out.
    const std::string file = age::test::Built(age::test::Plaintext(70000));
    for (const Way& way : Ways()) {
        SCOPED_TRACE(way.name);
        // Differs from the right passphrase in the case of one letter.
        const EngineRun run = way.run(Direction::Decrypt, *Codec(false, true, 22, "pasS"), file);
        EXPECT_EQ(run.outcome.kind, Outcome::Kind::WrongPassword);
        EXPECT_TRUE(run.output.empty());
    }
}

TEST_F(AgeEngine, AWorkFactorAboveTheMostIsRefusedBeforeAnyDerivation) {
    AgeParts parts;
    parts.stanzas = {age::test::ScryptStanza(kPass, "12")};
    const std::string file = age::test::BuildAge(parts);
    // The limit is inclusive: a file of factor 12 is refused at 11 and opened at 12.
    for (const int most : {11, 12}) {
        SCOPED_TRACE(most);
        // Kept in a variable, unlike in most tests, because its count of derivations is read after
        // the run.
        const std::unique_ptr<AgeCodec> codec = Codec(false, true, most);
        const EngineRun run = AsFile(Direction::Decrypt, *codec, file, 1, kFromOne);
        if (most == 11) {
            EXPECT_EQ(run.outcome.kind, Outcome::Kind::Unsupported);
            EXPECT_EQ(run.outcome.reason, Outcome::Reason::WorkFactorTooLarge);
        } else {
            EXPECT_TRUE(run.outcome.done());
            EXPECT_EQ(run.output, "hello");
        }
        EXPECT_EQ(codec->Derivations(), most == 11 ? 0u : 1u);
    }
}

}  // namespace
}  // namespace qv
