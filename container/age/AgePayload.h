// SPDX-License-Identifier: MIT
// The age payload: the plaintext in chunks of kChunkBytes (the last one 0 to kChunkBytes, and
// empty only when it is the only one), each sealed with ChaCha20-Poly1305 under the payload key
// with a nonce of its counter and a flag on the file's last chunk. A chunk is sealed or opened
// alone, at any counter, on any thread: the engine cuts a file into chunks as into any pieces.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/age/AgeFormat.h"
#include "container/age/AgeRules.h"
#include "platform/base/Secrets.h"

namespace qv::age {

// The payload key of a file key and the nonce after the header (kPayloadNonceBytes).
bool PayloadKey(const SecretBytes& fileKey, const unsigned char* nonce, SecretBytes& key);

// Seals chunk number `index` (n <= kChunkBytes plain bytes at in) into n + kTagBytes bytes at
// out; last: the file's last chunk. False when libcrypto fails.
bool SealChunk(const SecretBytes& key, std::uint64_t index, bool last, const unsigned char* in, std::size_t n,
               unsigned char* out);

// Opens chunk number `index` (n <= kSealedChunkBytes bytes at in) into n - kTagBytes bytes at
// out, which mean nothing unless it returns None; last: the file ends after it. Else why not:
// Payload (damaged, too short, or an empty last chunk after others), Truncated (sealed as not
// the last, where the file ends: it was cut) or TrailingData (sealed as the last, where more
// follows).
Error OpenChunk(const SecretBytes& key, std::uint64_t index, bool last, const unsigned char* in, std::size_t n,
                unsigned char* out);

}  // namespace qv::age
