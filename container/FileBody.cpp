// SPDX-License-Identifier: MIT
#include "container/FileBody.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "container/CipherBatch.h"
#include "container/EngineIo.h"
#include "container/WorkerPool.h"

namespace qv::engine {
namespace {

// A file enciphered by the pool is read in at least this many parts, so that the pool works on
// one while the calling thread reads and writes the others.
constexpr unsigned kMinParts = 4;

// A file alone (no work ahead has started a thread) goes to the pool only from this size on: a
// thread started and joined for it costs about as much as it gives below it (docs/performance.md,
// "Notes moved from the engine's code"). A lowered threshold (tests, fuzzing) applies to a file
// alone too.
constexpr std::uint64_t kAloneFrom = 2 * 1024 * 1024;

// The body of one file: middle pieces in parts of about 1 MiB, spread over the pool's threads
// while the calling thread reads the parts after and the pool writes the parts before, each at
// its place (awaited in order, so the first failing write is the one reported); then the last
// part. Without the pool the calling thread reads and writes in turn.
class FileBody {
public:
    FileBody(Direction way, const Codec& codec, Encoder* encoder, Decoder* decoder, CFile& source,
             CFile& output, const EngineOptions& options)
        : m_way(way), m_codec(codec), m_encoder(encoder), m_decoder(decoder), m_source(source),
          m_output(output), m_options(options) {
        m_inPiece = way == Direction::Encrypt ? codec.PlainPieceBytes() : codec.CipherPieceBytes();
        m_outPiece = way == Direction::Encrypt ? codec.CipherPieceBytes() : codec.PlainPieceBytes();
        for (Slot& slot : m_slots) slot.owner = this;
    }

    ~FileBody() {
        // After an error the pool may still work on parts that will not be written, and the
        // writer on the parts handed to it.
        for (Slot& slot : m_slots)
            if (slot.posted) m_pool->Finish(slot.ticket);
        if (m_writerPosted) m_pool->Finish(m_writerTicket);
    }

    // Reads from `from` on: `middle` middle pieces, then `lastBytes` more (the last part); writes
    // `header` first (headerBytes of it) and everything after it.
    void Run(std::uint64_t from, std::uint64_t middle, std::size_t lastBytes,
             const unsigned char* header, std::size_t headerBytes) {
        const std::uint64_t readBytes = middle * m_inPiece + lastBytes;
        const std::uint64_t threshold = ParallelThreshold(m_options);
        WorkerPool* pool = m_options.batch != nullptr ? m_options.batch->Pool() : nullptr;
        std::uint64_t partPieces = std::max<std::uint64_t>(1, kPartBytes / m_inPiece);
        // A file alone (no thread of the pool started yet: no work ahead) hands its pieces over
        // only from where one started thread pays for itself.
        const bool started = pool != nullptr && pool->Started() > 0;
        if (pool != nullptr && pool->Threads() > 0 && readBytes >= threshold &&
            (started || m_options.parallelFrom != 0 || readBytes >= std::max(threshold, kAloneFrom)) && middle > 1) {
            m_pool = pool;
            m_mostShare = std::min(pool->Threads(), kMostSharing - 1);
            m_share = m_mostShare;
            // A lowered threshold (tests, fuzzing) spreads even a few pieces over the threads.
            m_minJobBytes = threshold < kParallelFrom ? m_inPiece : kMinJobPieceBytes;
            const std::uint64_t wanted = (middle + kMinParts - 1) / kMinParts;
            partPieces = std::min(partPieces, std::max<std::uint64_t>(1, wanted));
        }
        const std::uint64_t parts = middle == 0 ? 1 : (middle + partPieces - 1) / partPieces;
        // With the pool, a part is read while the one before is enciphered and the ones before
        // are written by pool threads, each at its place; alone, the calling thread writes a part
        // after reading the next two.
        const unsigned kLag = m_pool != nullptr ? 1 : CipherBatch::kBuffers - 1;
        std::uint64_t cipherAt = 0;
        for (std::uint64_t k = 0; k < parts; ++k) {
            Slot& slot = m_slots[k % CipherBatch::kBuffers];
            // The part that held it is written (the parts are awaited in order). A wait for it
            // means that the writes are what the run waits for: the cipher of the next parts
            // goes to fewer threads, so that fewer are woken for each part (a thread sleeps
            // between parts, and every wake-up costs both sides a system call and more).
            if (k >= CipherBatch::kBuffers) {
                const std::uint64_t held = k - CipherBatch::kBuffers + 1;
                if (m_written.load(std::memory_order_seq_cst) < held && m_share > kLeastShare) --m_share;
                AwaitWritten(held);
            }
            slot.first = k * partPieces;
            slot.count = static_cast<std::size_t>(std::min(partPieces, middle - std::min(middle, slot.first)));
            slot.last = k + 1 == parts;
            slot.lastBytes = slot.last ? lastBytes : 0;
            slot.head = k == 0 ? headerBytes : 0;
            const std::size_t inBytes = slot.count * m_inPiece + slot.lastBytes;
            const std::size_t outBytes = slot.count * m_outPiece + (slot.last ? m_codec.CipherPieceBytes() +
                                                                     Codec::kMaxTailBytes : 0);
            const unsigned which = static_cast<unsigned>(k % CipherBatch::kBuffers);
            if (m_inPiece == m_outPiece) {
                slot.in = Buffer(which, 0, slot.head, std::max(inBytes, outBytes));
                slot.out = slot.in;
            } else {
                slot.in = Buffer(which, 0, 0, inBytes);
                slot.out = Buffer(which, 1, slot.head, outBytes);
            }
            if (slot.head != 0) std::memcpy(slot.out - slot.head, header, slot.head);
            if (m_options.cancel != nullptr && m_options.cancel->load()) throw Outcome::Of(Kind::Cancelled);
            if (inBytes > 0) ReadExactly(m_source, slot.in, inBytes, from + slot.first * m_inPiece, m_options.observer);
            Start(slot);
            if (k >= kLag) Complete(m_slots[(k - kLag) % CipherBatch::kBuffers], cipherAt);
        }
        for (std::uint64_t k = parts > kLag ? parts - kLag : 0; k < parts; ++k)
            Complete(m_slots[k % CipherBatch::kBuffers], cipherAt);
        AwaitWritten(parts);
        // The file position where the writes in turn would have left it.
        if (m_pool != nullptr && ::lseek(m_output.Descriptor(), static_cast<off_t>(m_writeAt), SEEK_SET) < 0)
            throw IoError{Kind::WriteFailed, errno};
    }

private:
    struct Slot {
        FileBody* owner = nullptr;
        unsigned char* in = nullptr;
        unsigned char* out = nullptr;
        std::uint64_t first = 0;  // the first middle piece of this part
        std::size_t count = 0;    // middle pieces in it
        std::size_t perJobPiece = 0;
        std::size_t head = 0;     // header bytes before out
        std::size_t lastBytes = 0;
        bool last = false;
        bool posted = false;
        std::size_t writeBytes = 0;
        std::uint64_t writeAt = 0;
        std::uint64_t doneBytes = 0;  // source bytes it holds
        std::atomic<bool> damaged{false};
        WorkerPool::Ticket ticket = 0;
    };

