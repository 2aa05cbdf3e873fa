// SPDX-License-Identifier: MIT
// The age v1 format with a passphrase: a text header (the version line, one scrypt stanza that
// wraps a random file key, the header's MAC), a 16-byte nonce, then the plaintext in 64 KiB
// chunks, each sealed with ChaCha20-Poly1305 under a key derived from the file key and the nonce.
// Optionally the whole file as PEM text (the armor). Its parts, each pure (no I/O, no threads):
// AgeHeader (header and stanzas), AgePayload (the chunks), AgeArmor (the text form), its
// constants in AgeRules; the engine runs them as a codec (container/AgeCodec.h). Here: what can
// become of a file, and how its first bytes are told.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "container/age/AgeRules.h"

namespace qv::age {

enum class Error {
    None,
    Read,                // reading the file failed (osError)
    Write,               // writing the output failed (osError)
    UnsupportedVersion,  // "age-encryption.org/" with another version
    Header,              // the header breaks a rule of its form (lines, stanzas, base64)
    ForKeys,             // no passphrase stanza: the file was made for keys
    WorkFactor,          // its work factor is above the reader's maximum
    Memory,              // deriving its key needs more memory than is available
    Passphrase,          // the wrapped file key did not open: a wrong passphrase
    HeaderMac,           // the header's MAC does not match: the header was changed
    Payload,             // a chunk failed its tag, or an empty last chunk follows others
    Truncated,           // the payload ends before its last chunk (or before its nonce)
    TrailingData,        // bytes follow the last chunk
    Armor,               // the text form breaks a rule of its lines
    Crypto,              // libcrypto failed (no random bytes, no memory for scrypt)
    Interrupted,         // a signal came while the key was derived: the wait for it ended
};

struct Outcome {
    Error error = Error::None;
    int osError = 0;  // errno for Read and Write
    int workFactor = 0;  // WorkFactor, Memory: the file's work factor (decrypting)
    bool ok() const { return error == Error::None; }
};

// What a file's run was asked for and had: the work factor written (encrypting), the greatest one
// read and the memory a derivation may take (both ways).
struct Options {
    int workFactor = kDefaultWorkFactor;
    int maxWorkFactor = kDefaultMaxWorkFactor;
    std::uint64_t availableMemory = UINT64_MAX;
};

// n random bytes into out; false when there are none. (A new file takes its file key, salt and
// nonce from one, in this order: libcrypto's generator, or fixed bytes in tests.)
using RandomSource = std::function<bool(unsigned char* out, std::size_t n)>;

// What the first bytes of a file are.
enum class Kind {
    Other,        // not age
    Age,          // the version line
    Armored,      // whitespace (up to kMaxSpace bytes) and the armor's BEGIN line
    OtherVersion, // "age-encryption.org/" with another version
    NeedMore,     // too few bytes to tell (give more, or the rest with atEnd)
};
// n bytes from the start of the file; atEnd when there are no more.
Kind Recognise(const unsigned char* data, std::size_t n, bool atEnd);
// How many first bytes Recognise needs at most to tell.
constexpr std::size_t kRecogniseBytes = kMaxSpace + sizeof kArmorBegin + 2;

}  // namespace qv::age
