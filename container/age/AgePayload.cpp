// SPDX-License-Identifier: MIT
#include "container/age/AgePayload.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "container/age/AgeCrypto.h"
#include "container/age/AgeReader.h"
#include "platform/base/Interruption.h"
#include "platform/base/QuietThread.h"
#include "platform/base/Scrub.h"

namespace qv::age {
namespace {

void ChunkNonce(std::uint64_t index, bool last, unsigned char nonce[kNonceBytes]) {
    std::memset(nonce, 0, kNonceBytes);
    for (int i = 0; i < 8; ++i) nonce[10 - i] = static_cast<unsigned char>(index >> (8 * i));
    nonce[11] = last ? 1 : 0;
}

}  // namespace

bool PayloadKey(const SecretBytes& fileKey, const unsigned char* nonce, SecretBytes& key) {
    return Hkdf(fileKey, kFileKeyBytes, nonce, kPayloadNonceBytes, "payload", key);
}

bool SealChunk(const SecretBytes& key, std::uint64_t index, bool last, const unsigned char* in, std::size_t n,
               unsigned char* out) {
    unsigned char nonce[kNonceBytes];
    ChunkNonce(index, last, nonce);
    return Seal(key, nonce, in, n, out);
}

Error OpenChunk(const SecretBytes& key, std::uint64_t index, bool last, const unsigned char* in, std::size_t n,
                unsigned char* out) {
    unsigned char nonce[kNonceBytes];
    ChunkNonce(index, last, nonce);
    if (Open(key, nonce, in, n, out))
        return last && n == kTagBytes && index > 0 ? Error::Payload : Error::None;  // (an empty last after others)
    // A chunk that opens with the other flag tells why.
    ChunkNonce(index, !last, nonce);
    if (n < kTagBytes || !Open(key, nonce, in, n, out)) return Error::Payload;
    return last ? Error::Truncated : Error::TrailingData;
}

// ---- The whole run's payload ----------------------------------------------------------------

namespace {

bool Stopped(const Options& options) {
    return PendingInterrupt() != 0 || (options.stop && options.stop());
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
    const SecretBytes* key = nullptr;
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
            const unsigned char* from = in + InStride() * i;
            unsigned char* to = out + OutStride() * i;
            const std::size_t length = InLength(i);
            if (seal) {
                if (!SealChunk(*key, first + i, Last(i), from, length, to)) error = Error::Crypto;
                continue;
            }
            error = OpenChunk(*key, first + i, Last(i), from, length, to);
            // (sound, when nothing could be read after it to tell whether it was the last)
            if (error == Error::TrailingData && endUnknown && i + 1 == pieces) error = Error::None;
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
    Payload(const SecretBytes& key, bool seal, const Options& options, Reader& reader, Sink& out)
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

}  // namespace

Outcome RunPayload(const SecretBytes& key, bool seal, const Options& options, Reader& reader, Sink& out) {
    return Payload(key, seal, options, reader, out).Run();
}

}  // namespace qv::age
