// SPDX-License-Identifier: MIT
// The reasons of the engine's outcome carry their data from the age library: a work factor
// refused with the one found and the greatest allowed, a derivation refused with the memory it
// needs and the memory there is; and each reason keeps its words.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "container/AgeCodec.h"
#include "container/FileCipher.h"
#include "tests/container/AgeTestSupport.h"

namespace {

using qv::Outcome;
using Reason = Outcome::Reason;

const std::string kPass = "pass";

std::unique_ptr<qv::AgeCodec> Codec(int workFactor, int maxWorkFactor = 22, std::uint64_t memory = 0) {
    qv::AgeSettings settings;
    settings.workFactor = workFactor;
    settings.maxWorkFactor = maxWorkFactor;
    settings.availableMemory = memory;
    return std::make_unique<qv::AgeCodec>(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(),
                                          settings);
}

TEST(Reasons, AnAgeRefusalCarriesWhatWasFoundAndTheLimit) {
    const qv::age::test::EngineRun sealed = qv::age::test::AsFile(qv::Direction::Encrypt, *Codec(12), "x", 1);
    ASSERT_TRUE(sealed.outcome.done());
    const std::uint64_t needed = 128 * 8 * 4096;  // scrypt's memory at 2^12

    const Outcome tooLarge = qv::age::test::AsFile(qv::Direction::Decrypt, *Codec(4, 11), sealed.output, 1).outcome;
    EXPECT_EQ(tooLarge.kind, Outcome::Kind::Unsupported);
    EXPECT_EQ(tooLarge.reason, Reason::WorkFactorTooLarge);
    EXPECT_EQ(tooLarge.workFactor.found, 12);
    EXPECT_EQ(tooLarge.workFactor.greatest, 11);

    const Outcome tooLittle =
        qv::age::test::AsFile(qv::Direction::Decrypt, *Codec(4, 12, needed - 1), sealed.output, 1).outcome;
    EXPECT_EQ(tooLittle.kind, Outcome::Kind::TooLarge);
    EXPECT_EQ(tooLittle.reason, Reason::MemoryTooSmall);
    EXPECT_EQ(tooLittle.memory.needed, needed);
    EXPECT_EQ(tooLittle.memory.available, needed - 1);

    // Encrypting, the work factor asked for.
    const Outcome writing = qv::age::test::AsFile(qv::Direction::Encrypt, *Codec(12, 22, 1000), "x", 1).outcome;
    EXPECT_EQ(writing.reason, Reason::MemoryTooSmall);
    EXPECT_EQ(writing.memory.needed, needed);
    EXPECT_EQ(writing.memory.available, 1000u);
}

TEST(Reasons, EachReasonKeepsItsWords) {
    const struct {
        Outcome outcome;
        const char* text;
    } rows[] = {
        {Outcome::WorkFactorTooLarge(25, 22), "f asks for a work factor above the allowed maximum, moving to next file."},
        {Outcome::MemoryTooSmall(1, 0), "f needs more memory than is available for its work factor, moving to next file."},
        {Outcome::Of(Outcome::Kind::Unsupported, 0, Reason::OtherVersion),
         "f is an age file of a version this program cannot read, moving to next file."},
        {Outcome::Of(Outcome::Kind::Unsupported, 0, Reason::ForKeys),
         "f was encrypted for age keys, not with a password: it opens only with its identity file."},
        {Outcome::Of(Outcome::Kind::Damaged, 0, Reason::HeaderBroken),
         "f is damaged: its age header breaks the format's rules or was changed, moving to next file."},
        {Outcome::Of(Outcome::Kind::Damaged, 0, Reason::ChunkFailed),
         "f is damaged: a part of its contents failed its check, moving to next file."},
        {Outcome::Of(Outcome::Kind::Damaged, 0, Reason::CutShort), "f is cut short: its end is missing, moving to next file."},
        {Outcome::Of(Outcome::Kind::Damaged, 0, Reason::BytesAfterEnd), "f is damaged: bytes follow its end, moving to next file."},
        {Outcome::Of(Outcome::Kind::Damaged, 0, Reason::TextFormBroken),
         "f is damaged: its text form breaks the rules of its lines, moving to next file."},
        // The .qvn container's damage and an unknown format are told as a wrong password.
        {Outcome::Of(Outcome::Kind::Damaged, 0, Reason::BadTrailer), "Password for f is wrong or the file may be corrucpted."},
        {Outcome::Of(Outcome::Kind::Damaged, 0, Reason::PieceFailed), "Password for f is wrong or the file may be corrucpted."},
        {Outcome::Of(Outcome::Kind::Unsupported, 0, Reason::UnknownFormat), "Password for f is wrong or the file may be corrucpted."},
        {Outcome::Of(Outcome::Kind::TooLarge), "f is too large (4 GB or more), moving to next file."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FileCipher::OutcomeText(qv::Direction::Decrypt, row.outcome, "f", "g"), row.text);
    }
}

}  // namespace