    unsigned char* Buffer(unsigned which, unsigned side, std::size_t head, std::size_t size) {
        if (m_options.batch != nullptr) return m_options.batch->Buffer(which * 2 + side, head, size);
        return m_own[which * 2 + side].Get(head, size);
    }

    void Transform(Slot& slot, std::size_t first, std::size_t count) {
        const unsigned char* in = slot.in + first * m_inPiece;
        unsigned char* out = slot.out + first * m_outPiece;
        if (m_way == Direction::Encrypt) {
            m_encoder->Pieces(in, out, slot.first + first, count);
        } else if (!m_decoder->Pieces(in, out, slot.first + first, count)) {
            slot.damaged.store(true, std::memory_order_relaxed);
        }
    }

    static void RunPiece(void* context, unsigned piece) noexcept {
        Slot& slot = *static_cast<Slot*>(context);
        const std::size_t first = piece * slot.perJobPiece;
        slot.owner->Transform(slot, first, std::min(slot.perJobPiece, slot.count - first));
    }

    // The writer: one pool job at a time holds the role and writes the parts handed over, in
    // order, one after the other, while there are any, up to kWriterParts of them; it stops at
    // the first failure. A thread that keeps writing while parts come saves a wake-up and a
    // hand-off a part (the writes, not the cipher, are what a large file waits for). The bound
    // keeps the job's ticket among the pool's last kMaxPending: the calling thread posts a
    // part's cipher job meanwhile, at most kBuffers parts ahead of the writes. Every hand-off at
    // the bound leaves the file unwritten while the calling thread wakes and the next writer
    // starts, so the bound is as high as the ticket allows (docs/performance.md, "Notes moved
    // from the engine's code").
    static constexpr std::uint64_t kWriterParts = 48;
    static_assert(kWriterParts + CipherBatch::kBuffers + 2 < WorkerPool::kMaxPending, "a writer outlives its record");
    static void RunWriter(void* context, unsigned) noexcept {
        FileBody& body = *static_cast<FileBody*>(context);
        std::uint64_t k = body.m_written.load(std::memory_order_relaxed);  // the writer's alone
        const std::uint64_t most =
            k + (body.m_options.writerParts != 0 ? std::min(body.m_options.writerParts, kWriterParts) : kWriterParts);
        for (;;) {
            while (k < most && k < body.m_ready.load(std::memory_order_seq_cst) &&
                   body.m_writeError.load(std::memory_order_relaxed) == 0) {
                const Slot& slot = body.m_slots[k % CipherBatch::kBuffers];
                const auto around = body.m_options.observer.aroundPartWrite;
                if (around) around(slot.writeAt, slot.writeBytes, true);
                const int error = WriteAllAt(body.m_output, slot.out - slot.head, slot.writeBytes, slot.writeAt);
                if (around) around(slot.writeAt, slot.writeBytes, false);
                if (error != 0) {
                    body.m_writeError.store(error, std::memory_order_seq_cst);
                } else {
                    if (body.m_options.bytesDone)
                        body.m_options.bytesDone->fetch_add(slot.doneBytes, std::memory_order_relaxed);
                    body.m_written.store(++k, std::memory_order_seq_cst);
                }
                body.TellWritten();
            }
            // The role is given up before the last look: a part handed over meanwhile either is
            // seen here or finds the role free and posts a writer of its own. At its bound the
            // writer leaves the parts left to a new one, which a waiting calling thread posts.
            body.m_writerBusy.store(false, std::memory_order_seq_cst);
            if (k >= most) {
                body.TellWritten();
                return;
            }
            if (body.m_writeError.load(std::memory_order_seq_cst) != 0 ||
                k >= body.m_ready.load(std::memory_order_seq_cst) ||
                body.m_writerBusy.exchange(true, std::memory_order_seq_cst))
                return;
        }
    }

