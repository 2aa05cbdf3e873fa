// SPDX-License-Identifier: MIT
#include "container/Engine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "container/CipherBatch.h"
#include "container/CoreTestHooks.h"
#include "container/WorkerPool.h"
#include "platform/base/Interruption.h"
#include "platform/base/QuietThread.h"
#include "platform/base/Scrub.h"
#include "platform/base/StagedFile.h"

namespace qv::hooks {
void (*afterOutputSync)(const char*, bool) = nullptr;
void (*beforeMainRead)(unsigned) = nullptr;
void (*aroundPartWrite)(std::uint64_t, std::size_t, bool) = nullptr;
std::uint64_t writerParts = 0;
std::uint64_t parallelFrom = 0;
}  // namespace qv::hooks

namespace qv {
namespace {

using Kind = Outcome::Kind;

// A part of a file is read, transformed and written as one: about 1 MiB.
constexpr std::size_t kPartBytes = 261 * 4016;
// A pool job's piece has at least this many bytes, so that handing it over costs little.
constexpr std::size_t kMinJobPieceBytes = 8 * 1024;
// Pool pieces of a part per enciphering thread: a thread that is late takes fewer of them.
constexpr unsigned kPiecesPerThread = 2;
// A part is spread over at most this many threads (the calling thread included): its reads and
// writes bound a run long before, and each thread more only adds hand-offs and wake-ups. A batch
// has no more threads than that (CipherBatch::kMostUseful).
constexpr unsigned kMostSharing = CipherBatch::kMostUseful;

// How many pool pieces a part of count pieces of the codec is cut into.
std::size_t JobPieces(const WorkerPool& pool, std::size_t count, std::size_t minPieces) {
    const std::size_t most = kPiecesPerThread * std::min(pool.Threads() + 1, kMostSharing);
    return std::min(most, (count + minPieces - 1) / minPieces);
}
// A file enciphered by the pool is read in at least this many parts, so that the pool works on
// one while the calling thread reads and writes the others.
constexpr unsigned kMinParts = 4;
// Below this many bytes a file stays on the calling thread (benchmarks/bench_container.cpp,
// BM_BatchOfFiles with the pool from 4 KiB on: one thread / eight, 16 KiB 116 / 123 us, 32 KiB
// 149 / 140 us, 64 KiB 258 / 145 us). The definition QV_PARALLEL_FROM overrides it.
#ifdef QV_PARALLEL_FROM
constexpr std::uint64_t kParallelFrom = QV_PARALLEL_FROM;
#else
constexpr std::uint64_t kParallelFrom = 32 * 1024;
#endif

// A file alone (no work ahead has started a thread) goes to the pool only from this size on: a
// thread started and joined for it costs about as much as it gives up to 1 MiB (whole process,
// default threads / one: 256 KiB 1.01, 1 MiB 1.00-1.03, 2 MiB 0.91). A lowered threshold (tests,
// fuzzing) applies to a file alone too.
constexpr std::uint64_t kAloneFrom = 2 * 1024 * 1024;

// A read or write error of the file path, as the engine reports it.
struct IoError {
    Kind kind;
    int osError;
};

// Reads exactly count bytes at offset: fewer mean that the file was shortened meanwhile (its lock
// is only advisory), which would otherwise give an output reported whole that holds garbage.
void ReadExactly(CFile& file, unsigned char* buffer, std::size_t count, std::uint64_t offset) {
    if (hooks::beforeMainRead) hooks::beforeMainRead(static_cast<unsigned>(count));
    if (PendingInterrupt() != 0) throw IoError{Kind::Interrupted, EINTR};
    try {
        if (file.ReadAt(buffer, static_cast<unsigned>(count), offset) != count)
            throw IoError{Kind::ReadFailed, ENODATA};
    } catch (const CFileException& e) {
        throw IoError{e.m_lOsError == 0 ? Kind::Interrupted : Kind::ReadFailed, static_cast<int>(e.m_lOsError)};
    }
}

void WriteAll(CFile& file, const unsigned char* data, std::size_t count) {
    try {
        file.Write(data, static_cast<unsigned>(count));
    } catch (const CFileException& e) {
        throw IoError{Kind::WriteFailed, static_cast<int>(e.m_lOsError)};
    }
}

// A file's parts go out in write calls of at most this many bytes, each ending on a multiple of
// it in the file. ext4 gives a write its page cache in folios as large as the call allows, and on
// this kind of virtual machine, after the kernel has handed free memory back to its host, the
// next command that takes folios larger than 64 KiB pays to have that memory set up again (0.3 to
// 0.6 s of system time for 1 GiB); `cat`, which writes 64 KiB at a time, never does. 1 GiB on the
// disk, four runs of the benchmark's 1 GiB groups, builds alternating: a part (1 MiB) a call was
// slow in 6 to 9 of 38 runs, 64 KiB calls in none, where `dd bs=1M` was in 4 of 10 every time; on
// tmpfs (no large folios) both took the same (0.62 s, 15 runs each alternating with `dd`).
constexpr std::size_t kWriteCall = 64 * 1024;

// How much of count bytes at offset the next write call takes.
std::size_t CallBytes(std::uint64_t offset, std::size_t count) {
    return std::min<std::size_t>(count, kWriteCall - offset % kWriteCall);
}

// The same at the file position, which is offset: in calls of CallBytes.
void WriteInCalls(CFile& file, const unsigned char* data, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        const std::size_t call = CallBytes(offset, count);
        WriteAll(file, data, call);
        data += call;
        count -= call;
        offset += call;
    }
}

// The same at offset (pwrite), leaving the file position as it was; 0 or the errno.
int WriteAllAt(CFile& file, const unsigned char* data, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        const ssize_t n = ::pwrite(file.Descriptor(), data, CallBytes(offset, count), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        count -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

// A working buffer: head room for a header, then the bytes. Wiped when it goes or grows.
class WorkBuffer {
public:
    ~WorkBuffer() { Release(); }
    unsigned char* Get(std::size_t head, std::size_t size) {
        if (m_size < head + size) {
            Release();
            m_size = (head + size + 0xFFFF) / 0x10000 * 0x10000;
            m_bytes.reset(new unsigned char[m_size]);
        }
        return m_bytes.get() + head;
    }

private:
    void Release() {
        if (m_bytes) SecureScrub(m_bytes.get(), m_size);
        m_bytes.reset();
        m_size = 0;
    }
    std::unique_ptr<unsigned char[]> m_bytes;
    std::size_t m_size = 0;
};

// The body of one file: middle pieces in parts of about 1 MiB, spread over the pool's threads
// while the calling thread reads the parts after and the pool writes the parts before, each at
// its place (awaited in order, so the first failing write is the one reported); then the last
// part. Without the pool the calling thread reads and writes in turn.
class FileBody {
public:
    FileBody(Way way, const Codec& codec, Encoder* encoder, Decoder* decoder, CFile& source,
             CFile& output, const EngineOptions& options)
        : m_way(way), m_codec(codec), m_encoder(encoder), m_decoder(decoder), m_source(source),
          m_output(output), m_options(options) {
        m_inPiece = way == Way::Encrypt ? codec.PlainPieceBytes() : codec.CipherPieceBytes();
        m_outPiece = way == Way::Encrypt ? codec.CipherPieceBytes() : codec.PlainPieceBytes();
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
        const std::uint64_t threshold = hooks::parallelFrom != 0 ? hooks::parallelFrom : kParallelFrom;
        WorkerPool* pool = m_options.batch != nullptr ? m_options.batch->Pool() : nullptr;
        std::uint64_t partPieces = std::max<std::uint64_t>(1, kPartBytes / m_inPiece);
        // A file alone (no thread of the pool started yet: no work ahead) hands its pieces over
        // only from where one started thread pays for itself.
        const bool started = pool != nullptr && pool->Started() > 0;
        if (pool != nullptr && pool->Threads() > 0 && readBytes >= threshold &&
            (started || hooks::parallelFrom != 0 || readBytes >= std::max(threshold, kAloneFrom)) && middle > 1) {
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
            if (inBytes > 0) ReadExactly(m_source, slot.in, inBytes, from + slot.first * m_inPiece);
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
        if (m_way == Way::Encrypt) {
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
    // starts: 1 GiB on tmpfs at all cores, alternating with `dd bs=1M`, took 0.91 s (median of 7)
    // at 8 parts a turn, with 0.11 s between the first write and the last spent in none of them,
    // 0.85 s at 24, 0.81 s at 48 (as `dd`), 0.79 s at 240; on the disk 0.58 s at 8, 0.51 s at 48.
    static constexpr std::uint64_t kWriterParts = 48;
    static_assert(kWriterParts + CipherBatch::kBuffers + 2 < WorkerPool::kMaxPending, "a writer outlives its record");
    static void RunWriter(void* context, unsigned) noexcept {
        FileBody& body = *static_cast<FileBody*>(context);
        std::uint64_t k = body.m_written.load(std::memory_order_relaxed);  // the writer's alone
        const std::uint64_t most =
            k + (hooks::writerParts != 0 ? std::min(hooks::writerParts, kWriterParts) : kWriterParts);
        for (;;) {
            while (k < most && k < body.m_ready.load(std::memory_order_seq_cst) &&
                   body.m_writeError.load(std::memory_order_relaxed) == 0) {
                const Slot& slot = body.m_slots[k % CipherBatch::kBuffers];
                if (hooks::aroundPartWrite) hooks::aroundPartWrite(slot.writeAt, slot.writeBytes, true);
                const int error = WriteAllAt(body.m_output, slot.out - slot.head, slot.writeBytes, slot.writeAt);
                if (hooks::aroundPartWrite) hooks::aroundPartWrite(slot.writeAt, slot.writeBytes, false);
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
        if (slot.damaged.load(std::memory_order_relaxed)) throw Outcome::Of(Kind::Damaged, 0, "piece");
        std::size_t outBytes = slot.count * m_outPiece;
        if (m_way == Way::Encrypt && m_encoder != nullptr && outBytes > 0) {
            m_encoder->Seen(cipherAt, slot.out, outBytes);
            cipherAt += outBytes;
        }
        if (slot.last) {
            const unsigned char* lastIn = slot.in + slot.count * m_inPiece;
            unsigned char* lastOut = slot.out + outBytes;
            const std::uint64_t pieces = slot.first + slot.count;
            if (m_way == Way::Encrypt) {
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

    Way m_way;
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

// What one file's run knows after its first look at the source, before any output exists.
struct FilePlan {
    const Codec* codec = nullptr;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
    std::uint64_t from = 0;  // where the body starts
    BodyLayout layout;       // decrypting
    std::uint64_t length = 0;
};

std::uint64_t LengthOf(const struct stat& status) { return static_cast<std::uint64_t>(status.st_size); }

// The rules that a container's length decides, for a body of bodyBytes whose length is known
// before it is read (a file, or a stream from a regular file), judged before any output exists:
// only the lengths the encoder writes, and a last part that it could have written. The
// container ends at offset end; readAt(buffer, count, offset) reads there (false: fewer bytes).
template <typename ReadAt>
Outcome CheckBodyAhead(const Decoder& decoder, std::uint64_t bodyBytes, std::uint64_t end, ReadAt readAt,
                       BodyLayout& layout) {
    layout = decoder.Layout(bodyBytes);
    if (!layout.valid) return Outcome::Of(Kind::Damaged, 0, "length");
    unsigned char last[Codec::kMaxHeaderBytes];
    if (layout.lastBytes > 0 && layout.lastBytes <= sizeof last) {
        if (!readAt(last, layout.lastBytes, end - layout.lastBytes)) return Outcome::Of(Kind::ReadFailed, ENODATA);
        const Outcome checked = decoder.CheckLast(last, layout.lastBytes);
        SecureScrub(last, layout.lastBytes);
        if (!checked.done()) return checked;
    }
    return {};
}

// The first look: the source is a regular file; encrypting, it can be read and is not too long;
// decrypting, its codec, its header and its length are ones an encoder writes.
Outcome Begin(Way way, const CodecChoice& choice, CFile& source, const struct stat& status, FilePlan& plan) {
    // The one place where a source that is not a regular file is refused: a device's or a
    // FIFO's length says nothing of what it holds, and an empty result would be reported done.
    if (!S_ISREG(status.st_mode)) return Outcome::Of(Kind::NotRegular);
    plan.length = LengthOf(status);
    try {
        if (way == Way::Encrypt) {
            if (choice.codecs.empty()) return Outcome::Of(Kind::Unsupported, 0, "no format");
            plan.codec = choice.codecs.front();
            // The source can be read before the output is made.
            unsigned char probe = 0;
            source.ReadAt(&probe, 1, 0);
            SecureScrub(&probe, 1);
            // Only a container that can be decrypted again is written.
            if (plan.length >= plan.codec->LengthLimit() ||
                plan.codec->ContainerBytes(plan.length) >= plan.codec->LengthLimit())
                return Outcome::Of(Kind::TooLarge);
            if (plan.codec->RunsWhole()) return {};
            plan.encoder = plan.codec->NewEncoder();
            return {};
        }
        unsigned char head[Codec::kMaxHeaderBytes];
        // At least a digest's worth is read, whatever the length says: a file that cannot be
        // read tells so here, before it is judged.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(plan.length, sizeof head));
        std::size_t got = source.ReadAt(head, static_cast<unsigned>(std::max<std::size_t>(want, 16)), 0);
        if (got < want) return Outcome::Of(Kind::ReadFailed, ENODATA);
        got = want;
        plan.codec = choice.For(head, got);
        if (plan.codec == nullptr) return Outcome::Of(Kind::Unsupported, 0, "format");
        if (plan.length >= plan.codec->LengthLimit()) return Outcome::Of(Kind::TooLarge);
        if (plan.codec->RunsWhole()) {
            SecureScrub(head, got);
            return {};
        }
        plan.decoder = plan.codec->NewDecoder();
        const HeaderVerdict verdict = plan.decoder->Header(head, got, got == plan.length);
        SecureScrub(head, got);
        if (verdict.kind == HeaderVerdict::Kind::Refused) return verdict.outcome;
        if (verdict.kind == HeaderVerdict::Kind::NeedMore) return Outcome::Of(Kind::Damaged, 0, "header");
        plan.from = verdict.bytes;
        return CheckBodyAhead(*plan.decoder, plan.length - plan.from, plan.length,
                              [&source](unsigned char* buffer, std::size_t count, std::uint64_t at) {
                                  return source.ReadAt(buffer, static_cast<unsigned>(count), at) == count;
                              },
                              plan.layout);
    } catch (const CFileException& e) {
        return Outcome::Of(e.m_lOsError == 0 ? Kind::Interrupted : Kind::ReadFailed, static_cast<int>(e.m_lOsError));
    }
}

// Why a whole run's read or write failed (the codec's own outcome is then not the one). The
// codec may read and write on different threads.
struct WholeFailure {
    bool failed = false;
    Outcome outcome;
    std::mutex mutex;
    void Set(const Outcome& o) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed) outcome = o;
        failed = true;
    }
};

WorkerPool* PoolOf(const EngineOptions& options) {
    return options.batch != nullptr && options.batch->Threads() > 1 ? options.batch->Pool() : nullptr;
}

// A codec that runs itself over the file from its start to its end.
Outcome WholeFileBody(Way way, const Codec& codec, CFile& source, std::uint64_t length, CFile& output,
                      const EngineOptions& options) {
    WholeFailure failure;
    std::uint64_t at = 0;
    WholeRun run;
    run.pool = PoolOf(options);
    run.inputBytes = length;
    run.reserve = [&output](std::uint64_t n) {
        if (n > 0) ::fallocate(output.Descriptor(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n));
    };
    run.read = [&](unsigned char* buffer, std::size_t n) -> long {
        if (PendingInterrupt() != 0) {
            failure.Set(Outcome::Of(Kind::Interrupted));
            return -1;
        }
        if (options.cancel != nullptr && options.cancel->load()) {
            failure.Set(Outcome::Of(Kind::Cancelled));
            return -1;
        }
        try {
            const unsigned got = source.ReadAt(buffer, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)), at);
            at += got;
            if (options.bytesDone) options.bytesDone->store(at);
            return static_cast<long>(got);
        } catch (const CFileException& e) {
            failure.Set(Outcome::Of(e.m_lOsError == 0 ? Kind::Interrupted : Kind::ReadFailed,
                                    static_cast<int>(e.m_lOsError)));
            return -1;
        }
    };
    run.write = [&](const unsigned char* data, std::size_t n) {
        try {
            while (n > 0) {
                const std::size_t piece = std::min<std::size_t>(n, 1u << 30);
                WriteAll(output, data, piece);
                data += piece;
                n -= piece;
            }
            return true;
        } catch (const IoError& e) {
            failure.Set(Outcome::Of(e.kind, e.osError));
            return false;
        }
    };
    run.writeAt = [&](std::uint64_t offset, const unsigned char* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::pwrite(output.Descriptor(), data, n, static_cast<off_t>(offset));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failure.Set(Outcome::Of(Kind::WriteFailed, w < 0 ? errno : ENOSPC));
                return false;
            }
            data += w;
            offset += static_cast<std::uint64_t>(w);
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
    const Outcome result = codec.RunWhole(way == Way::Encrypt, run);
    if (failure.failed) return failure.outcome;
    return result;
}

Outcome Body(Way way, FilePlan& plan, CFile& source, CFile& output, const EngineOptions& options) {
    if (plan.codec->RunsWhole()) return WholeFileBody(way, *plan.codec, source, plan.length, output, options);
    Outcome result;
    try {
        FileBody body(way, *plan.codec, plan.encoder.get(), plan.decoder.get(), source, output, options);
        if (way == Way::Encrypt) {
            unsigned char header[Codec::kMaxHeaderBytes];
            std::size_t headerBytes = 0;
            const Outcome made = plan.encoder->Header(header, headerBytes);
            if (!made.done()) return made;
            const std::size_t piece = plan.codec->PlainPieceBytes();
            const std::uint64_t middle = plan.length == 0 ? 0 : (plan.length - 1) / piece;
            body.Run(0, middle, static_cast<std::size_t>(plan.length - middle * piece), header, headerBytes);
        } else {
            body.Run(plan.from, plan.layout.middlePieces, plan.layout.lastBytes, nullptr, 0);
        }
    } catch (const IoError& e) {
        result = Outcome::Of(e.kind, e.osError);
    } catch (const Outcome& o) {
        result = o;
    }
    if (result.done() && options.cancel != nullptr && options.cancel->load()) result = Outcome::Of(Kind::Cancelled);
    return result;
}

}  // namespace

std::uint64_t DefaultParallelFrom() { return kParallelFrom; }

Outcome RunFile(Way way, const CodecChoice& choice, CFile& source, const struct stat& status,
                CFile& output, const EngineOptions& options) {
    FilePlan plan;
    const Outcome begun = Begin(way, choice, source, status, plan);
    if (!begun.done()) return begun;
    return Body(way, plan, source, output, options);
}

// ---- One file by name ----------------------------------------------------------------------

namespace {

// The sync where a wipe follows or a file is replaced, the rename (or link), and the folder's
// sync when a wipe is to follow.
void Place(StagedFile& output, const FileTask& task) {
    if (task.syncToDevice || (task.mayReplace && output.FinalExists())) {
        output.File().Flush();
        if (hooks::afterOutputSync) hooks::afterOutputSync(task.destination, false);
    }
    output.Commit();
    if (task.syncToDevice) {
        const int error = output.SyncFolder();
        if (error != 0) throw CFileException::FromOsError(error);
        if (hooks::afterOutputSync) hooks::afterOutputSync(task.destination, true);
    }
}

}  // namespace

Outcome PlaceOutput(StagedFile& output, const FileTask& task, bool& placed) {
    placed = false;
    try {
        Place(output, task);
        placed = true;
        return {};
    } catch (const CFileException& e) {
        placed = output.committed();
        return Outcome::Of(Kind::WriteFailed, static_cast<int>(e.m_lOsError));
    }
}

Outcome RunFileTask(Way way, const CodecChoice& choice, const FileTask& task, const EngineOptions& options) {
    CFile source;
    struct stat status {};
    CFileException error;
    const bool opened = task.sourceAt != nullptr
                            ? source.OpenAt(task.sourceAt->folder.fd(), task.sourceAt->name.c_str(),
                                            CFile::modeRead, &error, &status) != 0
                            : source.Open(task.source, CFile::modeRead, &error, &status) != 0;
    if (!opened) return Outcome::Of(Kind::SourceOpenFailed, static_cast<int>(error.m_lOsError));
    if (task.sourceRead != nullptr) *task.sourceRead = FileIdentity::Of(status);
    FilePlan plan;
    const Outcome begun = Begin(way, choice, source, status, plan);
    if (!begun.done()) return begun;

    std::optional<StagedFile> own;
    StagedFile& output = task.prepared != nullptr ? *task.prepared : own.emplace();
    // Refused: a folder that cannot be written, an entry that is not a regular file, the source.
    errno = 0;
    const bool made = task.destinationAt != nullptr
                          ? output.Create(task.destinationAt->folder, task.destinationAt->name.c_str(),
                                          &status, task.mayReplace, task.prepared != nullptr)
                          : output.Create(task.destination, &status, task.mayReplace, task.prepared != nullptr);
    if (!made) return Outcome::Of(Kind::OutputOpenFailed, errno);

    Outcome result = Body(way, plan, source, output.File(), options);
    source.Close();  // nothing holds a source once it has been read
    if (!result.done()) return result;
    output.TakeMetadataFrom(status);
    if (task.prepared != nullptr) return result;  // put in place by the caller, in its turn
    bool placed = false;
    return PlaceOutput(output, task, placed);
}

// ---- Streams -------------------------------------------------------------------------------

namespace {

constexpr int kPollMilliseconds = 200;

class Stream {
public:
    Stream(int in, int out, const EngineOptions& options) : m_in(in), m_out(out), m_options(options) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (!m_writer.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_writer.join();
    }

    // Rounds handed to Put are written by a thread of their own, in the order handed, while the
    // calling thread reads and enciphers the next; otherwise Put writes them itself.
    void WriteBehind() { m_behind = true; }

    // Written behind, up to this many rounds are in the writer's hands at once (one written, the
    // next waiting), so that it goes on to the next without waiting for the calling thread.
    static constexpr unsigned kQueued = 2;

    // Writes count bytes after everything put before. Written behind, the bytes must stay as
    // they are until kQueued more rounds are put or Settle returns; the first failing write is
    // thrown here at a later Put or Settle, and nothing handed after it is written.
    void Put(const unsigned char* data, std::size_t count) {
        if (!m_behind) {
            Write(data, count);
            return;
        }
        if (count == 0) {
            Settle();
            return;
        }
        if (!m_writer.joinable()) StartWriter();
        if (!m_writer.joinable()) {  // no thread to be had: in turn, as without the pool
            m_behind = false;
            Write(data, count);
            return;
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_done.wait(lock, [this] { return m_queued < kQueued; });
            if (m_failed) throw m_failure;
            Round& round = m_rounds[(m_first + m_queued) % kQueued];
            round.data = data;
            round.count = count;
            ++m_queued;
            if (!m_waiting) return;
        }
        m_wake.notify_one();
    }

    // Waits until every round put is written; throws the first failing write's outcome.
    void Settle() {
        Idle();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed) throw m_failure;
    }

    // Waits until the writer holds no round (nothing thrown: for a run that is ending anyway).
    void Idle() noexcept {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_queued == 0; });
    }

    // The first failing write behind, if there was one: it came before anything that failed
    // after it was put, so it is the run's outcome.
    bool WriteFailure(Outcome& outcome) {
        Idle();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed) outcome = m_failure;
        return m_failed;
    }

    // Reads until count bytes are in or the input has ended; throws the outcome of a failure.
    std::size_t Read(unsigned char* buffer, std::size_t count) {
        std::size_t got = 0;
        StopIfAsked();
        while (got < count) {
            AwaitInput();
            const ssize_t n = ::read(m_in, buffer + got, count - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                m_read += static_cast<std::uint64_t>(n);
                if (m_options.bytesDone) m_options.bytesDone->store(m_read);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                throw Outcome::Of(Kind::ReadFailed, errno);
            } else {
                StopIfAsked();
            }
        }
        return got;
    }

    void Write(const unsigned char* buffer, std::size_t count) {
        while (count > 0) {
            const ssize_t n = ::write(m_out, buffer, count);
            if (n > 0) {
                buffer += n;
                count -= static_cast<std::size_t>(n);
                m_written += static_cast<std::uint64_t>(n);
            } else if (n == 0) {
                throw Outcome::Of(Kind::WriteFailed, ENOSPC);
            } else if (errno != EINTR) {
                throw Outcome::Of(Kind::WriteFailed, errno);
            } else {
                StopIfAsked();
            }
        }
    }

    std::uint64_t read() const { return m_read; }
    std::uint64_t written() const { return m_written; }

private:
    // The writer takes no signal: they stay the calling thread's, as with the pool's threads.
    void StartWriter() {
        try {
            m_writer = StartQuietThread([this] { WriteRounds(); });
        } catch (const std::system_error&) {
        }
    }

    void WriteRounds() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_queued == 0 && !m_quit) {
                m_waiting = true;
                m_wake.wait(lock, [this] { return m_queued > 0 || m_quit; });
                m_waiting = false;
            }
            if (m_queued == 0) return;
            const unsigned char* data = m_rounds[m_first].data;
            const std::size_t count = m_rounds[m_first].count;
            const bool failed = m_failed;
            lock.unlock();
            std::optional<Outcome> failure;
            if (!failed) {
                try {
                    Write(data, count);
                } catch (const Outcome& o) {
                    failure = o;
                }
            }
            lock.lock();
            if (failure && !m_failed) {
                m_failed = true;
                m_failure = *failure;
            }
            m_first = (m_first + 1) % kQueued;
            --m_queued;
            m_done.notify_all();
        }
    }

    // With a stop to watch for, waits in short slices until the input can be read, so that a
    // signal handled with SA_RESTART does not leave the run waiting on an idle pipe or terminal.
    void AwaitInput() {
        if (!m_options.stopRequested) return;
        for (;;) {
            struct pollfd p {};
            p.fd = m_in;
            p.events = POLLIN;
            const int ready = ::poll(&p, 1, kPollMilliseconds);
            if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // a read tells the rest
            StopIfAsked();
        }
    }

    void StopIfAsked() {
        if (m_options.stopRequested && m_options.stopRequested()) throw Outcome::Of(Kind::Interrupted);
        if (m_options.cancel != nullptr && m_options.cancel->load()) throw Outcome::Of(Kind::Cancelled);
    }

    int m_in, m_out;
    const EngineOptions& m_options;
    std::uint64_t m_read = 0;
    std::uint64_t m_written = 0;  // by the writer, while one runs: read once it is idle

    bool m_behind = false;
    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    struct Round {
        const unsigned char* data = nullptr;
        std::size_t count = 0;
    };
    Round m_rounds[kQueued];  // in the writer's hands: m_queued of them from m_first on
    unsigned m_first = 0, m_queued = 0;
    bool m_waiting = false;  // the writer waits for a round
    bool m_quit = false, m_failed = false;
    Outcome m_failure;
};

// Until it goes, no round of the stream is still being written: declared after the buffers the
// rounds are in, it waits for the writer before they are freed, however the body ends.
class RoundsWritten {
public:
    explicit RoundsWritten(Stream& stream) : m_stream(stream) {}
    RoundsWritten(const RoundsWritten&) = delete;
    RoundsWritten& operator=(const RoundsWritten&) = delete;
    ~RoundsWritten() { m_stream.Idle(); }

private:
    Stream& m_stream;
};

// Stream reads ask for this much or more: whole .qvn chunks, several age pieces; with the pool,
// a part of a file's size, whose pieces are spread over the threads.
constexpr std::size_t kStreamRead = 16 * 4016;

std::size_t StreamRead(const EngineOptions& options) {
    WorkerPool* pool = PoolOf(options);
    return pool != nullptr && pool->Threads() > 0 ? kPartBytes : kStreamRead;
}

// From a pipe and into one, rounds of a part each: each pipe is asked to hold a round (as far as
// the system lets it; a pipe already larger stays as it is, a refusal changes nothing), so that
// its writer fills one while the last is enciphered, and a round goes out in one write rather
// than in sixteen of 64 KiB that each wait for the reader to come round (1 GiB through pipes at
// six cores: 1.7 s against 0.7 s, 21,000 context switches against 6,000). What the pipes carry
// is the same; only how much of it may wait in them.
void RoomInPipe(int fd, std::size_t round) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    if (size < 0 || static_cast<std::size_t>(size) >= round) return;
    (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(round));
}

