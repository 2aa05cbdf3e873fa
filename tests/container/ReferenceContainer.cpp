// SPDX-License-Identifier: MIT
#include "tests/container/ReferenceContainer.h"

#include <cstring>

#include "crypto/Blowfish.h"
#include "crypto/Md5.h"

namespace qvtest {

std::vector<unsigned char> KeyDigest(const unsigned char* key, std::size_t length) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, key, static_cast<std::uint32_t>(length));
    std::vector<unsigned char> digest(16);
    Md5Final(digest.data(), &context);
    return digest;
}

std::vector<unsigned char> ReferenceContainer(const std::vector<unsigned char>& plain,
                                              const unsigned char key[4]) {
    BlowfishEncryptor cipher(key, 4);
    std::vector<unsigned char> out = KeyDigest(key, 4);

    unsigned char buffer[4016] = {};
    const std::size_t length = plain.size();
    std::size_t at = 0;
    if (length > 0) buffer[0] = plain[0];  // the probe read
    for (std::size_t c = 0; c < length / 4016; ++c, at += 4016) {
        std::memcpy(buffer, &plain[at], 4016);
        for (std::size_t o = 0; o < 4016; o += 8) cipher.ProcessBlockInPlace(buffer + o);
        out.insert(out.end(), buffer, buffer + 4016);
    }
    for (std::size_t s = 0; s < (length % 4016) / 8; ++s, at += 8) {
        std::memcpy(buffer, &plain[at], 8);
        cipher.ProcessBlockInPlace(buffer);
        out.insert(out.end(), buffer, buffer + 8);
    }
    if (length % 8 != 0) {
        std::memcpy(buffer, &plain[at], length % 8);
        cipher.ProcessBlockInPlace(buffer);
        out.insert(out.end(), buffer, buffer + 8);
    }
    const unsigned char trailers[8] = {1, 8, 7, 6, 5, 4, 3, 2};
    out.push_back(trailers[length % 8]);
    return out;
}

}  // namespace qvtest
