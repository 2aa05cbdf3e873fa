// SPDX-License-Identifier: MIT
// The .qvn codec: the container's layout and lengths (container/QvnFormat.h) on MD5 and Blowfish.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "container/Codec.h"
#include "container/QvnFormat.h"
#include "crypto/Blowfish.h"
#include "platform/base/Secrets.h"

namespace qv {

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