// A round read ahead is enciphered in this many pool pieces, whatever the pool's size: two threads
// keep up with the pipes, and each one more only adds wake-ups (1 GiB through a pipe at four
// cores: 0.61 times `cat | cat` in two pieces, 0.66 in four, 0.79 in eight).
constexpr std::size_t kStreamSharing = 2;

// A stream's middle pieces in a round: on the calling thread, or spread over the pool (and
// awaited) where there are enough of them; the bytes are the same either way.
class StreamPieces {
public:
    StreamPieces(const EngineOptions& options, std::size_t inPiece, std::size_t outPiece)
        : m_pool(PoolOf(options)), m_inPiece(inPiece), m_outPiece(outPiece) {
        if (m_pool != nullptr && m_pool->Threads() == 0) m_pool = nullptr;
    }

    // Whether a round is enciphered while the next is read: with two threads of the pool or more
    // (three processors), so that the reader, the pieces and the writer each have one. On two, the
    // calling thread takes part in the pieces before it reads again: there the threads of one
    // round at a time only took turns on the processors (1 GiB through a pipe at two cores:
    // 0.78 times `cat | cat` in turn, 1.09 overlapped).
    bool Overlaps() const { return m_pool != nullptr && m_pool->Threads() >= 2; }

    StreamPieces(const StreamPieces&) = delete;
    StreamPieces& operator=(const StreamPieces&) = delete;
    // Declared after the buffers its pieces are in: a round still in the pool's hands is awaited
    // before they go, however the body ends.
    ~StreamPieces() { (void)Wait(); }

