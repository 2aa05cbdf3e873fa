#include "container/age/AgeFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "container/age/AgeBase64.h"
#include "container/age/AgeCrypto.h"
#include "container/age/AgeSecret.h"
#include "platform/base/Interruption.h"
#include "platform/base/Scrub.h"

namespace qv::age {
namespace {

constexpr char kScryptLabel[] = "age-encryption.org/v1/scrypt";
constexpr std::size_t kFileKeyBytes = 16;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kPayloadNonceBytes = 16;
constexpr std::size_t kMacBytes = 32;
constexpr std::size_t kColumns = 64;

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads a source through a buffer: lines for the header and the armor, blocks for the rest.
class Reader {
public:
    explicit Reader(Source& source) : m_source(source), m_buffer(64 * 1024) {}

    // Fills up to n bytes; returns how many (fewer only at the end), or -1 on a read error.
    long ReadFull(unsigned char* out, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            if (m_begin < m_end) {
                const std::size_t take = std::min(n - got, m_end - m_begin);
                std::memcpy(out + got, m_buffer.data() + m_begin, take);
                m_begin += take;
                got += take;
                continue;
            }
            if (n - got >= m_buffer.size()) {  // large reads go straight to the caller
                const long r = ReadSome(out + got, n - got);
                if (r < 0) return -1;
                if (r == 0) break;
                got += static_cast<std::size_t>(r);
                continue;
            }
            const int filled = Fill();
            if (filled < 0) return -1;
            if (filled == 0) break;
        }
        return static_cast<long>(got);
    }

    // The next line without its LF, at most max bytes: 1 for a line, 0 at the end (no bytes
    // left), -1 on a read error, -2 for a line longer than max. A last line without LF is
    // given with *ended false.
    int ReadLine(std::string& line, std::size_t max, bool* ended = nullptr) {
        line.clear();
        for (;;) {
            const unsigned char* start = m_buffer.data() + m_begin;
            const void* lf = std::memchr(start, '\n', m_end - m_begin);
            const std::size_t take =
                lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - start)
                   : m_end - m_begin;
            if (line.size() + take > max) return -2;
            line.append(reinterpret_cast<const char*>(start), take);
            m_begin += take;
            if (lf) {
                ++m_begin;
                if (ended) *ended = true;
                return 1;
            }
            const int filled = Fill();
            if (filled < 0) return -1;
            if (filled == 0) {
                if (ended) *ended = false;
                return line.empty() ? 0 : 1;
            }
        }
    }

    int osError() const { return m_osError; }

private:
    long ReadSome(unsigned char* out, std::size_t n) {
        for (;;) {
            const long r = m_source.Read(out, n);
            if (r >= 0) return r;
            if (errno == EINTR) continue;
            m_osError = errno;
            return -1;
        }
    }
    int Fill() {
        m_begin = m_end = 0;
        const long r = ReadSome(m_buffer.data(), m_buffer.size());
        if (r < 0) return -1;
        m_end = static_cast<std::size_t>(r);
        return r > 0 ? 1 : 0;
    }

    Source& m_source;
    std::vector<unsigned char> m_buffer;
    std::size_t m_begin = 0, m_end = 0;
    int m_osError = 0;
};

// The text form read back: a source of the binary file it holds. Read fails (damaged() true)
// at the first line that breaks a rule; the end comes only after the END line and at most
// kMaxLeadingSpace bytes of whitespace.
class ArmorSource : public Source {
public:
    explicit ArmorSource(Source& source) : m_reader(source) {}

