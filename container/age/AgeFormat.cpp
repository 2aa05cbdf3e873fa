// SPDX-License-Identifier: MIT
#include "container/age/AgeFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "container/age/AgeArmor.h"
#include "container/age/AgeCrypto.h"
#include "container/age/AgeHeader.h"
#include "container/age/AgePayload.h"
#include "container/age/AgeReader.h"
#include "platform/base/QuietThread.h"

namespace qv::age {
namespace {

Outcome Failed(Error error, int osError = 0) { return Outcome{error, osError}; }

// The text form read back: a source of the binary file it holds. Read fails (damaged() true)
// at the first line that breaks a rule; the end comes only after the END line and the
// whitespace the rule allows.
class ArmorSource : public Source {
public:
    explicit ArmorSource(Source& source) : m_source(source) {}

    long Read(unsigned char* buffer, std::size_t n) override {
        while (m_used == m_bytes.size()) {
            m_bytes.clear();
            m_used = 0;
            if (m_armor.done()) return 0;
            if (m_failed != 0) {
                errno = m_failed;
                return -1;
            }
            Next();
        }
        const std::size_t take = std::min(n, m_bytes.size() - m_used);
        std::memcpy(buffer, m_bytes.data() + m_used, take);
        m_used += take;
        return static_cast<long>(take);
    }
    bool damaged() const { return m_armor.broken(); }

private:
    // More of the text through the reader. A read error or broken text fails the read after the
    // bytes of the lines before it.
    void Next() {
        long r = -1;
        do {
            r = m_source.Read(m_text.data(), m_text.size());
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            m_failed = errno;
            return;
        }
        if (!(r == 0 ? m_armor.End() : m_armor.Add(m_text.data(), static_cast<std::size_t>(r), m_bytes)))
            m_failed = EINVAL;
    }

    Source& m_source;
    ArmorReader m_armor;
    std::vector<unsigned char> m_text = std::vector<unsigned char>(64 * 1024);
    std::vector<unsigned char> m_bytes;
    std::size_t m_used = 0;
    int m_failed = 0;  // the errno of the failure after m_bytes
};

// The text form written around the binary file.
class ArmorSink : public Sink {
public:
    explicit ArmorSink(Sink& sink) : m_sink(sink) {}
    bool Write(const unsigned char* data, std::size_t n) override {
        std::string text;
        m_armor.Add(data, n, text);
        return Put(text);
    }
    bool Finish() {
        std::string text;
        m_armor.End(text);
        return Put(text);
    }

private:
    bool Put(const std::string& text) {
        return text.empty() || m_sink.Write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    Sink& m_sink;
    ArmorWriter m_armor;
};

// Derives the wrap key into out: None, Memory (libcrypto failed), or Interrupted (the runner
// stopped waiting for it).
Error RunDerivation(const Options& options, const unsigned char* passphrase, std::size_t length,
                    const ScryptFields& fields, SecretBytes& out) {
    const auto job = std::make_shared<WrapKeyDerivation>(passphrase, length, fields);
    const std::function<void()> derive = [job] { job->Run(); };
    if (!options.runDerivation) {
        derive();
    } else if (!options.runDerivation(ScryptMemory(fields.workFactor), derive)) {
        job->abandoned.store(true);
        return Error::Interrupted;
    }
    if (!job->ok.load()) return Error::Memory;
    std::memcpy(out.data(), job->key.data(), kKeyBytes);
    return Error::None;
}

// A sink that writes at increasing offsets from `at`.
class OffsetSink : public Sink {
public:
    OffsetSink(const Options& options, std::uint64_t at) : m_options(options), m_at(at) {}
    bool Write(const unsigned char* data, std::size_t n) override {
        if (!m_options.writeAt(m_at, data, n)) return false;
        m_at += n;
        return true;
    }

private:
    const Options& m_options;
    std::uint64_t m_at;
};

// A new file's secrets: its file key, salt and nonce, and the keys that follow from them.
struct NewFile {
    SecretBytes fileKey{kKeyBytes}, wrapKey{kKeyBytes}, payloadKey{kKeyBytes};
    ScryptFields fields;
    unsigned char salt[kSaltBytes] = {}, nonce[kPayloadNonceBytes] = {};

