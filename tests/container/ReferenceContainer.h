// SPDX-License-Identifier: MIT
// The container written the plain way, one block at a time through a 4016-byte buffer: what the
// optimised encoders (of files and of streams) must give byte for byte.
#pragma once
#include <cstddef>
#include <vector>

namespace qvtest {

// The MD5 digest of the key bytes: the head of every container.
std::vector<unsigned char> KeyDigest(const unsigned char* key, std::size_t length);

std::vector<unsigned char> ReferenceContainer(const std::vector<unsigned char>& plain,
                                              const unsigned char key[4]);

}  // namespace qvtest
