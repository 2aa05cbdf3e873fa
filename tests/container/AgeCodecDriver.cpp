// SPDX-License-Identifier: MIT
#include "AgeCodecDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "container/age/AgeArmor.h"

namespace qv::age::test {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kPiece = kSealedChunkBytes;

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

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
    // The last part must not be empty unless the whole plaintext is: 65,536 bytes give no middle
    // piece and a full last one, 65,537 give one middle piece and a last byte. The test for empty
    // keeps size - 1 from wrapping.
    const std::size_t middle = plain.empty() ? 0 : (plain.size() - 1) / kChunkBytes;
    std::string body(middle * kPiece + kPiece + Codec::kMaxTailBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(body.data());
    const std::size_t half = middle / 2;
    // The later half goes first, so a piece may depend on its index but not on the order of calls.
    // With fewer than two middle pieces, half is 0 and the second call gets none.
    encoder->Pieces(U(plain) + half * kChunkBytes, out + half * kPiece, half, middle - half);
    encoder->Pieces(U(plain), out, 0, half);
    const std::size_t last = plain.size() - middle * kChunkBytes;
    // Finish writes into the buffer while it still has its full size, as arguments are evaluated
    // before the call; the resize then only trims what was not used.
    body.resize(middle * kPiece +
                encoder->Finish(U(plain) + middle * kChunkBytes, last, middle, out + middle * kPiece));
    if (ahead) {
        EXPECT_TRUE(encoder->Header(header, headerBytes).done());
        // A file leaves a gap of the size Begin gave, so a late header must fill it exactly.
        EXPECT_EQ(headerBytes, room);
    }
    EXPECT_TRUE(encoder->Failed().done());
    return std::string(reinterpret_cast<const char*>(header), headerBytes) + body;
}

namespace {

// The text form read back, as far as it is sound: false once it broke a rule.
bool Dearmor(const std::string& text, std::string& binary) {
    ArmorReader reader;
    Bytes out;
    const bool sound = reader.Add(U(text), text.size(), out) && reader.End();
    // Copied even after a broken rule: DecryptPieces goes on to judge the chunks before the break.
    binary.assign(out.begin(), out.end());
    return sound;
}

}  // namespace

qv::Outcome DecryptPieces(const AgeCodec& codec, const std::string& input, std::size_t step, std::string& plain) {
    plain.clear();
    std::string file = input;
    bool broken = false;
    const std::size_t probe = std::min(file.size(), codec.ProbeBytes());
    EXPECT_TRUE(codec.Recognises(U(file), probe));
    if (Recognise(U(file), probe, probe < codec.ProbeBytes()) == Kind::Armored)
        broken = !Dearmor(input, file);
    const qv::Outcome cut = ToOutcome(age::Outcome{Error::Armor, 0}, {});
    std::unique_ptr<Decoder> decoder = codec.NewDecoder();
    std::size_t have = std::min(file.size(), step);
    HeaderVerdict verdict;
    for (;;) {
        verdict = decoder->Header(U(file), have, have == file.size() && !broken);
        if (verdict.kind != HeaderVerdict::Kind::NeedMore) break;
        EXPECT_GT(verdict.bytes, have);
        if (have == file.size()) return cut;  // (broken: no more to give)
        // Grows by a step at least, so the loop ends. A step of SIZE_MAX has the whole file from
        // the start and never reaches this sum.
        have = std::min(file.size(), std::max(verdict.bytes, have + step));
    }
    // Returns before Opened, where the key is derived, so a refused header costs no derivation.
    if (verdict.kind == HeaderVerdict::Kind::Refused) return verdict.outcome;
    const qv::Outcome opened = decoder->Opened();
    if (!opened.done()) return opened;
    const std::size_t from = verdict.bytes;
    const std::uint64_t body = file.size() - from;
    const BodyLayout layout = decoder->Layout(body);
    EXPECT_TRUE(layout.valid);
    // The true end of a broken text is unknown, so each whole piece counts as a middle one and the
    // layout's last part is not used.
    const std::uint64_t middle = broken ? body / kPiece : layout.middlePieces;
    Bytes out(kChunkBytes);
    for (std::uint64_t i = 0; i < middle; ++i) {
        const unsigned char* in = U(file) + from + i * kPiece;
        if (!decoder->Pieces(in, out.data(), i, 1)) {
            // The flag marks the last whole piece before a break. If Damage finds no fault there,
            // the loop goes on and the break itself is reported.
            const qv::Outcome why = decoder->Damage(in, i, 1, broken && i + 1 == middle);
            if (!why.done()) return why;
        }
        plain.append(reinterpret_cast<const char*>(out.data()), out.size());
    }
    // Less than a piece may be left over, such as 4 bytes of a second chunk; it is not judged.
    if (broken) return cut;
    std::size_t written = 0;
    const qv::Outcome finished =
        decoder->Finish(U(file) + from + middle * kPiece, layout.lastBytes, middle, out.data(), written);
    if (finished.done()) plain.append(reinterpret_cast<const char*>(out.data()), written);
    return finished;
}


}  // namespace qv::age::test
