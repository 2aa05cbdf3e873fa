// SPDX-License-Identifier: MIT
#include "container/age/AgeFormat.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "container/age/AgeBase64.h"
#include "container/age/AgeCrypto.h"
#include "container/age/AgeSecret.h"
#include "platform/base/Interruption.h"
#include "platform/base/QuietThread.h"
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

    // Fills up to n bytes; returns how many (fewer only at the end), or -1 on a read error,
    // *given (when asked) then telling how many came before it.
    long ReadFull(unsigned char* out, std::size_t n, std::size_t* given = nullptr) {
        std::size_t got = 0;
        const auto failed = [&] {
            if (given) *given = got;
            return -1L;
        };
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
                if (r < 0) return failed();
                if (r == 0) break;
                got += static_cast<std::size_t>(r);
                continue;
            }
            const int filled = Fill();
            if (filled < 0) return failed();
            if (filled == 0) break;
        }
        if (given) *given = got;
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
    // How many bytes of the source were given out so far.
    std::uint64_t consumed() const { return m_fromSource - (m_end - m_begin); }

private:
    long ReadSome(unsigned char* out, std::size_t n) {
        for (;;) {
            const long r = m_source.Read(out, n);
            if (r > 0) m_fromSource += static_cast<std::uint64_t>(r);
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
    std::uint64_t m_fromSource = 0;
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

// One derivation's inputs and result, held by whoever holds it last: a runner may stop waiting
// for it (a signal), and it then ends on its own, its result unused and scrubbed.
struct Derivation {
    Derivation(const unsigned char* pass, std::size_t length, const unsigned char* scryptSalt, int n)
        : passphrase(pass, length), logN(n) {
        std::memcpy(salt, scryptSalt, sizeof salt);
    }
    SecretBytes passphrase;
    unsigned char salt[sizeof kScryptLabel - 1 + kSaltBytes];
    int logN;
    Key key;
    std::atomic<bool> ok{false};
    std::atomic<bool> abandoned{false};
};

// Derives the wrap key into out: None, Memory (libcrypto failed), or Interrupted (the runner
// stopped waiting for it).
Error RunDerivation(const Options& options, const unsigned char* passphrase, std::size_t length,
                    const unsigned char* scryptSalt, int logN, Key& out) {
    const auto job = std::make_shared<Derivation>(passphrase, length, scryptSalt, logN);
    const std::function<void()> derive = [job] {
        if (job->abandoned.load()) return;  // (a runner that let it wait for memory)
        job->ok.store(Scrypt(job->passphrase.data(), job->passphrase.size(), job->salt, sizeof job->salt,
                             job->logN, job->key));
    };
    if (!options.runDerivation) {
        derive();
    } else if (!options.runDerivation(ScryptMemory(logN), derive)) {
        job->abandoned.store(true);
        return Error::Interrupted;
    }
    if (!job->ok.load()) return Error::Memory;
    std::memcpy(out.data(), job->key.data(), kKeyBytes);
    return Error::None;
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

    // The bytes in buffer: all of them, or those before a read that failed (*failed true).
    // *more tells whether any follow them (unknown after a failure).
    std::size_t Fill(unsigned char* buffer, std::size_t n, bool* more, bool* failed) {
        std::size_t got = 0;
        *more = *failed = false;
        if (carried) {
            buffer[got++] = carry;
            carried = false;
        }
        std::size_t given = 0;
        *failed = reader.ReadFull(buffer + got, n - got, &given) < 0;
        got += given;
        if (!*failed && got == n) {
            const long s = reader.ReadFull(&carry, 1);
            *failed = s < 0;
            carried = *more = s == 1;
        }
        return got;
    }
};

Outcome Failed(Error error, int osError = 0) { return Outcome{error, osError}; }

// One round of chunks: read whole, then sealed or opened, then written whole.
struct Round {
    const Key* key = nullptr;
    bool seal = false;
    std::uint64_t first = 0;  // the index of the round's first chunk
    unsigned pieces = 0;
    bool endsFile = false;    // the round's last chunk is the file's last
    // In a round cut by a read that failed (Payload::Cut), which holds the whole chunks read
    // before it: the failure came right after the last, so whether that one ends the file is
    // unknown.
    bool endUnknown = false;
    unsigned char* in = nullptr;
    std::size_t inLength = 0;  // the last piece may be shorter than a full one
    unsigned char* out = nullptr;
    Error error = Error::None;  // once worked: the first chunk that did not verify, and why

    std::size_t InStride() const { return seal ? kChunkBytes : kSealedChunkBytes; }
    std::size_t OutStride() const { return seal ? kSealedChunkBytes : kChunkBytes; }
    std::size_t InLength(unsigned i) const {
        return i + 1 < pieces ? InStride() : inLength - InStride() * i;
    }
    std::size_t OutLength() const {
        return seal ? inLength + kTagBytes * pieces : inLength - kTagBytes * pieces;
    }
    bool Last(unsigned i) const { return endsFile && i + 1 == pieces; }

    // Seals or opens every chunk; opening, error tells the first that did not verify and why.
    void Work() {
        error = Error::None;
        for (unsigned i = 0; i < pieces && error == Error::None; ++i) {
            unsigned char nonce[kNonceBytes];
            ChunkNonce(first + i, Last(i), nonce);
            const unsigned char* from = in + InStride() * i;
            unsigned char* to = out + OutStride() * i;
            const std::size_t length = InLength(i);
            if (seal) {
                if (!Seal(*key, nonce, from, length, to)) error = Error::Crypto;
                continue;
            }
            if (Open(*key, nonce, from, length, to)) {
                if (Last(i) && length == kTagBytes && first + i > 0)
                    error = Error::Payload;  // an empty last chunk after others
                continue;
            }
            // A chunk that opens with the other flag tells why (or is sound, when nothing
            // could be read after it to tell whether it was the last).
            ChunkNonce(first + i, !Last(i), nonce);
            const bool other = length >= kTagBytes && Open(*key, nonce, from, length, to);
            if (other && endUnknown && i + 1 == pieces) continue;
            error = !other ? Error::Payload : Last(i) ? Error::Truncated : Error::TrailingData;
        }
    }
};

// A file's payload in rounds, from a reader to a sink. Alone (no threads), each round is read,
// worked and written in turn. With threads, three stages overlap over a ring of rounds: the
// calling thread reads each round into a free slot, the helpers seal or open the rounds read
// (any order), and one of them writes them out in order, each only once all its chunks verified;
// a thread that would wait takes a round to work on instead. What becomes of the payload is the
// first thing that went wrong in the file's order, whatever the rounds' size and the threads: a
// chunk that did not verify before a read that failed after it (in its round or a later one).
class Payload {
public:
    Payload(const Key& key, bool seal, const Options& options, Reader& reader, Sink& out)
        : m_options(options), m_filler{reader}, m_out(out), m_reader(reader) {
        const unsigned perRound = std::max(1u, std::min(options.chunksPerRound, 4096u));
        m_threads = std::min(options.threads, 8u);
        m_slots.resize(m_threads == 0 ? 1 : kSlots);
        for (Slot& slot : m_slots) {
            slot.in.resize(perRound * (seal ? kChunkBytes : kSealedChunkBytes));
            slot.out.resize(perRound * (seal ? kSealedChunkBytes : kChunkBytes));
            slot.round.key = &key;
            slot.round.seal = seal;
            slot.round.in = slot.in.data();
            slot.round.out = slot.out.data();
        }
    }
    ~Payload() {
        for (Slot& slot : m_slots) {  // plaintext, whichever side holds it
            SecureScrub(slot.in.data(), slot.in.size());
            SecureScrub(slot.out.data(), slot.out.size());
        }
    }

    Outcome Run() {
        Round& first = m_slots[0].round;
        if (!Fill(m_slots[0])) return Cut(first);
        if (!first.seal && first.inLength == 0) return Failed(Error::Truncated);  // no chunk at all
        // A file of one round, or no threads to be had: the calling thread alone.
        if (m_threads > 0 && !first.endsFile && StartHelpers()) return Overlapped();
        for (;;) {
            first.Work();
            if (first.error != Error::None) return Failed(first.error);
            if (!Write(first)) return m_writeFailure;
            if (first.endsFile) return {};
            if (Stopped(m_options)) return Failed(Error::Interrupted);
            if (!Fill(m_slots[0])) return Cut(first);
        }
    }

private:
    static constexpr unsigned kSlots = 6;
    enum class State { Free, Read, Working, Worked };
    struct Slot {
        std::vector<unsigned char> in, out;
        Round round;
        State state = State::Free;
    };

    // Reads the next round into slot; false on a read error, the round then cut (see Cut).
    bool Fill(Slot& slot) {
        Round& r = slot.round;
        bool more = false, failed = false;
        const std::size_t got = m_filler.Fill(slot.in.data(), slot.in.size(), &more, &failed);
        const std::size_t stride = r.InStride();
        r.first = m_nextChunk;
        if (failed) {
            r.pieces = static_cast<unsigned>(got / stride);
            r.inLength = r.pieces * stride;
            r.endsFile = false;
            r.endUnknown = got % stride == 0;
            return false;
        }
        r.inLength = got;
        r.pieces = got == 0 ? 1 : static_cast<unsigned>((r.inLength + stride - 1) / stride);
        r.endsFile = !more;
        r.endUnknown = false;
        m_nextChunk += r.pieces;
        return true;
    }

    // A round cut by a failed read: what went wrong first in the file's order, a chunk read
    // whole before the failure that did not verify, or else the read.
    Outcome Cut(Round& round) {
        const Outcome read = Failed(Error::Read, m_reader.osError());
        if (round.seal || round.pieces == 0) return read;
        round.Work();
        return round.error != Error::None ? Failed(round.error) : read;
    }

    bool Write(const Round& round) {
        if (!m_out.Write(round.out, round.OutLength())) {
            m_writeFailure = Failed(Error::Write, errno);
            return false;
        }
        if (m_options.bytesDone) m_options.bytesDone->fetch_add(round.inLength);
        return true;
    }

    Slot& SlotOf(std::uint64_t round) { return m_slots[round % m_slots.size()]; }

    // With the lock held: works on the next round read, if any is waiting (true), the lock
    // let go meanwhile.
    bool WorkOnOne(std::unique_lock<std::mutex>& lock) {
        if (m_claimed == m_read || m_stop) return false;
        Slot& slot = SlotOf(m_claimed++);
        slot.state = State::Working;
        lock.unlock();
        slot.round.Work();
        lock.lock();
        slot.state = State::Worked;
        m_changed.notify_all();
        return true;
    }

    // The helpers: the writer, and the others that only work on rounds.
    bool StartHelpers() {
        // Round 0 was read by now.
        m_slots[0].state = State::Read;
        m_read = 1;
        m_helpers.reserve(m_threads);  // (only a start can fail below)
        try {
            m_helpers.push_back(StartQuietThread([this] { Writer(); }));
            for (unsigned i = 1; i < m_threads; ++i) m_helpers.push_back(StartQuietThread([this] { Worker(); }));
        } catch (const std::system_error&) {
            if (m_helpers.empty()) {  // none at all: round 0 goes the plain way
                m_slots[0].state = State::Free;
                m_read = 0;
                return false;
            }
        }
        return true;
    }

    void Worker() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (WorkOnOne(lock)) continue;
            if (m_stop || m_readEnded) return;
            m_changed.wait(lock);
        }
    }

    void Writer() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (std::uint64_t next = 0;; ++next) {
            Slot& slot = SlotOf(next);
            for (;;) {
                if (m_stop || (m_readEnded && next == m_read)) {
                    m_writerDone = true;
                    m_changed.notify_all();
                    return;
                }
                if (next < m_read && slot.state == State::Worked) break;
                if (!WorkOnOne(lock)) m_changed.wait(lock);
            }
            lock.unlock();
            const Round& round = slot.round;
            bool written = false;
            if (round.error != Error::None)
                m_writeFailure = Failed(round.error);
            else
                written = Write(round);
            lock.lock();
            if (!written || round.endsFile) {
                m_stop = !written;
                m_writerDone = true;
                m_changed.notify_all();
                return;
            }
            slot.state = State::Free;
            m_changed.notify_all();
        }
    }

    Outcome Overlapped() {
        Outcome readFailure;
        Round* cut = nullptr;  // a round cut by a failed read (its slot free of the helpers)
        bool ended = false;
        for (std::uint64_t next = 1; !ended; ++next) {
            Slot& slot = SlotOf(next);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                while (!m_stop && slot.state != State::Free)
                    if (!WorkOnOne(lock)) m_changed.wait(lock);
                if (m_stop) break;
            }
            if (Stopped(m_options)) {
                readFailure = Failed(Error::Interrupted);
                break;
            }
            if (!Fill(slot)) {
                cut = &slot.round;
                break;
            }
            ended = slot.round.endsFile;
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.state = State::Read;
            ++m_read;
            m_changed.notify_all();
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_readEnded = true;
            m_changed.notify_all();
            while (!m_writerDone)
                if (!WorkOnOne(lock)) m_changed.wait(lock);
            m_stop = true;  // (for the workers)
            m_changed.notify_all();
        }
        for (std::thread& helper : m_helpers) helper.join();
        if (!m_writeFailure.ok()) return m_writeFailure;
        if (cut != nullptr) return Cut(*cut);
        return readFailure;
    }

    const Options& m_options;
    Filler m_filler;
    Sink& m_out;
    Reader& m_reader;
    unsigned m_threads = 0;
    std::vector<Slot> m_slots;
    std::uint64_t m_nextChunk = 0;  // the index of the next round's first chunk
    Outcome m_writeFailure;         // the writer's: a round that did not verify, or a write

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_read = 0;     // rounds read so far
    std::uint64_t m_claimed = 0;  // rounds taken to be worked on so far (in order)
    bool m_readEnded = false;     // no round will be read any more
    bool m_stop = false;          // the writer stopped at a failure: read and work no more
    bool m_writerDone = false;
    std::vector<std::thread> m_helpers;
};

