// SPDX-License-Identifier: MIT
// The .qvn container's rules, in one place: a 16-byte MD5 digest of the key bytes, the plain file
// in independent 8-byte Blowfish blocks, and a trailer byte telling how much of the last block
// belongs to the file. Its only check is the digest; its accepted lengths are exactly the ones its
// encoder writes, 17 + 8k bytes; plain files and containers stay below 4 GiB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "container/Codec.h"
#include "crypto/Blowfish.h"
#include "platform/base/Secrets.h"

namespace qv {

namespace qvn {
constexpr std::size_t kDigestBytes = 16;
constexpr std::size_t kBlock = 8;
constexpr std::size_t kChunk = 4016;  // 502 blocks: the unit of the filler rule
constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;  // lengths are 32-bit in the format
constexpr std::uint32_t kKeyLength = 4;  // the key: the first four bytes of the password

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
}  // namespace qvn

class QvnCodec final : public Codec {
public:
    // The key bytes feed the digest and the Blowfish key schedule, both made here, once.
    // keyLength >= 1.
    QvnCodec(const unsigned char* key, std::size_t keyLength);
    ~QvnCodec() override;

    const char* Name() const override { return "qvn"; }
    std::size_t ProbeBytes() const override { return 0; }
    // No mark of its own: every file may be one (tried after the formats that have a mark).
    bool Recognises(const unsigned char*, std::size_t) const override { return true; }
    std::size_t PlainPieceBytes() const override { return qvn::kBlock; }
    std::size_t CipherPieceBytes() const override { return qvn::kBlock; }
    std::uint64_t LengthLimit() const override { return qvn::kLimit; }
    std::uint64_t ContainerBytes(std::uint64_t plainBytes) const override {
        return qvn::ContainerLength(plainBytes);
    }
    std::unique_ptr<Encoder> NewEncoder() const override;
    std::unique_ptr<Decoder> NewDecoder() const override;

    const unsigned char* Digest() const { return m_digest.data(); }
    const BlowfishCipher& EncryptCipher() const { return m_encrypt; }
    const BlowfishCipher& DecryptCipher() const { return m_decrypt; }

private:
    SecretBytes m_digest;
    BlowfishCipher m_encrypt;
    BlowfishCipher m_decrypt;
};

}  // namespace qv
