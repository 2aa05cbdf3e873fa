// SPDX-License-Identifier: MIT
// The one reader of whole decimal numbers: what it takes, what it refuses, and that a number
// too long for 64 bits never reads as a small one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/Decimal.h"

namespace {

using qv::FirstDigit;

TEST(Decimal, TakesDigitsAloneAndSaturatesBeyond64Bits) {
    constexpr std::uint64_t kRefused = 12345;  // what value holds before: kept on a refusal
    const struct {
        const char* text;
        FirstDigit first;
        std::uint64_t value;  // kRefused: refused
    } cases[] = {
        {"0", FirstDigit::Any, 0},
        {"15", FirstDigit::Any, 15},
        {"007", FirstDigit::Any, 7},
        {"18446744073709551615", FirstDigit::Any, UINT64_MAX},
        {"18446744073709551616", FirstDigit::Any, UINT64_MAX},  // 2^64: not 0
        {"184467440737095516150", FirstDigit::Any, UINT64_MAX},
        {"99999999999999999999999999", FirstDigit::Any, UINT64_MAX},
        {"", FirstDigit::Any, kRefused},
        {"+1", FirstDigit::Any, kRefused},
        {"-1", FirstDigit::Any, kRefused},
        {" 1", FirstDigit::Any, kRefused},
        {"1 ", FirstDigit::Any, kRefused},
        {"1x", FirstDigit::Any, kRefused},
        {"0x10", FirstDigit::Any, kRefused},
        {"18", FirstDigit::NonZero, 18},
        {"0", FirstDigit::NonZero, kRefused},
        {"018", FirstDigit::NonZero, kRefused},
        {"", FirstDigit::NonZero, kRefused},
    };
    for (const auto& c : cases) {
        std::uint64_t value = kRefused;
        const bool taken = qv::ParseDecimal(c.text, value, c.first);
        EXPECT_EQ(taken, c.value != kRefused) << "'" << c.text << "'";
        EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    }
    std::uint64_t value = kRefused;
    EXPECT_FALSE(qv::ParseDecimal(std::string("1\0" "2", 3), value)) << "a NUL inside";
}

}  // namespace
