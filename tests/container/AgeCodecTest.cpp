// SPDX-License-Identifier: MIT
// The age codec's pieces, driven as the engine drives them: encrypting, the builder's bytes for
// its random bytes, with the header first (a stream) or made last in the room it takes (a file);
// decrypting, every broken file of the table with its reason (and nothing derived for what the
// header alone refuses), its header given in steps, sound files around the chunk boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "AgeCodecDriver.h"
#include "AgeTestSupport.h"
#include "container/AgeCodec.h"

namespace qv {
namespace {

using age::Error;
using age::test::AgeParts;
using age::test::DecryptPieces;
using age::test::EncryptPieces;

const std::string kPass = "pass";

AgeSettings Quick() {
    AgeSettings settings;
    settings.workFactor = 4;
    settings.random = age::test::BuilderRandom();
    return settings;
}

std::unique_ptr<AgeCodec> Codec(const AgeSettings& settings = Quick()) {
    return std::make_unique<AgeCodec>(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(), settings);
}

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(AgeCodec, EncryptsTheBuildersBytesHeaderFirstOrLast) {
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 3 * 65536u + 5u}) {
        SCOPED_TRACE(size);
        const std::string plain = age::test::Plaintext(size);
        const std::string built = age::test::Built(plain);
        EXPECT_TRUE(EncryptPieces(*Codec(), plain, false) == built);
        EXPECT_TRUE(EncryptPieces(*Codec(), plain, true) == built);
    }
}

TEST(AgeCodec, DecryptsAroundTheChunkBoundaryInAnySteps) {
    for (const std::size_t size : {0u, 1u, 65536u, 65537u, 2 * 65536u + 9u}) {
        const std::string plain = age::test::Plaintext(size);
        for (const bool armor : {false, true}) {
            for (const std::size_t step : {std::size_t{1}, std::size_t{100}, SIZE_MAX}) {
                SCOPED_TRACE(testing::Message() << size << (armor ? " armored" : "") << " in steps of " << step);
                const std::string file = armor ? age::test::Armored(age::test::Built(plain)) : age::test::Built(plain);
                std::string back;
                EXPECT_TRUE(DecryptPieces(*Codec(), file, step, back).done());
                EXPECT_TRUE(back == plain);
            }
        }
    }
}

TEST(AgeCodec, RefusesEachBrokenFileWithItsReason) {
    const std::string full = age::test::Full();
    for (const age::test::BadFile& row : age::test::BadFiles()) {
        const std::string file = row.make();
        const Outcome expected = ToOutcome(age::Outcome{row.error, 0}, {});
        for (const std::size_t step : {std::size_t{7}, SIZE_MAX}) {
            SCOPED_TRACE(testing::Message() << row.name << " in steps of " << step);
            const std::unique_ptr<AgeCodec> codec = Codec();
            std::string plain;
            if (!codec->Recognises(U(file), std::min(file.size(), codec->ProbeBytes()))) {
                // (a misspelt BEGIN, too much whitespace: not age at all, to the engine)
                EXPECT_EQ(row.error, Error::Header);
                continue;
            }
            const Outcome outcome = DecryptPieces(*codec, file, step, plain);
            EXPECT_EQ(outcome.kind, expected.kind);
            EXPECT_EQ(outcome.reason, expected.reason);
            EXPECT_TRUE(plain.empty() || plain == full);  // (a sound first chunk before the fault)
            if (row.error == Error::Header || row.error == Error::ForKeys || row.error == Error::WorkFactor ||
                row.error == Error::UnsupportedVersion) {
                EXPECT_EQ(codec->Derivations(), 0u);
            }
        }
    }
}

TEST(AgeCodec, AWrongPassphraseIsToldOnceTheKeyIsThere) {
    const std::string file = EncryptPieces(*Codec(), "secret", false);
    AgeCodec other(reinterpret_cast<const unsigned char*>("pasS"), 4, Quick());
    std::unique_ptr<Decoder> decoder = other.NewDecoder();
    const HeaderVerdict verdict = decoder->Header(U(file), file.size(), true);
    ASSERT_EQ(verdict.kind, HeaderVerdict::Kind::Accepted);
    EXPECT_EQ(decoder->Opened().kind, Outcome::Kind::WrongPassword);
    EXPECT_EQ(other.Derivations(), 1u);
}

}  // namespace
}  // namespace qv
