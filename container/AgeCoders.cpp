// SPDX-License-Identifier: MIT
// The age format's pieces as the engine cuts them. Encrypting: the header (the text header and
// the payload's nonce), whose length the work factor fixes before its key is derived; the middle
// pieces, full chunks sealed at their counters; the last part, the last chunk (0 to a full chunk
// of plaintext: the only chunk of an empty file is empty). Decrypting: the header read and its
// stanza checked as its bytes come, the key derived, the MAC checked; then the chunks, the last
// one judged with the age rules (its flag, an empty last chunk only alone, nothing after it).
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "container/AgeCodec.h"
#include "container/age/AgeArmor.h"
#include "container/age/AgeCrypto.h"
#include "container/age/AgeHeader.h"
#include "container/age/AgePayload.h"
#include "platform/base/Scrub.h"

namespace qv {
namespace {

using age::Error;

// (the engine's buffers hold these)
static_assert(age::kMaxHeaderBytes + age::kPayloadNonceBytes <= Codec::kMaxReadHeaderBytes, "a header to read");

// A refusal as the engine's outcome, with the data of its reason.
Outcome Refused(Error error, const age::Options& options, int workFactor = 0) {
    return ToOutcome(age::Outcome{error, 0, workFactor}, options);
}

// The wrap key's derivation, posted to the derivation pool, and its wait.
class KeyInHand {
public:
    explicit KeyInHand(const AgeCodec& codec) : m_codec(codec) {}
    ~KeyInHand() {
        if (m_job) m_job->abandoned.store(true);  // (not waited for: it ends on its own)
    }

    void Start(const age::ScryptFields& fields) {
        const SecretBytes& pass = m_codec.passphrase();
        m_job = std::make_shared<age::WrapKeyDerivation>(pass.data(), pass.size(), fields);
        const std::shared_ptr<age::WrapKeyDerivation> job = m_job;
        m_pending = m_codec.Post(age::ScryptMemory(fields.workFactor), [job] { job->Run(); });
    }

    // The wrap key once derived: None, Interrupted (a signal ended the wait), Memory.
    Error Await(SecretBytes& key) {
        if (!m_codec.Await(*m_pending)) return Error::Interrupted;
        const std::shared_ptr<age::WrapKeyDerivation> job = std::move(m_job);
        if (!job->ok.load()) return Error::Memory;
        std::memcpy(key.data(), job->key.data(), age::kKeyBytes);
        return Error::None;
    }

private:
    const AgeCodec& m_codec;
    std::shared_ptr<age::WrapKeyDerivation> m_job;
    std::shared_ptr<AgeCodec::Pending> m_pending;
};

class AgeEncoder final : public Encoder {
public:
    explicit AgeEncoder(const AgeCodec& codec) : m_codec(codec), m_options(codec.Options()), m_key(codec) {}
    ~AgeEncoder() override { SecureScrub(m_salt, sizeof m_salt); }

    Outcome Begin(std::size_t& ahead) override {
        ahead = 0;
        const int workFactor = m_options.workFactor;
        if (workFactor < age::kLeastWorkFactor || workFactor > age::kGreatestWrittenWorkFactor)
            return Refused(Error::WorkFactor);
        if (age::ScryptMemory(workFactor) > m_options.availableMemory) return Refused(Error::Memory);
        age::ScryptFields fields;
        fields.workFactor = workFactor;
        const age::RandomSource& random = m_codec.settings().random;
        const age::RandomSource& bytes = random ? random : age::RandomSource(age::RandomBytes);
        if (!bytes(m_fileKey.data(), age::kFileKeyBytes) || !bytes(m_salt, sizeof m_salt) ||
            !bytes(m_nonce, sizeof m_nonce) || !age::PayloadKey(m_fileKey, m_nonce, m_payloadKey))
            return Refused(Error::Crypto);
        age::ScryptSalt(m_salt, fields.salt);
        m_key.Start(fields);
        m_begun = true;
        ahead = age::HeaderLength(workFactor);
        return {};
    }

