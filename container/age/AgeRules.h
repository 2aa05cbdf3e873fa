// SPDX-License-Identifier: MIT
// The age v1 passphrase format's constants, in one place: its marks and labels, the sizes of its
// parts, and the work factors this program writes and reads. Every other file of the format, and
// the front ends, take them from here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::age {

// The marks.
constexpr char kVersionLine[] = "age-encryption.org/v1";
constexpr char kVersionPrefix[] = "age-encryption.org/";
constexpr char kScryptLabel[] = "age-encryption.org/v1/scrypt";  // before the salt, for scrypt
constexpr char kScryptType[] = "scrypt";
constexpr char kArmorBegin[] = "-----BEGIN AGE ENCRYPTED FILE-----";
constexpr char kArmorEnd[] = "-----END AGE ENCRYPTED FILE-----";

// The parts' sizes.
constexpr std::size_t kKeyBytes = 32;         // every key (the file key uses its first 16)
constexpr std::size_t kFileKeyBytes = 16;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kMacBytes = 32;
constexpr std::size_t kTagBytes = 16;         // ChaCha20-Poly1305's tag
constexpr std::size_t kNonceBytes = 12;       // ChaCha20-Poly1305's nonce
constexpr std::size_t kPayloadNonceBytes = 16;  // after the header
constexpr std::size_t kChunkBytes = 64 * 1024;  // plaintext of a full chunk
constexpr std::size_t kSealedChunkBytes = kChunkBytes + kTagBytes;
constexpr std::size_t kColumns = 64;          // a full line of a stanza's body or of the armor
constexpr std::size_t kMaxHeaderBytes = 1 << 20;  // longer headers are refused as damaged
// Whitespace before the armor's BEGIN line, and after its END line: at most this many bytes.
constexpr std::size_t kMaxSpace = 1024;

// Work factors (scrypt's N = 2^workFactor, 128 * 8 * N bytes of memory: 256 MiB at 18).
constexpr int kLeastWorkFactor = 1;
// The greatest a reader may allow: 2^30 takes 1 TiB, beyond any machine it runs on (the format's
// decimal and scrypt would take more, up to 2^62).
constexpr int kGreatestWorkFactor = 30;
constexpr int kDefaultWorkFactor = 18;     // what encrypting writes unless told
constexpr int kDefaultMaxWorkFactor = 22;  // decrypting refuses a file above it unless told
// The greatest this program writes: what readers, this one and others, accept unless told, so
// that every file it writes opens without an option.
constexpr int kGreatestWrittenWorkFactor = kDefaultMaxWorkFactor;

// The whitespace of the armor's lines and around them.
constexpr bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace qv::age
