// SPDX-License-Identifier: MIT
#include "platform/base/Scrub.h"

#include <cstring>

namespace qv {

void SecureScrub(void* p, std::size_t n) noexcept {
    if (p == nullptr || n == 0) return;
    std::memset(p, 0, n);
    // The barrier tells the compiler that the zeroed memory is read, so the store stays.
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace qv
