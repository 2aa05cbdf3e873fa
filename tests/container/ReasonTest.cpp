// SPDX-License-Identifier: MIT
// The reasons of the engine's outcome carry their data from the age library: a work factor
// refused with the one found and the greatest allowed, a derivation refused with the memory it
// needs and the memory there is; and each reason keeps its words.
#include <gtest/gtest.h>

#include <string>

#include "container/AgeCodec.h"
#include "container/Engine.h"
#include "container/FileCipher.h"
#include "container/age/AgeFormat.h"
#include "tests/container/AgeTestSupport.h"

namespace {

using qv::Outcome;
using qv::age::test::MemorySink;
using qv::age::test::MemorySource;
using Reason = Outcome::Reason;

const std::string kPass = "pass";

qv::age::Options Quick(int workFactor) {
    qv::age::Options options;
    options.workFactor = workFactor;
    return options;
}

// The age library's verdict on the file, as the engine's outcome.
Outcome Decrypted(const std::string& file, const qv::age::Options& options) {
    MemorySource in(file);
    MemorySink out;
    const auto* pass = reinterpret_cast<const unsigned char*>(kPass.data());
    return qv::ToOutcome(qv::age::Decrypt(pass, kPass.size(), in, out, options), options);
}

TEST(Reasons, AnAgeRefusalCarriesWhatWasFoundAndTheLimit) {
    MemorySource plain("x");
    MemorySink sealed;
    const auto* pass = reinterpret_cast<const unsigned char*>(kPass.data());
    ASSERT_TRUE(qv::age::Encrypt(pass, kPass.size(), plain, sealed, Quick(12)).ok());
    const std::uint64_t needed = 128 * 8 * 4096;  // scrypt's memory at 2^12

    qv::age::Options reader = Quick(4);
    reader.maxWorkFactor = 11;
    const Outcome tooLarge = Decrypted(sealed.bytes, reader);
    EXPECT_EQ(tooLarge.kind, Outcome::Kind::Unsupported);
    EXPECT_EQ(tooLarge.reason, Reason::WorkFactorTooLarge);
    EXPECT_EQ(tooLarge.workFactor.found, 12);
    EXPECT_EQ(tooLarge.workFactor.greatest, 11);

    reader.maxWorkFactor = 12;
    reader.availableMemory = needed - 1;
    const Outcome tooLittle = Decrypted(sealed.bytes, reader);
    EXPECT_EQ(tooLittle.kind, Outcome::Kind::TooLarge);
    EXPECT_EQ(tooLittle.reason, Reason::MemoryTooSmall);
    EXPECT_EQ(tooLittle.memory.needed, needed);
    EXPECT_EQ(tooLittle.memory.available, needed - 1);

    // Encrypting, the work factor asked for.
    qv::age::Options writer = Quick(12);
    writer.availableMemory = 1000;
    MemorySource again("x");
    MemorySink none;
    const Outcome writing =
        qv::ToOutcome(qv::age::Encrypt(pass, kPass.size(), again, none, writer), writer);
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
