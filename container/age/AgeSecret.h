// SPDX-License-Identifier: MIT
// The keys of the age format (the file key, the wrap key, the MAC key, the payload key): 32 bytes
// each in locked, scrubbed secret memory. The file key uses its first 16.
#pragma once
#include <cstddef>

#include "platform/base/Secrets.h"

namespace qv::age {

constexpr std::size_t kKeyBytes = 32;

class Key : public SecretBytes {
public:
    Key() : SecretBytes(kKeyBytes) {}
};

}  // namespace qv::age
