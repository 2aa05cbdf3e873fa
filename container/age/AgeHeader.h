// SPDX-License-Identifier: MIT
// The age header: the version line, the stanzas, the MAC line. Read from bytes in memory as they
// come (a parse says when it needs more), its passphrase stanza checked before anything is
// derived, opened with the wrap key; and made for a new file, whose length is known before its
// key is derived. Pure functions: no I/O, no threads.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "container/age/AgeFormat.h"
#include "container/age/AgeRules.h"
#include "platform/base/Secrets.h"

namespace qv::age {

struct Stanza {
    std::vector<std::string> args;  // args[0] is the type
    std::vector<unsigned char> body;
};

struct Header {
    std::vector<Stanza> stanzas;
    unsigned char mac[kMacBytes] = {};
    std::string macInput;  // the header from its first byte through "---"
};

// What the first bytes of a file say of its header.
struct HeaderParse {
    enum class Kind {
        NeedMore,  // give at least `bytes` bytes (all there are, when fewer)
        Parsed,    // the header is the first `bytes` bytes, through the MAC line's LF
        Refused,   // error tells why (Header, UnsupportedVersion)
    };
    Kind kind = Kind::NeedMore;
    std::size_t bytes = 0;
    Error error = Error::None;
};

// Parses the header at the start of n bytes (end: the file has no more) into header. Called again
// with more bytes after NeedMore, it parses from the start.
HeaderParse ParseHeader(const unsigned char* data, std::size_t n, bool end, Header& header);

// The fields of the passphrase stanza.
struct ScryptFields {
    unsigned char salt[sizeof kScryptLabel - 1 + kSaltBytes] = {};  // the label, then the salt
    int workFactor = 0;
    unsigned char body[kFileKeyBytes + kTagBytes] = {};  // the wrapped file key
};

// The header's one stanza as a passphrase stanza, before anything is derived: ForKeys (no scrypt
// stanza), Header (it breaks a rule), WorkFactor (above maxWorkFactor) or Memory (scrypt would
// need more than availableMemory).
Error CheckStanza(const Header& header, int maxWorkFactor, std::uint64_t availableMemory,
                  ScryptFields& fields);

// One derivation of a wrap key (scrypt of the passphrase with the stanza's salt): its inputs and
// result, held by whoever holds it last. The one who asked may stop waiting for it (a signal):
// it then ends on its own, its result unused and scrubbed.
struct WrapKeyDerivation {
    WrapKeyDerivation(const unsigned char* pass, std::size_t length, const ScryptFields& scrypt)
        : passphrase(pass, length), fields(scrypt) {}
    // Derives the key, unless nobody waits for it any more; ok tells whether libcrypto did.
    void Run();

    SecretBytes passphrase;
    ScryptFields fields;
    SecretBytes key{kKeyBytes};
    std::atomic<bool> ok{false};
    std::atomic<bool> abandoned{false};
};

// The file key, from the wrap key that scrypt derived: Passphrase (it does not open the stanza),
// HeaderMac (the header was changed) or Crypto.
Error OpenHeader(const Header& header, const ScryptFields& fields, const SecretBytes& wrapKey,
                 SecretBytes& fileKey);

// The bytes a new file's header takes at workFactor, through the payload's nonce.
std::size_t HeaderLength(int workFactor);

// A new file's header through its nonce: salt (kSaltBytes) and the file key wrapped with the
// wrap key, the MAC, the nonce (kPayloadNonceBytes). False when libcrypto fails.
bool MakeHeader(const SecretBytes& wrapKey, const SecretBytes& fileKey, const unsigned char* salt,
                int workFactor, const unsigned char* nonce, std::string& out);

// The scrypt salt (the label, then the salt) of a new file.
void ScryptSalt(const unsigned char* salt, unsigned char out[sizeof kScryptLabel - 1 + kSaltBytes]);

}  // namespace qv::age