    // Encrypting (decoder null) or decrypting count pieces from piece number index on: false when
    // a piece is damaged.
    bool Run(const Encoder* encoder, const Decoder* decoder, const unsigned char* in, unsigned char* out,
             std::uint64_t index, std::size_t count) {
        Start(encoder, decoder, in, out, index, count);
        return Wait();
    }

    // As Run, but spread over the pool the pieces are only handed over: the calling thread reads
    // the next round meanwhile, then takes what is left of them in Wait. Without the pool, or for
    // a few pieces, they are done here.
    void Start(const Encoder* encoder, const Decoder* decoder, const unsigned char* in, unsigned char* out,
               std::uint64_t index, std::size_t count) {
        m_encoder = encoder;
        m_decoder = decoder;
        m_in = in;
        m_out = out;
        m_index = index;
        m_count = count;
        m_damaged.store(false, std::memory_order_relaxed);
        const std::uint64_t threshold = hooks::parallelFrom != 0 ? hooks::parallelFrom : kParallelFrom;
        if (m_pool == nullptr || count < 2 || count * m_inPiece < threshold) {
            Transform(0, count);
        } else {
            const std::size_t minPieces = std::max<std::size_t>(1, kMinJobPieceBytes / m_inPiece);
            std::size_t jobs = JobPieces(*m_pool, count, minPieces);
            if (Overlaps()) jobs = std::min<std::size_t>(jobs, kStreamSharing);
            m_perJob = (count + jobs - 1) / jobs;
            WorkerPool::Job job;
            job.run = &StreamPieces::RunPiece;
            job.context = this;
            job.shared = true;
            job.pieces = static_cast<unsigned>((count + m_perJob - 1) / m_perJob);
            m_ticket = m_pool->Post(job);
            m_posted = true;
        }
    }

