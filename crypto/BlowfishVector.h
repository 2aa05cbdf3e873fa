// SPDX-License-Identifier: MIT
// The vector forms of Blowfish's many-blocks path (x86-64 only): AVX-512 with 16 blocks to a
// register pair, AVX2 with 8. Each looks the S-boxes up where they are (the cipher's locked
// tables) with gathers; the words of a block are read and written big-endian, exactly as the
// scalar code does. Internal to crypto/.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::blowfish {

// Whether this processor (and its system) runs the form; false on other architectures.
bool HasAvx512();
bool HasAvx512Vbmi();
bool HasAvx2();

// The 16 rounds on the first blocks of data, in place: as many as the form takes whole
// (a multiple of 16, or of 8 for AVX2), at most count. Returns how many it did; the caller does
// the rest. p is the P-array (18 words) in the order of the direction, s the four S-boxes.
std::size_t EncipherAvx512(const std::uint32_t* p, const std::uint32_t* s, unsigned char* data,
                           std::size_t count);
// Byte-sliced with AVX-512 VBMI byte permutes: runs of at least 56 blocks, all but a last part
// of fewer than 20.
std::size_t EncipherAvx512Vbmi(const std::uint32_t* p, const std::uint32_t* s, unsigned char* data,
                               std::size_t count);
std::size_t EncipherAvx2(const std::uint32_t* p, const std::uint32_t* s, unsigned char* data,
                         std::size_t count);

}  // namespace qv::blowfish