    bool Make(int workFactor, const RandomSource& random) {
        fields.workFactor = workFactor;
        const RandomSource& bytes = random ? random : RandomSource(RandomBytes);
        if (!bytes(fileKey.data(), kFileKeyBytes) || !bytes(salt, sizeof salt) || !bytes(nonce, sizeof nonce))
            return false;
        ScryptSalt(salt, fields.salt);
        return PayloadKey(fileKey, nonce, payloadKey);
    }
};

Outcome EncryptBinary(const unsigned char* passphrase, std::size_t passphraseLength, Source& in,
                      Sink& out, const Options& options) {
    if (options.workFactor < kLeastWorkFactor || options.workFactor > kGreatestWorkFactor)
        return Failed(Error::WorkFactor);
    if (ScryptMemory(options.workFactor) > options.availableMemory) return Failed(Error::Memory);
    NewFile file;
    if (!file.Make(options.workFactor, options.random)) return Failed(Error::Crypto);
    Error derived = Error::Memory;
    const auto derive = [&] {
        derived = RunDerivation(options, passphrase, passphraseLength, file.fields, file.wrapKey);
    };
    // The header, once the wrap key is there: its text, the MAC, the nonce.
    std::string header;
    const auto makeHeader = [&]() -> Error {
        if (derived != Error::None) return derived;
        return MakeHeader(file.wrapKey, file.fileKey, file.salt, options.workFactor, file.nonce, header)
                   ? Error::None
                   : Error::Crypto;
    };
    Reader reader(in);
    if (options.writeAt) {
        // The payload needs only the file key: it is sealed and written (after the header's
        // room, whose length the work factor fixes) while the wrap key is derived here.
        const std::size_t room = HeaderLength(options.workFactor);
        OffsetSink payloadSink(options, room);
        Outcome payload;
        std::thread sealer;
        bool apart = true;
        try {
            sealer = std::thread([&] { payload = RunPayload(file.payloadKey, true, options, reader, payloadSink); });
        } catch (const std::system_error&) {
            apart = false;
        }
        derive();
        if (apart)
            sealer.join();
        else
            payload = RunPayload(file.payloadKey, true, options, reader, payloadSink);
        if (!payload.ok()) return payload;
        const Error made = makeHeader();
        if (made != Error::None) return Failed(made);
        if (header.size() != room) return Failed(Error::Crypto);
        if (!options.writeAt(0, reinterpret_cast<const unsigned char*>(header.data()), header.size()))
            return Failed(Error::Write, errno);
        return {};
    }

    derive();
    const Error made = makeHeader();
    if (made != Error::None) return Failed(made);
    if (!out.Write(reinterpret_cast<const unsigned char*>(header.data()), header.size()))
        return Failed(Error::Write, errno);
    return RunPayload(file.payloadKey, true, options, reader, out);
}

// The plaintext's length of a binary file of inputBytes whose payload begins at `at` (after the
// nonce), were it sound; 0 when it cannot be.
std::uint64_t PlainLength(std::uint64_t inputBytes, std::uint64_t at) {
    if (inputBytes == UINT64_MAX || inputBytes < at + kTagBytes) return 0;
    const std::uint64_t payload = inputBytes - at;
    const std::uint64_t chunks = (payload + kSealedChunkBytes - 1) / kSealedChunkBytes;
    return payload - kTagBytes * chunks;
}

// Plaintexts from this long reserve the output's room while their key is derived.
constexpr std::uint64_t kReserveFrom = 8u << 20;

// Reads the header through its MAC line into header (its length in bytes); more bytes read than
// it holds are given back to the reader.
Outcome ReadHeader(Reader& reader, Header& header, std::size_t& bytes) {
    std::vector<unsigned char> text;
    std::size_t want = std::min<std::size_t>(kMaxHeaderBytes, 4096);
    for (;;) {
        const std::size_t have = text.size();
        text.resize(want);
        std::size_t given = 0;
        const bool failed = reader.ReadFull(text.data() + have, want - have, &given) < 0;
        text.resize(have + given);
        // A read that failed after the header's end fails the payload's first read instead.
        const HeaderParse parse = ParseHeader(text.data(), text.size(), !failed && text.size() < want, header);
        if (parse.kind == HeaderParse::Kind::Refused) return Failed(parse.error);
        if (parse.kind == HeaderParse::Kind::Parsed) {
            bytes = parse.bytes;
            reader.Unread(text.data() + bytes, text.size() - bytes);
            if (failed) reader.FailAgain();
            return {};
        }
        if (failed) return Failed(Error::Read, reader.osError());
        want = parse.bytes;
    }
}

// inputBytes: the whole binary file's length when known (a file), else UINT64_MAX.
Outcome DecryptBinary(const unsigned char* passphrase, std::size_t passphraseLength,
                      Reader& reader, Sink& out, const Options& options, std::uint64_t inputBytes) {
    Header header;
    std::size_t headerBytes = 0;
    const Outcome read = ReadHeader(reader, header, headerBytes);
    if (!read.ok()) return read;
    ScryptFields fields;
    const Error checked = CheckStanza(header, options.maxWorkFactor, options.availableMemory, fields);
    if (checked != Error::None) return Failed(checked);

    SecretBytes wrapKey(kKeyBytes), fileKey(kKeyBytes), payloadKey(kKeyBytes);
    // A large file's output gets its room while the key is derived (on a file system that
    // allocates as it writes, the writes then only copy): a hint, whatever becomes of it.
    std::thread reserving;
    const std::uint64_t plainBytes = PlainLength(inputBytes, headerBytes + kPayloadNonceBytes);
    if (options.reserve && options.threads > 0 && plainBytes >= kReserveFrom) {
        try {
            reserving = StartQuietThread([&options, plainBytes] { options.reserve(plainBytes); });
        } catch (const std::system_error&) {
        }
    }
    const Error derived = RunDerivation(options, passphrase, passphraseLength, fields, wrapKey);
    if (reserving.joinable()) reserving.join();
    if (derived != Error::None) return Failed(derived);
    const Error opened = OpenHeader(header, fields, wrapKey, fileKey);
    if (opened != Error::None) return Failed(opened);

    unsigned char nonce[kPayloadNonceBytes];
    const long n = reader.ReadFull(nonce, sizeof nonce);
    if (n < 0) return Failed(Error::Read, reader.osError());
    if (static_cast<std::size_t>(n) < sizeof nonce) return Failed(Error::Truncated);
    if (!PayloadKey(fileKey, nonce, payloadKey)) return Failed(Error::Crypto);
    return RunPayload(payloadKey, false, options, reader, out);
}

}  // namespace

long PrefixedSource::Read(unsigned char* buffer, std::size_t n) {
    if (m_used < m_prefix.size()) {
        const std::size_t take = std::min(n, m_prefix.size() - m_used);
        std::memcpy(buffer, m_prefix.data() + m_used, take);
        m_used += take;
        return static_cast<long>(take);
    }
    return m_rest.Read(buffer, n);
}

Outcome Encrypt(const unsigned char* passphrase, std::size_t passphraseLength, Source& in,
                Sink& out, const Options& options) {
    if (!options.armor) return EncryptBinary(passphrase, passphraseLength, in, out, options);
    ArmorSink armor(out);
    const Outcome outcome = EncryptBinary(passphrase, passphraseLength, in, armor, options);
    if (!outcome.ok()) return outcome;
    if (!armor.Finish()) return Failed(Error::Write, errno);
    return outcome;
}

Outcome Decrypt(const unsigned char* passphrase, std::size_t passphraseLength, Source& in,
                Sink& out, const Options& options) {
    // Tell the forms apart by their first bytes (read unbuffered: they are given back).
    unsigned char first[kRecogniseBytes];
    std::size_t got = 0;
    while (got < sizeof first) {
        const long r = in.Read(first + got, sizeof first - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Failed(Error::Read, errno);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    const Kind kind = Recognise(first, got, got < sizeof first);
    PrefixedSource whole(first, got, in);
    if (kind == Kind::Armored) {
        ArmorSource armor(whole);
        Reader reader(armor);
        const Outcome outcome = DecryptBinary(passphrase, passphraseLength, reader, out, options, UINT64_MAX);
        // A read that failed at a broken line is the armor's. Its damage seen by a read ahead
        // (threads) past something that went wrong before it is not what became of the file.
        if (outcome.error == Error::Read && armor.damaged()) return Failed(Error::Armor);
        return outcome;
    }
    Reader reader(whole);
    if (kind == Kind::OtherVersion) return Failed(Error::UnsupportedVersion);
    return DecryptBinary(passphrase, passphraseLength, reader, out, options, options.inputBytes);
}

}  // namespace qv::age