    long Read(unsigned char* buffer, std::size_t n) override {
        while (m_used == m_bytes.size()) {
            if (m_done) return 0;
            if (!NextLine()) {
                if (!m_readError) m_damaged = true;
                errno = m_readError ? m_reader.osError() : EINVAL;
                return -1;
            }
        }
        const std::size_t take = std::min(n, m_bytes.size() - m_used);
        std::memcpy(buffer, m_bytes.data() + m_used, take);
        m_used += take;
        return static_cast<long>(take);
    }
    bool damaged() const { return m_damaged; }

private:
    // Reads a line; false at the end or on a read error (m_readError).
    bool Line(std::string& line, bool& ended, std::size_t max) {
        const int r = m_reader.ReadLine(line, max, &ended);
        if (r == -1) m_readError = true;
        if (r <= 0) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    bool NextLine() {
        m_bytes.clear();
        m_used = 0;
        std::string line;
        bool ended = false;
        if (!m_begun) {
            // Whitespace, then the BEGIN line.
            std::size_t space = 0;
            for (;;) {
                unsigned char c = 0;
                const long r = m_reader.ReadFull(&c, 1);
                if (r < 0) m_readError = true;
                if (r <= 0) return false;
                if (!IsSpace(c)) {
                    if (c != '-') return false;
                    line = "-";
                    break;
                }
                if (++space > kMaxLeadingSpace) return false;
            }
            std::string rest;
            if (!Line(rest, ended, sizeof kArmorBegin + 1) || !ended) return false;
            if (line + rest != kArmorBegin) return false;
            m_begun = true;
        }
        if (!Line(line, ended, kColumns + 1) || !ended) {
            // (a last line without LF can only be END)
            if (!m_readError && line == kArmorEnd && m_lines > 0 && !m_readError) return Finish();
            return false;
        }
        if (line == kArmorEnd) {
            if (m_lines == 0) return false;
            return Finish();
        }
        if (m_short || line.empty() || line.size() > kColumns) return false;
        if (line.size() < kColumns) m_short = true;  // only END may follow
        if (!DecodePaddedBase64(line.data(), line.size(), m_bytes)) return false;
        if (line.back() == '=') m_short = true;
        ++m_lines;
        return true;
    }

    // After the END line: whitespace only, a little of it, then the end.
    bool Finish() {
        unsigned char tail[kMaxLeadingSpace + 1];
        const long r = m_reader.ReadFull(tail, sizeof tail);
        if (r < 0) {
            m_readError = true;
            return false;
        }
        if (static_cast<std::size_t>(r) > kMaxLeadingSpace) return false;
        for (long i = 0; i < r; ++i)
            if (!IsSpace(tail[i])) return false;
        m_done = true;
        return true;
    }

    Reader m_reader;
    std::vector<unsigned char> m_bytes;
    std::size_t m_used = 0;
    std::size_t m_lines = 0;
    bool m_begun = false, m_short = false, m_done = false;
    bool m_damaged = false, m_readError = false;
};

// The text form written: PEM lines of 64 columns around the binary file.
class ArmorSink : public Sink {
public:
    explicit ArmorSink(Sink& sink) : m_sink(sink) {}
    bool Write(const unsigned char* data, std::size_t n) override {
        if (!m_begun) {
            const std::string begin = std::string(kArmorBegin) + "\n";
            if (!Put(begin)) return false;
            m_begun = true;
        }
        std::string text;
        while (n > 0) {
            const std::size_t take = std::min(n, kLineBytes - m_held.size());
            m_held.insert(m_held.end(), data, data + take);
            data += take;
            n -= take;
            if (m_held.size() == kLineBytes) {
                text += EncodeBase64(m_held.data(), m_held.size(), true);
                text += '\n';
                m_held.clear();
            }
        }
        return Put(text);
    }
    bool Finish() {
        std::string text;
        if (!m_held.empty()) text = EncodeBase64(m_held.data(), m_held.size(), true) + "\n";
        return Put(text + kArmorEnd + "\n");
    }

private:
    static constexpr std::size_t kLineBytes = kColumns / 4 * 3;
    bool Put(const std::string& text) {
        return text.empty() ||
               m_sink.Write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    Sink& m_sink;
    std::vector<unsigned char> m_held;
    bool m_begun = false;
};

struct Stanza {
    std::vector<std::string> args;  // args[0] is the type
    std::vector<unsigned char> body;
};

struct Header {
    std::vector<Stanza> stanzas;
    unsigned char mac[kMacBytes] = {};
    std::string macInput;  // the header from its first byte through "---"
};

bool IsArgument(const std::string& arg) {
    if (arg.empty()) return false;
    for (const unsigned char c : arg)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// Reads the header up to and with the MAC line.
Error ReadHeader(Reader& reader, Header& header, int& osError) {
    std::string line;
    std::size_t total = 0;
    // The next line of the header: false with error set when there is none.
    Error error = Error::None;
    auto next = [&](std::string& out) {
        bool ended = false;
        const int r = reader.ReadLine(out, kMaxHeaderBytes, &ended);
        if (r == -1) {
            error = Error::Read;
            osError = reader.osError();
            return false;
        }
        if (r <= 0 || !ended) {  // the end of the file, or no LF: the header is cut
            error = Error::Header;
            return false;
        }
        total += out.size() + 1;
        if (total > kMaxHeaderBytes || out.find('\r') != std::string::npos) {
            error = Error::Header;
            return false;
        }
        header.macInput += out;
        header.macInput += '\n';
        return true;
    };

    if (!next(line)) return error;
    if (line != kVersionLine)
        return line.compare(0, sizeof kVersionPrefix - 1, kVersionPrefix) == 0
                   ? Error::UnsupportedVersion
                   : Error::Header;
    if (!next(line)) return error;
    for (;;) {
        if (line.compare(0, 4, "--- ") == 0) {
            if (header.stanzas.empty()) return Error::Header;
            std::vector<unsigned char> mac;
            if (!DecodeBase64(line.data() + 4, line.size() - 4, mac) || mac.size() != kMacBytes)
                return Error::Header;
            std::memcpy(header.mac, mac.data(), kMacBytes);
            // The MAC covers the header through "---", not the space and the MAC after it.
            header.macInput.resize(header.macInput.size() - line.size() - 1 + 3);
            return Error::None;
        }
        if (line.compare(0, 3, "-> ") != 0) return Error::Header;
        Stanza stanza;
        std::size_t at = 3;
        for (;;) {
            const std::size_t space = line.find(' ', at);
            stanza.args.push_back(line.substr(at, space == std::string::npos ? space : space - at));
            if (!IsArgument(stanza.args.back())) return Error::Header;
            if (space == std::string::npos) break;
            at = space + 1;
        }
        for (;;) {  // the body: full lines, then one shorter line (maybe empty)
            if (!next(line)) return error;
            if (line.size() > kColumns || !DecodeBase64(line.data(), line.size(), stanza.body))
                return Error::Header;
            if (line.size() < kColumns) break;
        }
        header.stanzas.push_back(std::move(stanza));
        if (!next(line)) return error;
    }
}

bool ParseWorkFactor(const std::string& text, int& logN) {
    if (text.empty() || text[0] < '1' || text[0] > '9') return false;
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = std::min<long>(value * 10 + (c - '0'), 1000);  // (all above the maximum anyway)
    }
    logN = static_cast<int>(value);
    return true;
}

void ScryptSalt(const unsigned char* salt, unsigned char out[sizeof kScryptLabel - 1 + kSaltBytes]) {
    std::memcpy(out, kScryptLabel, sizeof kScryptLabel - 1);
    std::memcpy(out + sizeof kScryptLabel - 1, salt, kSaltBytes);
}

void RunDerivation(const Options& options, int logN, const std::function<void()>& derive) {
    if (options.runDerivation)
        options.runDerivation(ScryptMemory(logN), derive);
    else
        derive();
}

bool Stopped(const Options& options) {
    return PendingInterrupt() != 0 || (options.stop && options.stop());
}

void ChunkNonce(std::uint64_t index, bool last, unsigned char nonce[kNonceBytes]) {
    std::memset(nonce, 0, kNonceBytes);
    for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<unsigned char>(index >> (8 * i));
    nonce[11] = last ? 1 : 0;
}

// Reads up to n bytes after the byte carried over from the last round; then, when the buffer is
// full, one byte more to learn whether the file goes on (kept for the next round).
struct Filler {
    Reader& reader;
    bool carried = false;
    unsigned char carry = 0;

