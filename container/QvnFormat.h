// SPDX-License-Identifier: MIT
// The .qvn format's constants and length rules, in one place: a 16-byte MD5 digest of the key
// bytes, the plain file in independent 8-byte Blowfish blocks, and a trailer byte telling how
// much of the last block belongs to the file. Its only check is the digest; its accepted lengths
// are exactly the ones its encoder writes, 17 + 8k bytes; plain files and containers stay below
// 4 GiB. The codec on them is container/QvnCodec.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::qvn {

constexpr char kSuffix[] = ".qvn";  // a container's name: its plain file's name and this
constexpr std::uint32_t kKeyLength = 4;  // the key: the first four bytes of the password
constexpr std::size_t kDigestBytes = 16;
constexpr std::size_t kBlock = 8;
constexpr std::size_t kChunk = 4016;  // 502 blocks: the unit of the filler rule
constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;  // lengths are 32-bit in the format

// The trailer byte for r = plain length mod 8 (0..7): 1 for a full last block, else 9 - r.
inline unsigned char TrailerByte(unsigned r) {
    return static_cast<unsigned char>(r % kBlock == 0 ? 1 : 9 - r % kBlock);
}
// A container's length for a plain file of `plain` bytes.
inline std::uint64_t ContainerLength(std::uint64_t plain) {
    return kDigestBytes + (plain + kBlock - 1) / kBlock * kBlock + 1;
}
// Whether a container of `length` bytes is one the encoder writes (17 + 8k, below the limit).
inline bool ValidLength(std::uint64_t length) {
    return length >= kDigestBytes + 1 && length < kLimit && (length - kDigestBytes) % kBlock == 1;
}

}  // namespace qv::qvn
