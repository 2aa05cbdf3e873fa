// SPDX-License-Identifier: MIT
// The age v1 format with a passphrase: a text header (the version line, one scrypt stanza that
// wraps a random file key, the header's MAC), a 16-byte nonce, then the plaintext in 64 KiB
// chunks, each sealed with ChaCha20-Poly1305 under a key derived from the file key and the nonce.
// Optionally the whole file as PEM text (the armor). Its parts: AgeHeader (header and stanzas),
// AgePayload (the chunks), AgeArmor (the text form), its constants in AgeRules. Encrypt and
// Decrypt run a whole file from a source to a sink of bytes, and never say anything: they return
// what became of the work.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "container/age/AgeRules.h"

namespace qv::age {

enum class Error {
    None,
    Read,                // reading the source failed (osError)
    Write,               // writing the sink failed (osError)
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
    Interrupted,         // a signal came (PendingInterrupt) between two rounds of chunks, or
                         // the derivation's runner stopped waiting for it
};

struct Outcome {
    Error error = Error::None;
    int osError = 0;  // errno for Read and Write
    bool ok() const { return error == Error::None; }
};

// Where the bytes come from. Read returns 1..n bytes, 0 at the end, or -1 with errno set.
class Source {
public:
    virtual ~Source() = default;
    virtual long Read(unsigned char* buffer, std::size_t n) = 0;
};

// Where they go. Write takes all n bytes, or returns false with errno set.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const unsigned char* data, std::size_t n) = 0;
};

// Runs a key derivation (scrypt, which needs `memory` bytes) and returns true when it is done.
// derive holds what it works on: the runner may run it (a copy) on another thread and do its own
// waiting meanwhile, and may stop waiting (a signal came): false, and derive then ends on its
// own, its result unused and scrubbed.
// n random bytes into out; false when there are none.
using RandomSource = std::function<bool(unsigned char* out, std::size_t n)>;

using DerivationRunner =
    std::function<bool(std::uint64_t memory, const std::function<void()>& derive)>;

struct Options {
    // Encrypt: the work factor written (scrypt's N = 2^workFactor) and whether to write text.
    int workFactor = kDefaultWorkFactor;
    bool armor = false;
    // Decrypt: a file above this work factor is refused before anything is derived, and so is
    // one that needs more memory than this.
    int maxWorkFactor = kDefaultMaxWorkFactor;
    std::uint64_t availableMemory = UINT64_MAX;
    // Both: how many threads beside the caller's seal or open a file's chunks and write them
    // (0: the caller alone; a file of one round always so), how many chunks a round holds, where
    // the derivation runs (inline when empty), and a count of the plaintext bytes done so far.
    unsigned threads = 0;
    unsigned chunksPerRound = 16;
    DerivationRunner runDerivation;
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // Asked between rounds: true ends the work with Interrupted (as a pending signal does).
    std::function<bool()> stop;
    // Encrypt, binary form: where the sink can be written at any offset (a file), the payload is
    // written after the room for the header while the key is derived, and the header last.
    std::function<bool(std::uint64_t offset, const unsigned char* data, std::size_t n)> writeAt;
    // Decrypt, binary form: the input's length where it is known (a file), and where the sink
    // can take room ahead for the bytes it will be given (a hint: its outcome does not count).
    std::uint64_t inputBytes = UINT64_MAX;
    std::function<void(std::uint64_t bytes)> reserve;
    // Encrypt: where a new file's random bytes come from (its file key, salt and nonce, in this
    // order); empty: libcrypto's generator. Tests give fixed ones, to compare bytes.
    RandomSource random;
};

// Writes the age file of everything in `in` to `out`. The passphrase is 1 or more bytes.
Outcome Encrypt(const unsigned char* passphrase, std::size_t passphraseLength, Source& in,
                Sink& out, const Options& options);

// Reads the age file (binary or text form, told apart by its first bytes) in `in` and writes its
// plaintext to `out`, each chunk only after its tag verified. Success means the MAC and every
// chunk verified and the source ended right after the last chunk.
Outcome Decrypt(const unsigned char* passphrase, std::size_t passphraseLength, Source& in,
                Sink& out, const Options& options);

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

// A source that first gives the bytes already read from another, then the rest of it.
class PrefixedSource : public Source {
public:
    PrefixedSource(const unsigned char* prefix, std::size_t n, Source& rest)
        : m_prefix(reinterpret_cast<const char*>(prefix), n), m_rest(rest) {}
    long Read(unsigned char* buffer, std::size_t n) override;

private:
    std::string m_prefix;
    std::size_t m_used = 0;
    Source& m_rest;
};

}  // namespace qv::age
