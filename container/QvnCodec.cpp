// SPDX-License-Identifier: MIT
#include "container/QvnCodec.h"

#include <cstring>

#include "crypto/Md5.h"
#include "platform/base/Scrub.h"

namespace qv {
namespace {

using namespace qvn;

constexpr std::uint64_t kChunkBlocks = kChunk / kBlock;

// Encrypting: the filler of a last partial block is what the start of a 4016-byte block buffer
// held before the last read, the enciphered block read into it most recently: the last whole
// block when whole blocks came singly after the last whole chunk, else the first block of the
// last whole chunk (for a file shorter than a block, nothing: zeros).
class QvnEncoder final : public Encoder {
public:
    explicit QvnEncoder(const QvnCodec& codec) : m_codec(codec) {}
    ~QvnEncoder() override { SecureScrub(m_blocks, sizeof m_blocks); }

    Outcome Header(unsigned char* out, std::size_t& length) override {
        std::memcpy(out, m_codec.Digest(), kDigestBytes);
        length = kDigestBytes;
        return {};
    }

    void Pieces(const unsigned char* in, unsigned char* out, std::uint64_t, std::size_t count) const override {
        if (out != in) std::memcpy(out, in, count * kBlock);
        m_codec.EncryptCipher().ProcessBlocks(out, count);
    }

    void Seen(std::uint64_t cipherAt, const unsigned char* cipher, std::size_t length) override {
        if (length < kBlock) return;
        const std::uint64_t first = cipherAt / kBlock;
        const std::uint64_t end = first + length / kBlock;
        std::memcpy(Last(), cipher + length / kBlock * kBlock - kBlock, kBlock);
        // The first block of the last chunk that starts within this output.
        const std::uint64_t chunkStart = (end - 1) / kChunkBlocks * kChunkBlocks;
        if (chunkStart >= first) std::memcpy(ChunkStart(), cipher + (chunkStart - first) * kBlock, kBlock);
    }

    std::size_t Finish(const unsigned char* plain, std::size_t length, std::uint64_t pieces,
                       unsigned char* out) override {
        // plain may lie where out does: the block is made apart.
        std::size_t n = 0;
        if (length > 0) {
            unsigned char* block = Work();
            std::memset(block, 0, kBlock);
            const unsigned char* filler = pieces == 0                   ? nullptr
                                          : pieces % kChunkBlocks != 0 ? Last()
                                                                       : ChunkStart();
            if (filler != nullptr && length < kBlock) std::memcpy(block + length, filler + length, kBlock - length);
            std::memcpy(block, plain, length);
            m_codec.EncryptCipher().ProcessBlocks(block, 1);
            std::memcpy(out, block, kBlock);
            n = kBlock;
        }
        out[n++] = TrailerByte(static_cast<unsigned>(length % kBlock));
        return n;
    }

private:
    unsigned char* Last() { return m_blocks; }
    unsigned char* ChunkStart() { return m_blocks + kBlock; }
    unsigned char* Work() { return m_blocks + 2 * kBlock; }

    const QvnCodec& m_codec;
    // The last whole block and the first block of the last chunk (enciphered), the last block
    // while it is made; no key material, wiped all the same.
    unsigned char m_blocks[3 * kBlock] = {};
};

class QvnDecoder final : public Decoder {
public:
    explicit QvnDecoder(const QvnCodec& codec) : m_codec(codec) {}

    HeaderVerdict Header(const unsigned char* data, std::size_t length, bool end) override {
        HeaderVerdict v;
        if (length < kDigestBytes && !end) {
            v.bytes = kDigestBytes;
            return v;
        }
        // Shorter than the shortest container (an empty file's): as a wrong password, which its
        // reason tells apart (no age file is as short).
        if (end && length < ContainerLength(0)) {
            v.kind = HeaderVerdict::Kind::Refused;
            v.outcome = Outcome::Of(Outcome::Kind::WrongPassword, 0,
                                    length == 0 ? Outcome::Reason::Empty : Outcome::Reason::TooShort);
            return v;
        }
        unsigned char differ = 0;
        for (std::size_t i = 0; i < kDigestBytes; ++i) differ = static_cast<unsigned char>(differ | (data[i] ^ m_codec.Digest()[i]));
        if (differ != 0) {
            v.kind = HeaderVerdict::Kind::Refused;
            v.outcome = Outcome::Of(Outcome::Kind::WrongPassword);
            return v;
        }
        v.kind = HeaderVerdict::Kind::Accepted;
        v.bytes = kDigestBytes;
        return v;
    }

    BodyLayout Layout(std::uint64_t bodyBytes) const override {
        BodyLayout layout;
        layout.valid = ValidLength(kDigestBytes + bodyBytes);
        if (!layout.valid) return layout;
        const std::uint64_t blocks = bodyBytes / kBlock;
        layout.middlePieces = blocks == 0 ? 0 : blocks - 1;
        layout.lastBytes = static_cast<std::size_t>(bodyBytes - layout.middlePieces * kBlock);
        return layout;
    }

    bool Pieces(const unsigned char* in, unsigned char* out, std::uint64_t, std::size_t count) const override {
        if (out != in) std::memcpy(out, in, count * kBlock);
        m_codec.DecryptCipher().ProcessBlocks(out, count);
        return true;
    }

    Outcome CheckLast(const unsigned char* data, std::size_t length) const override {
        if (length != 1 && length != kBlock + 1) return Outcome::Of(Outcome::Kind::Damaged, 0, Outcome::Reason::BadLength);
        const unsigned trailer = data[length - 1];
        // 1 to 8 for a last block (1: full); an empty file has only the trailer, which is 1.
        if (trailer < 1 || trailer > kBlock || trailer - 1 > length - 1)
            return Outcome::Of(Outcome::Kind::Damaged, 0, Outcome::Reason::BadTrailer);
        return {};
    }

    Outcome Finish(const unsigned char* data, std::size_t length, std::uint64_t, unsigned char* out,
                   std::size_t& written) override {
        written = 0;
        const Outcome checked = CheckLast(data, length);
        if (!checked.done()) return checked;
        const unsigned trailer = data[length - 1];
        if (length == kBlock + 1) {
            std::memcpy(out, data, kBlock);
            m_codec.DecryptCipher().ProcessBlocks(out, 1);
            written = kBlock + 1 - trailer;
        }
        return {};
    }

private:
    const QvnCodec& m_codec;
};

SecretBytes DigestOf(const unsigned char* key, std::size_t keyLength) {
    SecretBytes digest(kDigestBytes);
    SecretBytes context(sizeof(Md5Context));  // its buffer holds the key bytes
    auto* md5 = reinterpret_cast<Md5Context*>(context.data());
    Md5Init(md5);
    Md5Update(md5, key, static_cast<std::uint32_t>(keyLength));
    Md5Final(digest.data(), md5);
    return digest;
}

}  // namespace

QvnCodec::QvnCodec(const unsigned char* key, std::size_t keyLength)
    : m_digest(DigestOf(key, keyLength)),
      m_encrypt(key, static_cast<std::uint32_t>(keyLength), 0),
      m_decrypt(key, static_cast<std::uint32_t>(keyLength), 1) {}

QvnCodec::~QvnCodec() = default;

std::unique_ptr<Encoder> QvnCodec::NewEncoder() const { return std::make_unique<QvnEncoder>(*this); }
std::unique_ptr<Decoder> QvnCodec::NewDecoder() const { return std::make_unique<QvnDecoder>(*this); }

}  // namespace qv
