// SPDX-License-Identifier: MIT
#include "platform/base/Decimal.h"

namespace qv {

// Builds the number in a local, digit by digit, so that a bad character late in text leaves value
// alone.
bool ParseDecimal(std::string_view text, std::uint64_t& value, FirstDigit first) {
    if (text.empty() || (first == FirstDigit::NonZero && text.front() == '0')) return false;
    std::uint64_t read = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // The bound is tested before multiplying, so nothing wraps; once at UINT64_MAX, read stays
        // there.
        read = read > (UINT64_MAX - digit) / 10 ? UINT64_MAX : read * 10 + digit;
    }
    value = read;
    return true;
}

}  // namespace qv
