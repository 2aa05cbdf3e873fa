// SPDX-License-Identifier: MIT
// The Blowfish initial tables: the hexadecimal digits of the fractional part of pi in 32-bit
// words. Generated into BlowfishTables.cpp by tools/gen_blowfish_tables.py.
#pragma once
#include <cstdint>

namespace qv {

// P[0] to P[17].
extern const std::uint32_t kBlowfishInitialP[18];
// S-box 0 (words 0 to 255), S-box 1 (256 to 511), S-box 2 (512 to 767), S-box 3 (768 to 1023).
extern const std::uint32_t kBlowfishInitialS[1024];

}  // namespace qv
