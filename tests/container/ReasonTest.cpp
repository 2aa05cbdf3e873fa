// SPDX-License-Identifier: MIT
// The reasons of the engine's outcome carry their data from the age library: a work factor
// refused with the one found and the greatest allowed, a derivation refused with the memory it
// needs and the memory there is.
#include <gtest/gtest.h>

#include <string>

#include "container/AgeCodec.h"
#include "container/Engine.h"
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

}  // namespace