    // Until the pieces started last are done: false when one of them is damaged.
    bool Wait() noexcept {
        if (m_posted) {
            m_pool->Finish(m_ticket);
            m_posted = false;
        }
        return !m_damaged.load(std::memory_order_relaxed);
    }

private:
    static void RunPiece(void* context, unsigned piece) noexcept {
        auto& self = *static_cast<StreamPieces*>(context);
        const std::size_t first = piece * self.m_perJob;
        self.Transform(first, std::min(self.m_perJob, self.m_count - first));
    }

    void Transform(std::size_t first, std::size_t count) {
        if (count == 0) return;
        const unsigned char* in = m_in + first * m_inPiece;
        unsigned char* out = m_out + first * m_outPiece;
        if (m_decoder == nullptr)
            m_encoder->Pieces(in, out, m_index + first, count);
        else if (!m_decoder->Pieces(in, out, m_index + first, count))
            m_damaged.store(true, std::memory_order_relaxed);
    }

    WorkerPool* m_pool;
    std::size_t m_inPiece, m_outPiece;
    const Encoder* m_encoder = nullptr;
    const Decoder* m_decoder = nullptr;
    const unsigned char* m_in = nullptr;
    unsigned char* m_out = nullptr;
    std::uint64_t m_index = 0;
    std::size_t m_count = 0, m_perJob = 1;
    std::atomic<bool> m_damaged{false};
    WorkerPool::Ticket m_ticket = 0;
    bool m_posted = false;
};