// Seals everything from `in` to `out`.
Outcome SealPayload(Source& in, Sink& out, const Key& payloadKey, const Options& options) {
    Reader reader(in);
    return Payload(payloadKey, true, options, reader, out).Run();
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
    Error derived = Error::Memory;
    const auto derive = [&] {
        derived = RunDerivation(options, passphrase, passphraseLength, scryptSalt, options.workFactor, wrapKey);
    };
    // The header, once the wrap key is there: its text, the MAC, the nonce.
    std::string header;
    const auto makeHeader = [&]() -> Error {
        if (derived != Error::None) return derived;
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
            sealer = std::thread([&] {
                try {
                    payload = SealPayload(in, payloadSink, payloadKey, options);
                } catch (const std::bad_alloc&) {  // as on the calling thread: this file fails
                    payload = Failed(Error::Read, ENOMEM);
                }
            });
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

// inputBytes: the whole binary file's length when known (a file), else UINT64_MAX.
Outcome DecryptBinary(const unsigned char* passphrase, std::size_t passphraseLength,
                      Reader& reader, Sink& out, const Options& options, std::uint64_t inputBytes) {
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
    if (logN > options.maxWorkFactor) return Outcome{Error::WorkFactor, 0, logN};
    if (scrypt->body.size() != kFileKeyBytes + kTagBytes) return Failed(Error::Header);
    if (ScryptMemory(logN) > options.availableMemory) return Outcome{Error::Memory, 0, logN};

    Key wrapKey, fileKey, macKey, payloadKey;
    unsigned char scryptSalt[sizeof kScryptLabel - 1 + kSaltBytes];
    ScryptSalt(salt.data(), scryptSalt);
    // A large file's output gets its room while the key is derived (on a file system that
    // allocates as it writes, the writes then only copy): a hint, whatever becomes of it.
    std::thread reserving;
    const std::uint64_t plainBytes = PlainLength(inputBytes, reader.consumed() + kPayloadNonceBytes);
    if (options.reserve && options.threads > 0 && plainBytes >= kReserveFrom) {
        try {
            reserving = StartQuietThread([&options, plainBytes] { options.reserve(plainBytes); });
        } catch (const std::system_error&) {
        }
    }
    const Error derived = RunDerivation(options, passphrase, passphraseLength, scryptSalt, logN, wrapKey);
    if (reserving.joinable()) reserving.join();
    if (derived != Error::None) return Failed(derived);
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

    return Payload(payloadKey, false, options, reader, out).Run();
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