    // The bytes in buffer, or -1; *more tells whether any follow them.
    long Fill(unsigned char* buffer, std::size_t n, bool* more) {
        std::size_t got = 0;
        if (carried) {
            buffer[got++] = carry;
            carried = false;
        }
        const long r = reader.ReadFull(buffer + got, n - got);
        if (r < 0) return -1;
        got += static_cast<std::size_t>(r);
        *more = false;
        if (got == n) {
            const long s = reader.ReadFull(&carry, 1);
            if (s < 0) return -1;
            carried = *more = s == 1;
        }
        return static_cast<long>(got);
    }
};

// One round of chunks, sealed or opened on the pool.
struct Round {
    const Key* key = nullptr;
    bool seal = false;
    std::uint64_t first = 0;  // the index of the round's first chunk
    unsigned pieces = 0;
    bool endsFile = false;    // the round's last chunk is the file's last
    const unsigned char* in = nullptr;
    std::size_t inLength = 0;  // the last piece may be shorter than a full one
    unsigned char* out = nullptr;
    std::vector<unsigned char> good;  // per piece

    std::size_t InStride() const { return seal ? kChunkBytes : kSealedChunkBytes; }
    std::size_t OutStride() const { return seal ? kSealedChunkBytes : kChunkBytes; }
    std::size_t InLength(unsigned i) const {
        return i + 1 < pieces ? InStride() : inLength - InStride() * i;
    }
    bool Last(unsigned i) const { return endsFile && i + 1 == pieces; }

