// Keeping secrets out of places where they outlive the program: core dumps and swap.
#pragma once
#include <cstddef>

namespace qv {

// No core dump and no ptrace attach by other processes of the same user (PR_SET_DUMPABLE 0,
// RLIMIT_CORE 0). Called once at start by both programs.
void MakeUndumpable();

// Keeps the pages of [data, data + size) in memory (mlock) where the limit allows; false where
// it does not, which is not an error. The pages stay locked: locks do not nest, and unlocking
// one buffer would unlock a neighbour on the same page.
bool KeepInMemory(const void* data, std::size_t size);

}  // namespace qv
