// SPDX-License-Identifier: MIT
#include "container/age/AgePayload.h"

#include <cstring>

#include "container/age/AgeCrypto.h"

namespace qv::age {
namespace {

void ChunkNonce(std::uint64_t index, bool last, unsigned char nonce[kNonceBytes]) {
    std::memset(nonce, 0, kNonceBytes);
    // Counter big-endian in bytes 3 to 10, low byte last, so index 258 gives nonce[9] = 1 and
    // nonce[10] = 2.
    for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<unsigned char>(index >> (8 * i));
    nonce[11] = last ? 1 : 0;
}

}  // namespace

bool PayloadKey(const SecretBytes& fileKey, const unsigned char* nonce, SecretBytes& key) {
    // The info string keeps this key apart from the MAC key, which comes from the same file key
    // under "header".
    return Hkdf(fileKey, kFileKeyBytes, nonce, kPayloadNonceBytes, "payload", key);
}

bool SealChunk(const SecretBytes& key, std::uint64_t index, bool last, const unsigned char* in, std::size_t n,
               unsigned char* out) {
    unsigned char nonce[kNonceBytes];
    ChunkNonce(index, last, nonce);
    // Two different plaintexts must not share a key, index and flag: ChaCha20-Poly1305 breaks when
    // a nonce repeats.
    return Seal(key, nonce, in, n, out);
}

Error OpenChunk(const SecretBytes& key, std::uint64_t index, bool last, const unsigned char* in, std::size_t n,
                unsigned char* out) {
    unsigned char nonce[kNonceBytes];
    ChunkNonce(index, last, nonce);
    // With n = 16 the plaintext is empty: accepted at index 0 (an empty file), refused at index 3.
    if (Open(key, nonce, in, n, out))
        return last && n == kTagBytes && index > 0 ? Error::Payload : Error::None;  // (an empty last after others)
    // A chunk that opens with the other flag tells why.
    ChunkNonce(index, !last, nonce);
    if (n < kTagBytes || !Open(key, nonce, in, n, out)) return Error::Payload;
    return last ? Error::Truncated : Error::TrailingData;
}

}  // namespace qv::age