// What a stream from a regular file holds, known before it is read: from where it is read (its
// offset now) to its end. Unknown for a pipe, a terminal or a device.
struct KnownLength {
    bool known = false;
    std::uint64_t start = 0, end = 0;

    static KnownLength Of(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || at > st.st_size) return {};
        return {true, static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(st.st_size)};
    }
    std::uint64_t bytes() const { return end - start; }
};

// Reads count bytes at offset (the descriptor's own offset stays); false when fewer came.
bool ReadAtOffset(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, buffer + got, count - got, static_cast<off_t>(offset + got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno != EINTR) {
            throw Outcome::Of(Kind::ReadFailed, errno);
        }
    }
    return true;
}

// A codec that runs itself over the stream; `head` holds the first bytes already read.
void WholeStreamBody(Way way, const Codec& codec, Stream& stream, const unsigned char* head,
                     std::size_t have, const EngineOptions& options) {
    WholeFailure failure;
    std::size_t used = 0;
    WholeRun run;
    run.pool = PoolOf(options);
    run.read = [&](unsigned char* buffer, std::size_t n) -> long {
        if (used < have) {
            const std::size_t take = std::min(n, have - used);
            std::memcpy(buffer, head + used, take);
            used += take;
            return static_cast<long>(take);
        }
        try {
            // (a short read here is not the end: only a read that gives nothing is)
            return static_cast<long>(stream.Read(buffer, std::min<std::size_t>(n, 1u << 30)));
        } catch (const Outcome& o) {
            failure.Set(o);
            return -1;
        }
    };
    run.write = [&](const unsigned char* data, std::size_t n) {
        try {
            stream.Write(data, n);
            return true;
        } catch (const Outcome& o) {
            failure.Set(o);
            return false;
        }
    };
    const Outcome result = codec.RunWhole(way == Way::Encrypt, run);
    if (failure.failed) throw failure.outcome;
    if (!result.done()) throw result;
}