    // The chunks of group g (of `groups` that share the round's chunks out evenly).
    static void RunGroup(void* context, unsigned g) noexcept {
        Round& r = *static_cast<Round*>(context);
        const unsigned each = (r.pieces + r.groups - 1) / r.groups;
        for (unsigned i = g * each; i < r.pieces && i < (g + 1) * each; ++i) Run(context, i);
    }

    static void Run(void* context, unsigned i) noexcept {
        Round& r = *static_cast<Round*>(context);
        unsigned char nonce[kNonceBytes];
        ChunkNonce(r.first + i, r.Last(i), nonce);
        const unsigned char* in = r.in + r.InStride() * i;
        unsigned char* out = r.out + r.OutStride() * i;
        r.good[i] = (r.seal ? Seal(*r.key, nonce, in, r.InLength(i), out)
                            : Open(*r.key, nonce, in, r.InLength(i), out))
                        ? 1
                        : 0;
    }

    // Hands the chunks to the other threads (when there are any) and returns; Wait finishes
    // them. Between the two the calling thread reads the next round.
    void Start(const Options& options) {
        good.assign(pieces, 0);
        started = options.start && options.wait;
        groups = std::max(1u, std::min(options.ways, pieces));
        if (started) ticket = options.start(groups, &Round::RunGroup, this);
    }
    void Wait(const Options& options) {
        if (started)
            options.wait(ticket);
        else
            for (unsigned i = 0; i < pieces; ++i) Run(this, i);
        started = false;
    }

    bool started = false;
    unsigned groups = 1;
    std::uint64_t ticket = 0;
};

// Two rounds in turn, each with its buffers: one is worked on while the other is read.
struct Rounds {
    Rounds(const Key& key, bool seal, unsigned perRound) {
        const std::size_t plain = perRound * kChunkBytes, sealed = perRound * kSealedChunkBytes;
        for (int i = 0; i < 2; ++i) {
            in[i].resize(seal ? plain : sealed);
            out[i].resize(seal ? sealed : plain);
            round[i].key = &key;
            round[i].seal = seal;
            round[i].in = in[i].data();
            round[i].out = out[i].data();
        }
    }
    ~Rounds() {
        for (int i = 0; i < 2; ++i) {  // plaintext, whichever side holds it
            SecureScrub(in[i].data(), in[i].size());
            SecureScrub(out[i].data(), out[i].size());
        }
    }
    // Reads round i's input; false on a read error.
    bool Fill(int i, Filler& filler) {
        Round& r = round[i];
        bool more = false;
        const long got = filler.Fill(in[i].data(), in[i].size(), &more);
        if (got < 0) return false;
        const std::size_t stride = r.InStride();
        r.inLength = static_cast<std::size_t>(got);
        r.pieces = got == 0 ? 1 : static_cast<unsigned>((r.inLength + stride - 1) / stride);
        r.endsFile = !more;
        r.first = next;
        next += r.pieces;
        return true;
    }