    Outcome Header(unsigned char* out, std::size_t& length) override {
        length = 0;
        if (!m_begun) {
            std::size_t ahead = 0;
            const Outcome begun = Begin(ahead);
            if (!begun.done()) return begun;
        }
        SecretBytes wrapKey(age::kKeyBytes);
        const Error derived = m_key.Await(wrapKey);
        if (derived != Error::None) return Refused(derived);
        std::string header;
        if (!age::MakeHeader(wrapKey, m_fileKey, m_salt, m_options.workFactor, m_nonce, header) ||
            header.size() > Codec::kMaxHeaderBytes)
            return Refused(Error::Crypto);
        std::memcpy(out, header.data(), header.size());
        length = header.size();
        return {};
    }

    void Pieces(const unsigned char* in, unsigned char* out, std::uint64_t index, std::size_t count) const override {
        for (std::size_t i = 0; i < count; ++i)
            if (!age::SealChunk(m_payloadKey, index + i, false, in + i * age::kChunkBytes, age::kChunkBytes,
                                out + i * age::kSealedChunkBytes))
                m_failed.store(true, std::memory_order_relaxed);
    }

    std::size_t Finish(const unsigned char* plain, std::size_t length, std::uint64_t pieces,
                       unsigned char* out) override {
        if (!age::SealChunk(m_payloadKey, pieces, true, plain, length, out)) m_failed.store(true);
        return length + age::kTagBytes;
    }

    Outcome Failed() const override { return m_failed.load() ? Refused(Error::Crypto) : Outcome{}; }

private:
    Outcome Refused(Error error) const { return qv::Refused(error, m_options); }

    const AgeCodec& m_codec;
    const age::Options m_options;
    KeyInHand m_key;
    bool m_begun = false;
    SecretBytes m_fileKey{age::kKeyBytes}, m_payloadKey{age::kKeyBytes};
    unsigned char m_salt[age::kSaltBytes] = {};
    unsigned char m_nonce[age::kPayloadNonceBytes] = {};
    mutable std::atomic<bool> m_failed{false};
};

class AgeDecoder final : public Decoder {
public:
    explicit AgeDecoder(const AgeCodec& codec) : m_codec(codec), m_key(codec) {}

    HeaderVerdict Header(const unsigned char* data, std::size_t length, bool end) override {
        HeaderVerdict verdict;
        if (!m_parsed) {
            const age::Kind kind = age::Recognise(data, length, end);
            if (kind == age::Kind::OtherVersion) return Refuse(Error::UnsupportedVersion);
            const age::HeaderParse parse = age::ParseHeader(data, length, end, m_header);
            if (parse.kind == age::HeaderParse::Kind::Refused) return Refuse(parse.error);
            if (parse.kind == age::HeaderParse::Kind::NeedMore) {
                verdict.bytes = parse.bytes;
                return verdict;
            }
            m_options = m_codec.Options();
            const Error checked = age::CheckStanza(m_header, m_options.maxWorkFactor, m_options.availableMemory, m_fields);
            if (checked != Error::None) return Refuse(checked, m_fields.workFactor);
            m_text = parse.bytes;
            m_parsed = true;
            m_key.Start(m_fields);
        }
        // The payload's nonce. A file that ends within it is cut short, once its key opened it.
        const std::size_t whole = m_text + age::kPayloadNonceBytes;
        if (length < whole && !end) {
            verdict.bytes = whole;
            return verdict;
        }
        m_cut = length < whole;
        if (!m_cut) std::memcpy(m_nonce, data + m_text, sizeof m_nonce);
        verdict.kind = HeaderVerdict::Kind::Accepted;
        verdict.bytes = m_cut ? length : whole;
        return verdict;
    }

    bool Waits() const override { return true; }

    Outcome Opened() override {
        SecretBytes wrapKey(age::kKeyBytes), fileKey(age::kKeyBytes);
        Error error = m_key.Await(wrapKey);
        if (error == Error::None) error = age::OpenHeader(m_header, m_fields, wrapKey, fileKey);
        if (error == Error::None && m_cut) error = Error::Truncated;
        if (error == Error::None && !age::PayloadKey(fileKey, m_nonce, m_payloadKey)) error = Error::Crypto;
        return error == Error::None ? Outcome{} : Refused(error);
    }