// A regular file tells its length first: one beyond the format's lengths is refused before
// anything is written, as a file is (encrypting: only a container that can be decrypted again).
void RefuseTooLarge(Way way, const Codec& codec, const KnownLength& known) {
    if (!known.known) return;
    if (known.bytes() >= codec.LengthLimit() ||
        (way == Way::Encrypt && codec.ContainerBytes(known.bytes()) >= codec.LengthLimit()))
        throw Outcome::Of(Kind::TooLarge);
}

void EncryptStreamBody(const Codec& codec, Stream& stream, const EngineOptions& options) {
    const std::size_t piece = codec.PlainPieceBytes();
    const std::size_t room = std::max(StreamRead(options) / piece, std::size_t{4}) * piece;  // whole pieces
    // Written behind, rounds go through three stages at once: one is read while the one before
    // is enciphered (two input buffers) and the ones before that are written (three output
    // buffers: one being written, one waiting for the writer, one being made).
    const bool behind = StreamRead(options) > kStreamRead;
    WorkBuffer inBuffers[2], outBuffers[Stream::kQueued + 1];
    const unsigned outCount = behind ? Stream::kQueued + 1 : 1;
    unsigned char* ins[2] = {inBuffers[0].Get(0, room + piece), nullptr};
    ins[1] = behind ? inBuffers[1].Get(0, room + piece) : ins[0];
    const std::size_t outRoom = room / piece * codec.CipherPieceBytes() + codec.CipherPieceBytes() + Codec::kMaxTailBytes;
    unsigned char* outs[Stream::kQueued + 1] = {};
    for (unsigned i = 0; i < outCount; ++i) outs[i] = outBuffers[i].Get(Codec::kMaxHeaderBytes, outRoom);
    if (behind) stream.WriteBehind();
    const RoundsWritten settled(stream);
    StreamPieces middle(options, piece, codec.CipherPieceBytes());
    unsigned cur = 0, turn = 0;
    std::unique_ptr<Encoder> encoder = codec.NewEncoder();
    unsigned char header[Codec::kMaxHeaderBytes];
    std::size_t headerBytes = 0;
    std::size_t have = 0;  // plain bytes held (none written yet)
    std::uint64_t pieces = 0, cipherAt = 0;
    bool first = true;
    // The round whose pieces are being enciphered while the next is read: it goes out once they
    // are done, before anything the read brought (a failure, a stop, the end) is acted on.
    struct Round {
        unsigned char* out = nullptr;
        std::size_t bytes = 0;
        std::uint64_t cipherAt = 0;
        bool header = false, pending = false;
    } round;
    const auto finish = [&] {
        if (!round.pending) return;
        round.pending = false;
        middle.Wait();
        encoder->Seen(round.cipherAt, round.out, round.bytes);
    };
    const auto send = [&] {
        unsigned char* begin = round.out;
        std::size_t total = round.bytes;
        if (round.header) {
            begin -= headerBytes;
            std::memcpy(begin, header, headerBytes);
            total += headerBytes;
        }
        stream.Put(begin, total);
    };
    // The round enciphered while the next was read, if there is one, goes out.
    const auto sendPending = [&] {
        if (!round.pending) return;
        finish();
        send();
    };
    for (;;) {
        unsigned char* in = ins[cur];
        unsigned char* out = outs[turn];
        std::size_t got = 0;
        try {
            got = stream.Read(in + have, room + piece - have);
        } catch (const Outcome&) {
            sendPending();
            throw;
        }
        sendPending();
        if (stream.read() >= codec.LengthLimit() || codec.ContainerBytes(stream.read()) >= codec.LengthLimit())
            throw Outcome::Of(Kind::TooLarge);
        const bool end = have + got < room + piece;
        have += got;
        if (first) {
            // Nothing is written before the first read succeeded.
            const Outcome made = encoder->Header(header, headerBytes);
            if (!made.done()) throw made;
        }
        // Whole pieces go out while at least one more byte follows them: the rest is the last part.
        const std::size_t count = have == 0 ? 0 : (have - 1) / piece;
        const std::size_t outBytes = count * codec.CipherPieceBytes();
        round = Round{out, outBytes, cipherAt, first, count > 0};
        if (count > 0) middle.Start(encoder.get(), nullptr, in, out, pieces, count);
        pieces += count;
        cipherAt += outBytes;
        first = false;
        const std::size_t rest = have - count * piece;
        if (end) {
            finish();
            round.bytes += encoder->Finish(in + count * piece, rest, pieces, out + outBytes);
            send();
            stream.Settle();
            return;
        }
        if (!middle.Overlaps()) {  // in turn: out before the next read
            finish();
            send();
        }
        // The rest goes to the front of the other input buffer, which the pieces before no
        // longer need (they are done: sent above).
        std::memmove(ins[cur ^ 1], in + count * piece, rest);
        have = rest;
        cur ^= 1;
        turn = (turn + 1) % outCount;
    }
}

