// SPDX-License-Identifier: MIT
// Wiping of secrets: the one routine that every owner of key material calls before the
// memory is released. The compiler may not elide it.
#pragma once
#include <cstddef>

namespace qv {

// Overwrites n bytes at p with zero in a way the optimiser cannot remove.
void SecureScrub(void* p, std::size_t n) noexcept;

}  // namespace qv