    // Wakes the calling thread if it sleeps until a part is written (or the writer's role is free).
    void TellWritten() {
        if (!m_awaiting.load(std::memory_order_seq_cst)) return;
        { std::lock_guard<std::mutex> lock(m_writtenMutex); }
        m_writtenChanged.notify_one();
    }

    // Part k, finished in its slot, is handed to the writer.
    void QueueWrite(std::uint64_t k) {
        m_ready.store(k + 1, std::memory_order_seq_cst);
        CallWriter();
    }

    // Parts are handed over and unwritten: makes sure a writer holds the role.
    void CallWriter() {
        if (m_written.load(std::memory_order_seq_cst) >= m_ready.load(std::memory_order_seq_cst) ||
            m_writeError.load(std::memory_order_seq_cst) != 0 ||
            m_writerBusy.exchange(true, std::memory_order_seq_cst))
            return;  // nothing to write, or the writer will take it
        // The writer before gave the role up and is ending.
        if (m_writerPosted) m_pool->Finish(m_writerTicket);
        WorkerPool::Job job;
        job.run = &FileBody::RunWriter;
        job.context = this;
        job.pieces = 1;
        job.shared = true;
        m_writerTicket = m_pool->Post(job);
        m_writerPosted = true;
    }

    // Waits until the first `parts` parts are written (meanwhile running the pool's unclaimed
    // shared pieces, the writer's among them), and reports the first failed write.
    void AwaitWritten(std::uint64_t parts) {
        if (m_pool == nullptr) return;
        const auto done = [&] {
            return m_written.load(std::memory_order_seq_cst) >= parts ||
                   m_writeError.load(std::memory_order_seq_cst) != 0;
        };
        // Done, or the writer let the role go at its bound.
        const auto news = [&] { return done() || !m_writerBusy.load(std::memory_order_seq_cst); };
        while (!done()) {
            CallWriter();
            if (m_pool->Help()) continue;
            if (LookFor(news)) continue;
            std::unique_lock<std::mutex> lock(m_writtenMutex);
            m_awaiting.store(true, std::memory_order_seq_cst);
            m_writtenChanged.wait(lock, news);
            m_awaiting.store(false, std::memory_order_seq_cst);
        }
        if (m_written.load(std::memory_order_seq_cst) < parts)
            throw IoError{Kind::WriteFailed, m_writeError.load(std::memory_order_seq_cst)};
    }

