// SPDX-License-Identifier: MIT
// The age codec's pieces, driven as the engine drives them: encrypting, the same bytes as a whole
// run and as the builder for the builder's random bytes, with the header first (a stream) or
// made last in the room it takes (a file); decrypting, every broken file of the table with the
// error of a whole run (and nothing derived for what the header alone refuses), its header given
// in steps, sound files around the chunk boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "AgeTestSupport.h"
#include "container/AgeCodec.h"
#include "container/age/AgeArmor.h"

namespace qv {
namespace {

using age::Error;
using age::test::AgeParts;
using Bytes = std::vector<unsigned char>;

const std::string kPass = "pass";
constexpr std::size_t kPiece = age::kSealedChunkBytes;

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

// Encrypts as the engine does: the middle pieces in two calls (as on two threads), the last
// part, and the header first or (ahead) once the body is done.
std::string EncryptPieces(const AgeCodec& codec, const std::string& plain, bool ahead) {
    std::unique_ptr<Encoder> encoder = codec.NewEncoder();
    std::size_t room = 0;
    EXPECT_TRUE(encoder->Begin(room).done());
    EXPECT_GT(room, 0u);
    unsigned char header[Codec::kMaxHeaderBytes];
    std::size_t headerBytes = 0;
    if (!ahead) {
        EXPECT_TRUE(encoder->Header(header, headerBytes).done());
    }
    const std::size_t middle = plain.empty() ? 0 : (plain.size() - 1) / age::kChunkBytes;
    std::string body(middle * kPiece + kPiece + Codec::kMaxTailBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(body.data());
    const std::size_t half = middle / 2;
    encoder->Pieces(U(plain) + half * age::kChunkBytes, out + half * kPiece, half, middle - half);
    encoder->Pieces(U(plain), out, 0, half);
    const std::size_t last = plain.size() - middle * age::kChunkBytes;
    body.resize(middle * kPiece +
                encoder->Finish(U(plain) + middle * age::kChunkBytes, last, middle, out + middle * kPiece));
    if (ahead) {
        EXPECT_TRUE(encoder->Header(header, headerBytes).done());
        EXPECT_EQ(headerBytes, room);
    }
    EXPECT_TRUE(encoder->Failed().done());
    return std::string(reinterpret_cast<const char*>(header), headerBytes) + body;
}

// The builder's file of plain, cut in chunks.
std::string Built(const std::string& plain) {
    std::vector<AgeParts::Chunk> chunks;
    for (std::size_t at = 0; at < plain.size() || chunks.empty(); at += age::kChunkBytes)
        chunks.push_back({plain.substr(at, age::kChunkBytes), at + age::kChunkBytes >= plain.size()});
    return age::test::WithChunks(chunks);
}

TEST(AgeCodec, EncryptsTheBytesOfAWholeRunHeaderFirstOrLast) {
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 131072u, 3 * 65536u + 5u}) {
        SCOPED_TRACE(size);
        const std::string plain = age::test::Plaintext(size);
        const std::string built = Built(plain);
        EXPECT_TRUE(EncryptPieces(*Codec(), plain, false) == built);
        EXPECT_TRUE(EncryptPieces(*Codec(), plain, true) == built);
        age::test::MemorySource in(plain);
        age::test::MemorySink out;
        age::Options options;
        options.workFactor = 4;
        options.random = age::test::BuilderRandom();
        ASSERT_TRUE(age::Encrypt(U(kPass), kPass.size(), in, out, options).ok());
        EXPECT_TRUE(out.bytes == built);
    }
}

// The text form read back, as far as it is sound: false once it broke a rule.
bool Dearmor(const std::string& text, std::string& binary) {
    age::ArmorReader reader;
    Bytes out;
    const bool sound = reader.Add(U(text), text.size(), out) && reader.End();
    binary.assign(out.begin(), out.end());
    return sound;
}

// Decrypts as the engine does: the header in steps of `step` bytes until a verdict, the key,
// the middle pieces in order, the last part. A text form is read first; where it breaks a rule,
// the whole pieces before it are judged as the end of a stream that a read failure cut.
Outcome DecryptPieces(const AgeCodec& codec, const std::string& input, std::size_t step, std::string& plain) {
    plain.clear();
    std::string file = input;
    bool broken = false;
    const std::size_t probe = std::min(file.size(), codec.ProbeBytes());
    EXPECT_TRUE(codec.Recognises(U(file), probe));
    if (age::Recognise(U(file), probe, probe < codec.ProbeBytes()) == age::Kind::Armored)
        broken = !Dearmor(input, file);
    const Outcome cut = ToOutcome(age::Outcome{Error::Armor, 0});
    std::unique_ptr<Decoder> decoder = codec.NewDecoder();
    std::size_t have = std::min(file.size(), step);
    HeaderVerdict verdict;
    for (;;) {
        verdict = decoder->Header(U(file), have, have == file.size() && !broken);
        if (verdict.kind != HeaderVerdict::Kind::NeedMore) break;
        EXPECT_GT(verdict.bytes, have);
        if (have == file.size()) return cut;  // (broken: no more to give)
        have = std::min(file.size(), std::max(verdict.bytes, have + step));
    }
    if (verdict.kind == HeaderVerdict::Kind::Refused) return verdict.outcome;
    const Outcome opened = decoder->Opened();
    if (!opened.done()) return opened;
    const std::size_t from = verdict.bytes;
    const std::uint64_t body = file.size() - from;
    const BodyLayout layout = decoder->Layout(body);
    EXPECT_TRUE(layout.valid);
    const std::uint64_t middle = broken ? body / kPiece : layout.middlePieces;
    Bytes out(age::kChunkBytes);
    for (std::uint64_t i = 0; i < middle; ++i) {
        const unsigned char* in = U(file) + from + i * kPiece;
        if (!decoder->Pieces(in, out.data(), i, 1)) {
            const Outcome why = decoder->Damage(in, i, 1, broken && i + 1 == middle);
            if (!why.done()) return why;
        }
        plain.append(reinterpret_cast<const char*>(out.data()), out.size());
    }
    if (broken) return cut;
    std::size_t written = 0;
    const Outcome finished =
        decoder->Finish(U(file) + from + middle * kPiece, layout.lastBytes, middle, out.data(), written);
    if (finished.done()) plain.append(reinterpret_cast<const char*>(out.data()), written);
    return finished;
}

TEST(AgeCodec, DecryptsAroundTheChunkBoundaryInAnySteps) {
    for (const std::size_t size : {0u, 1u, 65536u, 65537u, 2 * 65536u + 9u}) {
        const std::string plain = age::test::Plaintext(size);
        for (const bool armor : {false, true}) {
            for (const std::size_t step : {std::size_t{1}, std::size_t{100}, SIZE_MAX}) {
                SCOPED_TRACE(testing::Message() << size << (armor ? " armored" : "") << " in steps of " << step);
                const std::string file = armor ? age::test::Armored(Built(plain)) : Built(plain);
                std::string back;
                EXPECT_TRUE(DecryptPieces(*Codec(), file, step, back).done());
                EXPECT_TRUE(back == plain);
            }
        }
    }
}

TEST(AgeCodec, RefusesEachBrokenFileAsAWholeRunDoes) {
    const std::string full = age::test::Full();
    for (const age::test::BadFile& row : age::test::BadFiles()) {
        const std::string file = row.make();
        const Outcome expected = ToOutcome(age::Outcome{row.error, 0});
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
            EXPECT_EQ(outcome.why, expected.why);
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
