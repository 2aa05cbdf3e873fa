// SPDX-License-Identifier: MIT
// The rules that the front ends and the engine ask of the formats by name and by length: which
// names a folder's walk takes for each direction, and which lengths are too large.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "container/ContainerName.h"
#include "container/LengthRule.h"
#include "container/QvnCodec.h"

namespace {

using qv::Direction;

TEST(ContainerName, AWalkTakesByTheSuffixOfEitherFormat) {
    const struct {
        const char* name;
        std::size_t suffix;
        bool encrypt, decrypt;  // taken from a folder
    } cases[] = {
        {"a.txt", 0, true, false},
        {"a.qvn", 4, false, true},
        {"a.age", 4, false, true},
        {"a.age.qvn", 4, false, true},
        {"a.qvn.txt", 0, true, false},
        {"a.QVN", 0, true, false},  // case counts
        {"a.Age", 0, true, false},
        {"qvn", 0, true, false},
        {".qvn", 4, false, false},  // nothing but the suffix: neither
        {".age", 4, false, false},
        {"x.qvn", 4, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::ContainerSuffixLength(c.name), c.suffix) << c.name;
        EXPECT_EQ(qv::TakenFromFolder(Direction::Encrypt, c.name), c.encrypt) << c.name;
        EXPECT_EQ(qv::TakenFromFolder(Direction::Decrypt, c.name), c.decrypt) << c.name;
    }
}

TEST(LengthRule, QvnRefusesWhatItsLengthsCannotHold) {
    const unsigned char key[] = {'k', 'e', 'y', 's'};
    const qv::QvnCodec codec(key, sizeof key);
    constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
    // The largest plain file whose container (17 + 8k bytes) stays below 4 GiB.
    const std::uint64_t largestPlain = k4GiB - 24;
    ASSERT_LT(qv::qvn::ContainerLength(largestPlain), k4GiB);
    ASSERT_GE(qv::qvn::ContainerLength(largestPlain + 1), k4GiB);
    const struct {
        Direction direction;
        std::uint64_t bytes;
        bool tooLarge;
    } cases[] = {
        {Direction::Encrypt, 0, false},
        {Direction::Encrypt, largestPlain, false},
        {Direction::Encrypt, largestPlain + 1, true},
        {Direction::Encrypt, k4GiB, true},
        {Direction::Decrypt, k4GiB - 1, false},  // refused as damaged, not as too large
        {Direction::Decrypt, k4GiB, true},
        {Direction::Decrypt, UINT64_MAX, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::TooLarge(codec, c.direction, c.bytes), c.tooLarge)
            << (c.direction == Direction::Encrypt ? "encrypt " : "decrypt ") << c.bytes;
}

}  // namespace
