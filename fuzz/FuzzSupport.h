// SPDX-License-Identifier: MIT
// What the fuzz targets share: the password of the targets and their corpus (the key is its first
// four bytes), the digest that a container under it starts with, the rules a decrypted container
// must meet (written here from the format, apart from the codec), and memory files.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crypto/Md5.h"

namespace qvfuzz {

inline const unsigned char kPassword[] = "fuzzpassword";
// The size from which pieces go to the threads: small inputs of fuzzing reach several of them.
constexpr std::uint64_t kParallelFrom = 64;

// The 16-byte key digest of containers under kPassword.
inline void KeyDigest(unsigned char digest[16]) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, kPassword, 4);
    Md5Final(digest, &context);
}

// The plain length that a container of `size` bytes (digest included) must give when it is
// accepted, or -1 when it must be refused: 17 + 8k bytes, a trailer t from 1 to 8, no more filler
// than a block holds, below 4 GiB. The digest is checked by the caller.
inline long ExpectedPlainLength(const unsigned char* container, std::size_t size) {
    if (size < 17 || (size - 16) % 8 != 1) return -1;
    const std::size_t body = size - 17;
    const unsigned t = container[size - 1];
    if (t < 1 || t > 8 || t - 1 > body) return -1;
    return static_cast<long>(body - (t - 1));
}

inline int MemoryFile(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

// Makes fd hold exactly the bytes of a then b, positioned at its start.
inline void Fill(int fd, const unsigned char* a, std::size_t na, const unsigned char* b = nullptr,
                 std::size_t nb = 0) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    for (const auto& part : {std::make_pair(a, na), std::make_pair(b, nb)}) {
        const unsigned char* p = part.first;
        std::size_t n = part.second;
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0) std::abort();
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

inline std::vector<unsigned char> Contents(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (size > 0 && ::pread(fd, bytes.data(), bytes.size(), 0) != size) std::abort();
    return bytes;
}

}  // namespace qvfuzz