    // Every length is cut: what cannot be sound is told by the chunks, once the key opened the
    // header (a wrong passphrase comes before damage), and only Finish tells a file without a
    // chunk at all.
    BodyLayout Layout(std::uint64_t bodyBytes) const override {
        BodyLayout layout;
        layout.valid = true;
        layout.middlePieces = bodyBytes == 0 ? 0 : (bodyBytes - 1) / age::kSealedChunkBytes;
        layout.lastBytes = static_cast<std::size_t>(bodyBytes - layout.middlePieces * age::kSealedChunkBytes);
        return layout;
    }

    bool Pieces(const unsigned char* in, unsigned char* out, std::uint64_t index, std::size_t count) const override {
        for (std::size_t i = 0; i < count; ++i)
            if (age::OpenChunk(m_payloadKey, index + i, false, in + i * age::kSealedChunkBytes,
                               age::kSealedChunkBytes, out + i * age::kChunkBytes) != Error::None)
                return false;
        return true;
    }

    Outcome Damage(const unsigned char* in, std::uint64_t index, std::size_t count, bool openEnd) const override {
        std::unique_ptr<unsigned char[]> scratch(new unsigned char[age::kChunkBytes]);
        Error error = Error::None;
        for (std::size_t i = 0; i < count && error == Error::None; ++i) {
            error = age::OpenChunk(m_payloadKey, index + i, false, in + i * age::kSealedChunkBytes,
                                   age::kSealedChunkBytes, scratch.get());
            // (sealed as the last: sound, where nothing after it could be read to tell)
            if (error == Error::TrailingData && openEnd && i + 1 == count) error = Error::None;
        }
        SecureScrub(scratch.get(), age::kChunkBytes);
        return error == Error::None ? Outcome{} : Refused(error);
    }

    Outcome Finish(const unsigned char* data, std::size_t length, std::uint64_t pieces, unsigned char* out,
                   std::size_t& written) override {
        written = 0;
        if (length == 0) return Refused(Error::Truncated);  // no chunk at all
        const Error error = age::OpenChunk(m_payloadKey, pieces, true, data, length, out);
        if (error != Error::None) {
            SecureScrub(out, length > age::kTagBytes ? length - age::kTagBytes : 0);
            return Refused(error);
        }
        written = length - age::kTagBytes;
        return {};
    }

private:
    Outcome Refused(Error error, int workFactor = 0) const { return qv::Refused(error, m_options, workFactor); }
    HeaderVerdict Refuse(Error error, int workFactor = 0) const {
        HeaderVerdict verdict;
        verdict.kind = HeaderVerdict::Kind::Refused;
        verdict.outcome = Refused(error, workFactor);
        return verdict;
    }

    const AgeCodec& m_codec;
    age::Options m_options;
    KeyInHand m_key;
    age::Header m_header;
    age::ScryptFields m_fields;
    bool m_parsed = false;
    bool m_cut = false;      // the file ends within the payload's nonce
    std::size_t m_text = 0;  // the header's text, through the MAC line
    unsigned char m_nonce[age::kPayloadNonceBytes] = {};
    SecretBytes m_payloadKey{age::kKeyBytes};
};

class Armoring final : public TextWriter {
public:
    void Add(const unsigned char* data, std::size_t n, std::string& text) override { m_armor.Add(data, n, text); }
    void End(std::string& text) override { m_armor.End(text); }

private:
    age::ArmorWriter m_armor;
};

class Dearmoring final : public TextReader {
public:
    bool Add(const unsigned char* text, std::size_t n, std::vector<unsigned char>& out) override {
        return m_armor.Add(text, n, out);
    }
    bool End() override { return m_armor.End(); }
    Outcome Broken() const override { return Refused(Error::Armor, age::Options{}); }

private:
    age::ArmorReader m_armor;
};

}  // namespace

std::unique_ptr<Encoder> AgeCodec::NewEncoder() const { return std::make_unique<AgeEncoder>(*this); }
std::unique_ptr<Decoder> AgeCodec::NewDecoder() const { return std::make_unique<AgeDecoder>(*this); }

std::unique_ptr<TextWriter> AgeCodec::NewTextWriter() const {
    return m_settings.armor ? std::make_unique<Armoring>() : nullptr;
}

std::unique_ptr<TextReader> AgeCodec::NewTextReader(const unsigned char* head, std::size_t length) const {
    if (age::Recognise(head, length, length < ProbeBytes()) != age::Kind::Armored) return nullptr;
    return std::make_unique<Dearmoring>();
}

}  // namespace qv