    // Looks for up to 50 us (pausing in between) until done(); true when done.
    template <typename Done>
    static bool LookFor(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (;;) {
            for (int i = 0; i < 64; ++i) {
                if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            if (std::chrono::steady_clock::now() >= until) return done();
        }
    }

    void Start(Slot& slot) {
        slot.posted = false;
        slot.damaged.store(false, std::memory_order_relaxed);
        if (m_pool == nullptr || slot.count == 0) return;
        const std::size_t minPieces = std::max<std::size_t>(1, m_minJobBytes / m_inPiece);
        const std::size_t jobs = JobPieces(*m_pool, slot.count, minPieces);
        slot.perJobPiece = (slot.count + jobs - 1) / jobs;
        WorkerPool::Job job;
        job.run = &FileBody::RunPiece;
        job.context = &slot;
        job.shared = true;
        job.pieces = static_cast<unsigned>((slot.count + slot.perJobPiece - 1) / slot.perJobPiece);
        job.callers = m_share;
        slot.ticket = m_pool->Post(job);
        slot.posted = true;
    }

    void Complete(Slot& slot, std::uint64_t& cipherAt) {
        if (slot.posted) {
            m_pool->Finish(slot.ticket);
            slot.posted = false;
        } else if (slot.count > 0) {
            Transform(slot, 0, slot.count);
        }
        if (slot.damaged.load(std::memory_order_relaxed)) throw m_decoder->Damage(slot.in, slot.first, slot.count, false);
        std::size_t outBytes = slot.count * m_outPiece;
        if (m_way == Direction::Encrypt && m_encoder != nullptr && outBytes > 0) {
            m_encoder->Seen(cipherAt, slot.out, outBytes);
            cipherAt += outBytes;
        }
        if (slot.last) {
            const unsigned char* lastIn = slot.in + slot.count * m_inPiece;
            unsigned char* lastOut = slot.out + outBytes;
            const std::uint64_t pieces = slot.first + slot.count;
            if (m_way == Direction::Encrypt) {
                outBytes += m_encoder->Finish(lastIn, slot.lastBytes, pieces, lastOut);
            } else {
                std::size_t written = 0;
                const Outcome finished = m_decoder->Finish(lastIn, slot.lastBytes, pieces, lastOut, written);
                if (!finished.done()) throw finished;
                outBytes += written;
            }
        }
        if (m_pool != nullptr) {
            // One write at a time, in order, by the writer: writes of one file at once only
            // contend for its inode's lock in the kernel (which spins while it waits).
            slot.writeBytes = slot.head + outBytes;
            slot.writeAt = m_writeAt;
            m_writeAt += slot.writeBytes;
            slot.doneBytes = slot.count * m_inPiece + slot.lastBytes;
            // The writer had written every part before: the reads and the cipher are what the
            // writes wait for, so the next parts go to more threads.
            if (m_written.load(std::memory_order_relaxed) == m_completed && m_share < m_mostShare) ++m_share;
            QueueWrite(m_completed++);
            return;
        }
        WriteInCalls(m_output, slot.out - slot.head, slot.head + outBytes, m_writeAt);
        m_writeAt += slot.head + outBytes;
        if (m_options.bytesDone)
            m_options.bytesDone->fetch_add(slot.count * m_inPiece + slot.lastBytes, std::memory_order_relaxed);
    }

    Direction m_way;
    const Codec& m_codec;
    Encoder* m_encoder;
    Decoder* m_decoder;
    CFile& m_source;
    CFile& m_output;
    const EngineOptions& m_options;
    std::size_t m_inPiece = 0;
    std::size_t m_outPiece = 0;
    WorkerPool* m_pool = nullptr;
    std::uint64_t m_writeAt = 0;  // where the next part's write goes (the output starts empty)
    // At most m_share pool threads are called for a part's cipher (kLeastShare to m_mostShare).
    static constexpr unsigned kLeastShare = 1;
    unsigned m_share = kLeastShare;
    unsigned m_mostShare = kLeastShare;
    std::uint64_t m_completed = 0;            // parts handed to the writer
    std::atomic<std::uint64_t> m_ready{0};    // the same, as the writer sees it
    std::atomic<std::uint64_t> m_written{0};  // parts written
    std::atomic<int> m_writeError{0};         // the first failed write's errno
    std::atomic<bool> m_writerBusy{false};    // a writer job holds the role
    std::atomic<bool> m_awaiting{false};      // the calling thread sleeps until a part is written
    bool m_writerPosted = false;
    WorkerPool::Ticket m_writerTicket = 0;
    std::mutex m_writtenMutex;
    std::condition_variable m_writtenChanged;
    std::size_t m_minJobBytes = kMinJobPieceBytes;
    Slot m_slots[CipherBatch::kBuffers];
    WorkBuffer m_own[2 * CipherBatch::kBuffers];  // without a batch
};

}  // namespace

void RunFileBody(Direction way, const Codec& codec, Encoder* encoder, Decoder* decoder, CFile& source, CFile& output,
                 const EngineOptions& options, const BodySpan& span) {
    FileBody body(way, codec, encoder, decoder, source, output, options);
    body.Run(span.from, span.middle, span.lastBytes, span.header, span.headerBytes);
}

}  // namespace qv::engine
