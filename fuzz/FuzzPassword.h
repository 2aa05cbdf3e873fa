// What the fuzz targets share: the password of the targets and their starting corpus (the key is
// its first four bytes), and the digest that a container under it starts with.
#pragma once

#include "crypto/Md5.h"

namespace qvfuzz {

inline const unsigned char kPassword[] = "fuzzpassword";

// The 16-byte key digest of containers under kPassword.
inline void KeyDigest(unsigned char digest[16]) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, kPassword, 4);
    Md5Final(digest, &context);
}

}  // namespace qvfuzz
