// SPDX-License-Identifier: MIT
#include "tests/support/SampleBytes.h"

#include <cstdint>

namespace qvtest {

// Fills a buffer from a small generator whose starting state depends on the variant alone, so a
// shorter result is a prefix of a longer one.
std::vector<unsigned char> SampleBytes(std::size_t size, unsigned variant) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t x = 2463534242u ^ variant;  // xorshift32
    if (x == 0) x = 1;                        // (zero would stay zero)
    for (unsigned char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Keeps the top 8 of the 32 state bits: 0x12345678 gives 0x12.
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

std::string SampleText(std::size_t size, unsigned variant) {
    const std::vector<unsigned char> bytes = SampleBytes(size, variant);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace qvtest