void DecryptStreamBody(const CodecChoice& choice, Stream& stream, const EngineOptions& options, int source,
                       const KnownLength& known) {
    // The header: as many bytes as the codec asks for, until it says yes or no.
    unsigned char head[Codec::kMaxHeaderBytes];
    std::size_t have = 0;
    const std::size_t probe = std::min(choice.ProbeBytes(), sizeof head);
    have += stream.Read(head, probe);
    bool end = have < probe;
    const Codec* codec = choice.For(head, have);
    if (codec == nullptr) throw Outcome::Of(Kind::Unsupported, 0, "format");
    RefuseTooLarge(Way::Decrypt, *codec, known);
    if (codec->RunsWhole()) {
        WholeStreamBody(Way::Decrypt, *codec, stream, head, have, options);
        SecureScrub(head, sizeof head);
        return;
    }
    std::unique_ptr<Decoder> decoder = codec->NewDecoder();
    std::size_t headerBytes = 0;
    for (;;) {
        const HeaderVerdict verdict = decoder->Header(head, have, end);
        if (verdict.kind == HeaderVerdict::Kind::Refused) throw verdict.outcome;
        if (verdict.kind == HeaderVerdict::Kind::Accepted) {
            headerBytes = verdict.bytes;
            break;
        }
        if (end || verdict.bytes > sizeof head || verdict.bytes <= have)
            throw Outcome::Of(Kind::Damaged, 0, "header");
        const std::size_t got = stream.Read(head + have, verdict.bytes - have);
        end = have + got < verdict.bytes;
        have += got;
    }
    // From a regular file, the length and the last part are judged now, before any output, as
    // for a file; a pipe shows them only at its end.
    if (known.known) {
        BodyLayout layout;
        const Outcome checked = CheckBodyAhead(
            *decoder, known.bytes() - std::min<std::uint64_t>(known.bytes(), headerBytes), known.end,
            [source](unsigned char* buffer, std::size_t count, std::uint64_t at) {
                return ReadAtOffset(source, buffer, count, at);
            },
            layout);
        if (!checked.done()) throw checked;
    }

    // The body: middle pieces go out as they come; at least the most a last part can be (a piece
    // and the tail) is held back until more input shows that it is not the last.
    const std::size_t piece = codec->CipherPieceBytes();
    const std::size_t held = piece + Codec::kMaxTailBytes;
    const std::size_t room = std::max(StreamRead(options) / piece, std::size_t{4}) * piece;
    // Written behind, a round is read while the one before is deciphered and the ones before
    // that are written, as for encrypting.
    const bool behind = StreamRead(options) > kStreamRead;
    WorkBuffer inBuffers[2], outBuffers[Stream::kQueued + 1];
    const unsigned outCount = behind ? Stream::kQueued + 1 : 1;
    unsigned char* ins[2] = {inBuffers[0].Get(0, room + held), nullptr};
    ins[1] = behind ? inBuffers[1].Get(0, room + held) : ins[0];
    const std::size_t outRoom = room / piece * codec->PlainPieceBytes() + codec->PlainPieceBytes();
    unsigned char* outs[Stream::kQueued + 1] = {};
    for (unsigned i = 0; i < outCount; ++i) outs[i] = outBuffers[i].Get(0, outRoom);
    if (behind) stream.WriteBehind();
    const RoundsWritten settled(stream);
    StreamPieces middle(options, piece, codec->PlainPieceBytes());
    unsigned cur = 0, turn = 0;
    std::size_t body = have - headerBytes;
    std::memcpy(ins[0], head + headerBytes, body);
    SecureScrub(head, sizeof head);
    std::uint64_t pieces = 0;
    // The round being deciphered while the next is read: it goes out once its pieces are done
    // and whole, before anything the read brought is acted on.
    unsigned char* pendingOut = nullptr;
    std::size_t pendingBytes = 0;
    bool pending = false;
    const auto send = [&] {
        if (!pending) return;
        pending = false;
        if (!middle.Wait()) throw Outcome::Of(Kind::Damaged, 0, "piece");
        stream.Put(pendingOut, pendingBytes);
    };
    for (;;) {
        unsigned char* in = ins[cur];
        unsigned char* out = outs[turn];
        std::size_t got = 0;
        if (!end) {
            try {
                got = stream.Read(in + body, room + held - body);
            } catch (const Outcome&) {
                send();
                throw;
            }
            end = body + got < room + held;
            body += got;
        }
        send();
        if (stream.read() >= codec->LengthLimit()) throw Outcome::Of(Kind::TooLarge);
        if (end) {
            // A file that is not the length it had when it was judged changed meanwhile.
            if (known.known && stream.read() != known.bytes()) throw Outcome::Of(Kind::ReadFailed, ENODATA);
            const BodyLayout layout = decoder->Layout(pieces * piece + body);
            if (!layout.valid || layout.middlePieces < pieces) throw Outcome::Of(Kind::Damaged, 0, "length");
            const std::size_t count = static_cast<std::size_t>(layout.middlePieces - pieces);
            if (count * piece + layout.lastBytes != body) throw Outcome::Of(Kind::Damaged, 0, "length");
            if (count > 0 && !middle.Run(nullptr, decoder.get(), in, out, pieces, count))
                throw Outcome::Of(Kind::Damaged, 0, "piece");
            std::size_t written = 0;
            const Outcome finished = decoder->Finish(in + count * piece, layout.lastBytes, pieces + count,
                                                     out + count * codec->PlainPieceBytes(), written);
            if (!finished.done()) throw finished;
            stream.Put(out, count * codec->PlainPieceBytes() + written);
            stream.Settle();
            return;
        }
        const std::size_t count = body > held ? (body - held) / piece : 0;
        if (count == 0) continue;
        middle.Start(nullptr, decoder.get(), in, out, pieces, count);
        pendingOut = out;
        pendingBytes = count * codec->PlainPieceBytes();
        pending = true;
        if (!middle.Overlaps()) send();  // in turn: out before the next read
        pieces += count;
        // The rest goes to the front of the other input buffer, which the round before no
        // longer needs (it was sent above).
        std::memmove(ins[cur ^ 1], in + count * piece, body - count * piece);
        body -= count * piece;
        cur ^= 1;
        turn = (turn + 1) % outCount;
    }
}

}  // namespace

Outcome RunStream(Way way, const CodecChoice& choice, int in, int out, const EngineOptions& options) {
    Stream stream(in, out, options);
    if (StreamRead(options) > kStreamRead) {
        RoomInPipe(in, StreamRead(options));
        RoomInPipe(out, StreamRead(options));
    }
    const KnownLength known = KnownLength::Of(in);
    Outcome result;
    try {
        if (way == Way::Encrypt) {
            if (choice.codecs.empty()) throw Outcome::Of(Kind::Unsupported, 0, "no format");
            RefuseTooLarge(way, *choice.codecs.front(), known);
            if (choice.codecs.front()->RunsWhole())
                WholeStreamBody(way, *choice.codecs.front(), stream, nullptr, 0, options);
            else
                EncryptStreamBody(*choice.codecs.front(), stream, options);
        } else {
            DecryptStreamBody(choice, stream, options, in, known);
        }
    } catch (const Outcome& o) {
        result = o;
    }
    stream.WriteFailure(result);  // a write behind that failed came first
    result.bytesRead = stream.read();
    result.bytesWritten = stream.written();
    return result;
}

}  // namespace qv
