// SPDX-License-Identifier: MIT
// Whole decimal numbers as the command line, the environment and the files read them: the
// digits 0 to 9 alone, with no sign, no space and nothing after them.
#pragma once
#include <cstdint>
#include <string_view>

namespace qv {

// How a number may begin: with any digit ("007" is 7), or with 1 to 9 only (no leading zero,
// and so not 0 itself), as a format that writes each number one way asks.
enum class FirstDigit { Any, NonZero };

// The number text writes, in value; false, with value untouched, when text is empty, holds
// anything but digits or begins as first does not allow. A number beyond 64 bits reads as
// UINT64_MAX: above every bound a caller checks, so no number is taken for a smaller one.
bool ParseDecimal(std::string_view text, std::uint64_t& value, FirstDigit first = FirstDigit::Any);

}  // namespace qv
