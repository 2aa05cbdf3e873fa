// SPDX-License-Identifier: MIT
#include "container/age/AgeHeader.h"

#include <algorithm>
#include <cstring>

#include "container/age/AgeArmor.h"
#include "container/age/AgeBase64.h"
#include "container/age/AgeCrypto.h"
#include "platform/base/Decimal.h"

namespace qv::age {
namespace {

bool IsArgument(const std::string& arg) {
    if (arg.empty()) return false;
    for (const unsigned char c : arg)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// The header's lines, one after the other, from bytes in memory.
class Lines {
public:
    Lines(const unsigned char* data, std::size_t n, bool end) : m_data(data), m_n(n), m_end(end) {}

    // The next line without its LF: true with it in line; false with `outcome` telling why not.
    bool Next(std::string& line, Header& header) {
        const std::size_t left = m_n - m_at;
        const void* lf = std::memchr(m_data + m_at, '\n', left);
        if (lf == nullptr) {
            // A header longer than the most, or a file that ends within it, is damaged. Else
            // as much again is asked for, at most 64 KiB: little is read past the header's end.
            const std::size_t more = std::max<std::size_t>(1, std::min<std::size_t>(m_n, 64 * 1024));
            if (m_end || m_at + left + 1 > kMaxHeaderBytes)
                m_outcome = {HeaderParse::Kind::Refused, 0, Error::Header};
            else
                m_outcome = {HeaderParse::Kind::NeedMore, std::min(kMaxHeaderBytes, m_n + more), Error::None};
            return false;
        }
        const std::size_t length = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - (m_data + m_at));
        line.assign(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length + 1;
        if (m_at > kMaxHeaderBytes || line.find('\r') != std::string::npos) return Refuse(Error::Header);
        header.macInput += line;
        header.macInput += '\n';
        return true;
    }

    bool Refuse(Error error) {
        m_outcome = {HeaderParse::Kind::Refused, 0, error};
        return false;
    }
    HeaderParse Parsed() const { return {HeaderParse::Kind::Parsed, m_at, Error::None}; }
    const HeaderParse& outcome() const { return m_outcome; }

private:
    const unsigned char* m_data;
    std::size_t m_n, m_at = 0;
    bool m_end;
    HeaderParse m_outcome;
};

// A stanza's line ("-> " and its arguments) and body (full lines, then one shorter, maybe empty).
bool ReadStanza(Lines& lines, const std::string& first, Header& header, Stanza& stanza) {
    std::size_t at = 3;
    for (;;) {
        const std::size_t space = first.find(' ', at);
        stanza.args.push_back(first.substr(at, space == std::string::npos ? space : space - at));
        if (!IsArgument(stanza.args.back())) return lines.Refuse(Error::Header);
        if (space == std::string::npos) break;
        at = space + 1;
    }
    std::string line;
    for (;;) {
        if (!lines.Next(line, header)) return false;
        if (line.size() > kColumns || !DecodeBase64(line.data(), line.size(), stanza.body))
            return lines.Refuse(Error::Header);
        if (line.size() < kColumns) return true;
    }
}

// The MAC line ("--- " and the MAC); the MAC covers the header through "---".
bool ReadMac(Lines& lines, const std::string& line, Header& header) {
    if (header.stanzas.empty()) return lines.Refuse(Error::Header);
    std::vector<unsigned char> mac;
    if (!DecodeBase64(line.data() + 4, line.size() - 4, mac) || mac.size() != kMacBytes)
        return lines.Refuse(Error::Header);
    std::memcpy(header.mac, mac.data(), kMacBytes);
    header.macInput.resize(header.macInput.size() - line.size() - 1 + 3);
    return true;
}

// A work factor in decimal, without a sign or a leading zero.
bool ParseWorkFactor(const std::string& text, int& logN) {
    std::uint64_t value = 0;
    if (!ParseDecimal(text, value, FirstDigit::NonZero)) return false;
    logN = static_cast<int>(std::min<std::uint64_t>(value, 1000));  // (all above the greatest anyway)
    return true;
}

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The header's text through "---" (the MAC covers it), for the wrapped file key.
std::string HeaderText(const unsigned char* salt, int workFactor, const unsigned char* body) {
    return std::string(kVersionLine) + "\n-> " + kScryptType + " " + EncodeBase64(salt, kSaltBytes) + " " +
           std::to_string(workFactor) + "\n" + EncodeBase64(body, kFileKeyBytes + kTagBytes) + "\n---";
}

}  // namespace

HeaderParse ParseHeader(const unsigned char* data, std::size_t n, bool end, Header& header) {
    header = Header{};
    Lines lines(data, n, end);
    std::string line;
    if (!lines.Next(line, header)) return lines.outcome();
    if (line != kVersionLine) {
        lines.Refuse(line.compare(0, sizeof kVersionPrefix - 1, kVersionPrefix) == 0 ? Error::UnsupportedVersion
                                                                                     : Error::Header);
        return lines.outcome();
    }
    if (!lines.Next(line, header)) return lines.outcome();
    for (;;) {
        if (line.compare(0, 4, "--- ") == 0) return ReadMac(lines, line, header) ? lines.Parsed() : lines.outcome();
        if (line.compare(0, 3, "-> ") != 0) {
            lines.Refuse(Error::Header);
            return lines.outcome();
        }
        Stanza stanza;
        if (!ReadStanza(lines, line, header, stanza)) return lines.outcome();
        header.stanzas.push_back(std::move(stanza));
        if (!lines.Next(line, header)) return lines.outcome();
    }
}

Error CheckStanza(const Header& header, int maxWorkFactor, std::uint64_t availableMemory, ScryptFields& fields) {
    const Stanza* scrypt = nullptr;
    for (const Stanza& stanza : header.stanzas)
        if (stanza.args[0] == kScryptType) scrypt = &stanza;
    if (scrypt == nullptr) return Error::ForKeys;
    if (header.stanzas.size() != 1 || scrypt->args.size() != 3) return Error::Header;
    std::vector<unsigned char> salt;
    if (!DecodeBase64(scrypt->args[1].data(), scrypt->args[1].size(), salt) || salt.size() != kSaltBytes ||
        !ParseWorkFactor(scrypt->args[2], fields.workFactor))
        return Error::Header;
    if (fields.workFactor > maxWorkFactor) return Error::WorkFactor;
    if (scrypt->body.size() != sizeof fields.body) return Error::Header;
    if (ScryptMemory(fields.workFactor) > availableMemory) return Error::Memory;
    ScryptSalt(salt.data(), fields.salt);
    std::memcpy(fields.body, scrypt->body.data(), sizeof fields.body);
    return Error::None;
}

void WrapKeyDerivation::Run() {
    if (abandoned.load()) return;  // (it waited for memory, or for a thread)
    ok.store(Scrypt(passphrase.data(), passphrase.size(), fields.salt, sizeof fields.salt, fields.workFactor, key));
}

Error OpenHeader(const Header& header, const ScryptFields& fields, const SecretBytes& wrapKey,
                 SecretBytes& fileKey) {
    const unsigned char zero[kNonceBytes] = {};
    if (!Open(wrapKey, zero, fields.body, sizeof fields.body, fileKey.data())) return Error::Passphrase;
    SecretBytes macKey(kKeyBytes);
    unsigned char mac[kMacBytes];
    if (!Hkdf(fileKey, kFileKeyBytes, nullptr, 0, "header", macKey) ||
        !HmacSha256(macKey, Bytes(header.macInput), header.macInput.size(), mac))
        return Error::Crypto;
    return SameBytes(mac, header.mac, kMacBytes) ? Error::None : Error::HeaderMac;
}

std::size_t HeaderLength(int workFactor) {
    const unsigned char zero[kFileKeyBytes + kTagBytes] = {};
    return HeaderText(zero, workFactor, zero).size() + 1 + EncodeBase64(zero, kMacBytes).size() + 1 +
           kPayloadNonceBytes;
}

bool MakeHeader(const SecretBytes& wrapKey, const SecretBytes& fileKey, const unsigned char* salt, int workFactor,
                const unsigned char* nonce, std::string& out) {
    const unsigned char zero[kNonceBytes] = {};
    unsigned char body[kFileKeyBytes + kTagBytes];
    if (!Seal(wrapKey, zero, fileKey.data(), kFileKeyBytes, body)) return false;
    out = HeaderText(salt, workFactor, body);
    SecretBytes macKey(kKeyBytes);
    unsigned char mac[kMacBytes];
    if (!Hkdf(fileKey, kFileKeyBytes, nullptr, 0, "header", macKey) ||
        !HmacSha256(macKey, Bytes(out), out.size(), mac))
        return false;
    out += " " + EncodeBase64(mac, sizeof mac) + "\n";
    out.append(reinterpret_cast<const char*>(nonce), kPayloadNonceBytes);
    return true;
}

void ScryptSalt(const unsigned char* salt, unsigned char out[sizeof kScryptLabel - 1 + kSaltBytes]) {
    std::memcpy(out, kScryptLabel, sizeof kScryptLabel - 1);
    std::memcpy(out + sizeof kScryptLabel - 1, salt, kSaltBytes);
}

Kind Recognise(const unsigned char* data, std::size_t n, bool atEnd) {
    // How the bytes at `at` stand to text: all of it (Age), a beginning of it cut by the end of
    // what there is (NeedMore, or Other at the end), or not (Other). Case: as written, or in
    // any case (for the armor's BEGIN line, which is then known to be meant, and broken).
    auto starts = [&](std::size_t at, const char* text, bool anyCase = false) {
        const std::size_t length = std::strlen(text);
        const std::size_t have = n > at ? std::min(n - at, length) : 0;
        for (std::size_t i = 0; i < have; ++i) {
            const unsigned char c = data[at + i];
            const unsigned char upper = anyCase && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
            if (upper != static_cast<unsigned char>(text[i])) return Kind::Other;
        }
        return have == length ? Kind::Age : atEnd ? Kind::Other : Kind::NeedMore;
    };
    const Kind prefix = starts(0, kVersionPrefix);
    if (prefix == Kind::NeedMore) return Kind::NeedMore;
    if (prefix == Kind::Age) {
        // A file that ends within its first line is age with a cut header (damaged), whatever
        // its version would have been.
        if (atEnd && std::memchr(data, '\n', n) == nullptr) return Kind::Age;
        // The version line, ended by LF (or by a CR, which the header then refuses as damage).
        const Kind exact = starts(0, kVersionLine);
        const std::size_t end = sizeof kVersionLine - 1;
        if (exact == Kind::Age && n > end)
            return data[end] == '\n' || data[end] == '\r' ? Kind::Age : Kind::OtherVersion;
        if (exact == Kind::NeedMore || exact == Kind::Age) return Kind::NeedMore;
        return Kind::OtherVersion;
    }
    // The armor, after whitespace. Meant as armor, though its reader will refuse it: a UTF-8
    // byte-order mark before it, its BEGIN line in another case, more whitespace than allowed
    // (no .qvn container begins so: its first 16 bytes are a digest).
    static const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    const std::size_t mark = n >= sizeof kByteOrderMark && std::memcmp(data, kByteOrderMark, 3) == 0 ? 3 : 0;
    std::size_t space = mark;
    while (space < n && IsSpace(data[space])) ++space;
    if (space == n) return atEnd ? Kind::Other : space - mark > kMaxSpace ? Kind::Armored : Kind::NeedMore;
    const Kind armor = starts(space, kArmorBegin, true);
    if (armor == Kind::Age) return Kind::Armored;
    return armor;
}

}  // namespace qv::age
