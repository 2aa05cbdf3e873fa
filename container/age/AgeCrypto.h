// SPDX-License-Identifier: MIT
// The primitives of the age format, all from OpenSSL's libcrypto: scrypt, HKDF-SHA-256,
// HMAC-SHA-256, ChaCha20-Poly1305 and random bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/age/AgeRules.h"
#include "platform/base/Secrets.h"

namespace qv::age {

// Every key (kKeyBytes) lives in a SecretBytes: locked, scrubbed memory.

// The memory scrypt needs at work factor logN (r = 8): 128 * 8 * 2^logN bytes.
std::uint64_t ScryptMemory(int logN);

// scrypt(password, salt, N = 2^logN, r = 8, p = 1) into out (32 bytes). False when OpenSSL
// fails (for instance for want of memory).
bool Scrypt(const unsigned char* password, std::size_t passwordLength, const unsigned char* salt,
            std::size_t saltLength, int logN, SecretBytes& out);

// HKDF-SHA-256 of key with salt (may be empty) and info into out (32 bytes).
bool Hkdf(const SecretBytes& key, std::size_t keyLength, const unsigned char* salt,
          std::size_t saltLength, const char* info, SecretBytes& out);

// HMAC-SHA-256 of data under key (32 bytes) into mac (32 bytes).
bool HmacSha256(const SecretBytes& key, const unsigned char* data, std::size_t n, unsigned char mac[32]);

// True when the n bytes at a and b are equal, in a time that does not depend on where they differ.
bool SameBytes(const unsigned char* a, const unsigned char* b, std::size_t n);

// ChaCha20-Poly1305 without associated data. Seal writes the n enciphered bytes and the tag
// (n + 16 bytes) to out. Open takes n >= 16 bytes and writes n - 16 to out, which mean nothing
// unless it returns true (the tag verified). Both may run on any thread at once.
bool Seal(const SecretBytes& key, const unsigned char nonce[kNonceBytes], const unsigned char* in,
          std::size_t n, unsigned char* out);
bool Open(const SecretBytes& key, const unsigned char nonce[kNonceBytes], const unsigned char* in,
          std::size_t n, unsigned char* out);

// n random bytes; false when the generator fails.
bool RandomBytes(unsigned char* out, std::size_t n);

// The memory available for a derivation (MemAvailable of /proc/meminfo), or UINT64_MAX when
// it cannot be found out.
std::uint64_t AvailableMemory();

}  // namespace qv::age