    std::vector<unsigned char> in[2], out[2];
    Round round[2];
    std::uint64_t next = 0;  // the index of the next round's first chunk
};

unsigned ChunksPerRound(const Options& options) {
    return std::max(1u, std::min(options.chunksPerRound, 4096u));
}

Outcome Failed(Error error, int osError = 0) { return Outcome{error, osError}; }

// Seals everything from `in` to `out` in rounds, each read while the last is sealed.
Outcome SealPayload(Source& in, Sink& out, const Key& payloadKey, const Options& options) {
    Reader reader(in);
    Filler filler{reader};
    Rounds rounds(payloadKey, true, ChunksPerRound(options));
    if (!rounds.Fill(0, filler)) return Failed(Error::Read, reader.osError());
    for (int cur = 0;; cur = 1 - cur) {
        Round& round = rounds.round[cur];
        round.Start(options);
        const bool readNext = !round.endsFile;
        const bool readOk = !readNext || rounds.Fill(1 - cur, filler);
        round.Wait(options);
        if (!readOk) return Failed(Error::Read, reader.osError());
        for (unsigned i = 0; i < round.pieces; ++i)
            if (!round.good[i]) return Failed(Error::Crypto);
        const std::size_t length = round.inLength + kTagBytes * round.pieces;
        if (!out.Write(round.out, length)) return Failed(Error::Write, errno);
        if (options.bytesDone) options.bytesDone->fetch_add(round.inLength);
        if (!readNext) break;
        if (Stopped(options)) return Failed(Error::Interrupted);
    }
    return {};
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

// The header's text through "---" (the MAC covers it), for the wrapped file key.
std::string HeaderText(const unsigned char* salt, int workFactor, const unsigned char* body) {
    return std::string(kVersionLine) + "\n-> scrypt " + EncodeBase64(salt, kSaltBytes) + " " +
           std::to_string(workFactor) + "\n" + EncodeBase64(body, kFileKeyBytes + kTagBytes) +
           "\n---";
}

Outcome EncryptBinary(const unsigned char* passphrase, std::size_t passphraseLength, Source& in,
                      Sink& out, const Options& options) {
    if (options.workFactor < 1 || options.workFactor > 62) return Failed(Error::WorkFactor);
    if (ScryptMemory(options.workFactor) > options.availableMemory) return Failed(Error::Memory);
    Key fileKey, wrapKey, macKey, payloadKey;
    unsigned char salt[kSaltBytes], nonce[kPayloadNonceBytes];
    if (!RandomBytes(fileKey.data(), kFileKeyBytes) || !RandomBytes(salt, sizeof salt) ||
        !RandomBytes(nonce, sizeof nonce))
        return Failed(Error::Crypto);
    if (!Hkdf(fileKey, kFileKeyBytes, nullptr, 0, "header", macKey) ||
        !Hkdf(fileKey, kFileKeyBytes, nonce, sizeof nonce, "payload", payloadKey))
        return Failed(Error::Crypto);

    unsigned char scryptSalt[sizeof kScryptLabel - 1 + kSaltBytes];
    ScryptSalt(salt, scryptSalt);
    bool derived = false;
    const auto derive = [&] {
        RunDerivation(options, options.workFactor, [&] {
            derived = Scrypt(passphrase, passphraseLength, scryptSalt, sizeof scryptSalt,
                             options.workFactor, wrapKey);
        });
    };
    // The header, once the wrap key is there: its text, the MAC, the nonce.
    std::string header;
    const auto makeHeader = [&]() -> Error {
        if (!derived) return Error::Memory;
        unsigned char zero[kNonceBytes] = {};
        unsigned char body[kFileKeyBytes + kTagBytes];
        if (!Seal(wrapKey, zero, fileKey.data(), kFileKeyBytes, body)) return Error::Crypto;
        header = HeaderText(salt, options.workFactor, body);
        unsigned char mac[kMacBytes];
        if (!HmacSha256(macKey, reinterpret_cast<const unsigned char*>(header.data()),
                        header.size(), mac))
            return Error::Crypto;
        header += " " + EncodeBase64(mac, sizeof mac) + "\n";
        header.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
        return Error::None;
    };

    if (options.writeAt) {
        // The payload needs only the file key: it is sealed and written (after the header's
        // room, whose length the work factor fixes) while the wrap key is derived here.
        unsigned char zeroBody[kFileKeyBytes + kTagBytes] = {};
        const std::size_t room = HeaderText(salt, options.workFactor, zeroBody).size() + 1 +
                                 EncodeBase64(zeroBody, kMacBytes).size() + 1 + sizeof nonce;
        OffsetSink payloadSink(options, room);
        Outcome payload;
        std::thread sealer;
        bool apart = true;
        try {
            sealer = std::thread([&] { payload = SealPayload(in, payloadSink, payloadKey, options); });
        } catch (const std::system_error&) {
            apart = false;
        }
        derive();
        if (apart)
            sealer.join();
        else
            payload = SealPayload(in, payloadSink, payloadKey, options);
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
    return SealPayload(in, out, payloadKey, options);
}

Outcome DecryptBinary(const unsigned char* passphrase, std::size_t passphraseLength,
                      Reader& reader, Sink& out, const Options& options) {
    Header header;
    int osError = 0;
    const Error headerError = ReadHeader(reader, header, osError);
    if (headerError != Error::None) return Failed(headerError, osError);

    const Stanza* scrypt = nullptr;
    for (const Stanza& stanza : header.stanzas)
        if (stanza.args[0] == "scrypt") scrypt = &stanza;
    if (scrypt == nullptr) return Failed(Error::ForKeys);
    if (header.stanzas.size() != 1 || scrypt->args.size() != 3) return Failed(Error::Header);
    std::vector<unsigned char> salt;
    int logN = 0;
    if (!DecodeBase64(scrypt->args[1].data(), scrypt->args[1].size(), salt) ||
        salt.size() != kSaltBytes || !ParseWorkFactor(scrypt->args[2], logN))
        return Failed(Error::Header);
    if (logN > options.maxWorkFactor) return Failed(Error::WorkFactor);
    if (scrypt->body.size() != kFileKeyBytes + kTagBytes) return Failed(Error::Header);
    if (ScryptMemory(logN) > options.availableMemory) return Failed(Error::Memory);

    Key wrapKey, fileKey, macKey, payloadKey;
    unsigned char scryptSalt[sizeof kScryptLabel - 1 + kSaltBytes];
    ScryptSalt(salt.data(), scryptSalt);
    bool derived = false;
    RunDerivation(options, logN, [&] {
        derived = Scrypt(passphrase, passphraseLength, scryptSalt, sizeof scryptSalt, logN, wrapKey);
    });
    if (!derived) return Failed(Error::Memory);
    unsigned char zero[kNonceBytes] = {};
    if (!Open(wrapKey, zero, scrypt->body.data(), scrypt->body.size(), fileKey.data()))
        return Failed(Error::Passphrase);

    unsigned char mac[kMacBytes];
    if (!Hkdf(fileKey, kFileKeyBytes, nullptr, 0, "header", macKey) ||
        !HmacSha256(macKey, reinterpret_cast<const unsigned char*>(header.macInput.data()),
                    header.macInput.size(), mac))
        return Failed(Error::Crypto);
    if (!SameBytes(mac, header.mac, kMacBytes)) return Failed(Error::HeaderMac);

    unsigned char nonce[kPayloadNonceBytes];
    const long n = reader.ReadFull(nonce, sizeof nonce);
    if (n < 0) return Failed(Error::Read, reader.osError());
    if (static_cast<std::size_t>(n) < sizeof nonce) return Failed(Error::Truncated);
    if (!Hkdf(fileKey, kFileKeyBytes, nonce, sizeof nonce, "payload", payloadKey))
        return Failed(Error::Crypto);

    Filler filler{reader};
    Rounds rounds(payloadKey, false, ChunksPerRound(options));
    if (!rounds.Fill(0, filler)) return Failed(Error::Read, reader.osError());
    if (rounds.round[0].inLength == 0) return Failed(Error::Truncated);  // no chunk at all
    for (int cur = 0;; cur = 1 - cur) {
        Round& round = rounds.round[cur];
        round.Start(options);
        const bool readNext = !round.endsFile;
        const bool readOk = !readNext || rounds.Fill(1 - cur, filler);
        round.Wait(options);

        // The first chunk that did not verify, and why.
        Error error = Error::None;
        for (unsigned i = 0; i < round.pieces; ++i) {
            const std::size_t length = round.InLength(i);
            if (round.good[i] && round.Last(i) && length == kTagBytes && round.first + i > 0) {
                error = Error::Payload;  // an empty last chunk after others
                break;
            }
            if (round.good[i]) continue;
            // A chunk that opens with the other flag tells why.
            unsigned char nonceOther[kNonceBytes];
            ChunkNonce(round.first + i, !round.Last(i), nonceOther);
            const bool other = length >= kTagBytes &&
                               Open(payloadKey, nonceOther, round.in + kSealedChunkBytes * i,
                                    length, round.out + kChunkBytes * i);
            error = !other ? Error::Payload
                           : round.Last(i) ? Error::Truncated : Error::TrailingData;
            break;
        }
        // A round goes out whole or not at all (what it verified stays unseen after a failure).
        if (error != Error::None) return Failed(error);
        if (!readOk) return Failed(Error::Read, reader.osError());
        if (!out.Write(round.out, round.inLength - kTagBytes * round.pieces))
            return Failed(Error::Write, errno);
        if (options.bytesDone) options.bytesDone->fetch_add(round.inLength);
        if (!readNext) break;
        if (Stopped(options)) return Failed(Error::Interrupted);
    }
    return {};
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

Kind Recognise(const unsigned char* data, std::size_t n, bool atEnd) {
    auto starts = [&](std::size_t at, const char* text) {
        const std::size_t length = std::strlen(text);
        const std::size_t have = n > at ? std::min(n - at, length) : 0;
        if (std::memcmp(data + at, text, have) != 0) return Kind::Other;
        return have == length ? Kind::Age : atEnd ? Kind::Other : Kind::NeedMore;
    };
    const Kind prefix = starts(0, kVersionPrefix);
    if (prefix == Kind::NeedMore) return Kind::NeedMore;
    if (prefix == Kind::Age) {
        // The version line, ended by LF (or by a CR, which the header then refuses as damage).
        const Kind exact = starts(0, kVersionLine);
        const std::size_t end = sizeof kVersionLine - 1;
        if (exact == Kind::Age && n > end)
            return data[end] == '\n' || data[end] == '\r' ? Kind::Age : Kind::OtherVersion;
        if (exact == Kind::Age) return atEnd ? Kind::Age : Kind::NeedMore;  // (cut: damaged)
        if (exact == Kind::NeedMore) return Kind::NeedMore;
        return Kind::OtherVersion;
    }
    std::size_t space = 0;
    while (space < n && space <= kMaxLeadingSpace && IsSpace(data[space])) ++space;
    if (space > kMaxLeadingSpace) return Kind::Other;
    if (space == n) return atEnd ? Kind::Other : Kind::NeedMore;
    const Kind armor = starts(space, kArmorBegin);
    if (armor == Kind::Age) return Kind::Armored;
    return armor;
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
        const Outcome outcome = DecryptBinary(passphrase, passphraseLength, reader, out, options);
        if (armor.damaged()) return Failed(Error::Armor);
        return outcome;
    }
    Reader reader(whole);
    if (kind == Kind::OtherVersion) return Failed(Error::UnsupportedVersion);
    return DecryptBinary(passphrase, passphraseLength, reader, out, options);
}

long DescriptorSource::Read(unsigned char* buffer, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(m_fd, buffer, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
        if (PendingInterrupt() != 0 || (m_stop && m_stop())) {
            errno = ECANCELED;
            return -1;
        }
    }
}

bool DescriptorSink::Write(const unsigned char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(m_fd, data, n);
        if (w < 0) {
            if (errno != EINTR) return false;
            if (PendingInterrupt() != 0 || (m_stop && m_stop())) {
                errno = ECANCELED;
                return false;
            }
            continue;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
        m_written += static_cast<std::uint64_t>(w);
    }
    return true;
}

std::uint64_t AvailableMemory() {
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (file == nullptr) return UINT64_MAX;
    char line[256];
    std::uint64_t available = UINT64_MAX;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            available = static_cast<std::uint64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(file);
    return available;
}

}  // namespace qv::age
