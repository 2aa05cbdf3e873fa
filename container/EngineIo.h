// SPDX-License-Identifier: MIT
// What the engine's rooms share (a large file's body, one file's run, streams): the sizes a run
// is cut by, the reads and writes of a file with the errors they report, the working buffers and
// the length rule judged before any output exists. Internal to the engine (container/Engine.h).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <memory>

#include "container/CipherBatch.h"
#include "container/Codec.h"
#include "container/Engine.h"
#include "container/Outcome.h"
#include "platform/base/CFile.h"
#include "platform/base/Scrub.h"

namespace qv {

class WorkerPool;

namespace engine {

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
std::size_t JobPieces(const WorkerPool& pool, std::size_t count, std::size_t minPieces);

// Below this many bytes a file stays on the calling thread: handing its pieces over costs more
// than it saves (docs/performance.md, "Notes moved from the engine's code"). The definition
// QV_PARALLEL_FROM overrides it.
#ifdef QV_PARALLEL_FROM
constexpr std::uint64_t kParallelFrom = QV_PARALLEL_FROM;
#else
constexpr std::uint64_t kParallelFrom = 32 * 1024;
#endif

// The size from which pieces are spread over the pool: kParallelFrom, or options' own.
std::uint64_t ParallelThreshold(const EngineOptions& options);

// The batch's pool when it has threads besides the calling one; else null.
WorkerPool* PoolOf(const EngineOptions& options);

// A read or write error of the file path, as the engine reports it.
struct IoError {
    Kind kind;
    int osError;
};

// Reads exactly count bytes at offset: fewer mean that the file was shortened meanwhile (its lock
// is only advisory), which would otherwise give an output reported whole that holds garbage.
// observer.beforeMainRead is called first.
void ReadExactly(CFile& file, unsigned char* buffer, std::size_t count, std::uint64_t offset,
                 const Observer& observer);

void WriteAll(CFile& file, const unsigned char* data, std::size_t count);

// How much of count bytes at offset the next write call takes: a file's parts go out in write
// calls of at most 64 KiB, each ending on a multiple of it in the file, since larger calls give
// the page cache larger folios, which can cost system time to set up
// (docs/performance.md, "Notes moved from the engine's code").
std::size_t CallBytes(std::uint64_t offset, std::size_t count);

// The same at the file position, which is offset: in calls of CallBytes.
void WriteInCalls(CFile& file, const unsigned char* data, std::size_t count, std::uint64_t offset);

// The same at offset (pwrite), leaving the file position as it was; 0 or the errno.
int WriteAllAt(CFile& file, const unsigned char* data, std::size_t count, std::uint64_t offset);

// A working buffer: head room for a header, then the bytes. Wiped when it goes or grows.
class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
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

// The rules that a container's length decides, for a body of bodyBytes whose length is known
// before it is read (a file, or a stream from a regular file), judged before any output exists:
// only the lengths the encoder writes, and a last part that it could have written. The
// container ends at offset end; readAt(buffer, count, offset) reads there (false: fewer bytes).
template <typename ReadAt>
Outcome CheckBodyAhead(const Decoder& decoder, std::uint64_t bodyBytes, std::uint64_t end, ReadAt readAt,
                       BodyLayout& layout) {
    layout = decoder.Layout(bodyBytes);
    if (!layout.valid) return Outcome::Of(Kind::Damaged, 0, Outcome::Reason::BadLength);
    unsigned char last[Codec::kMaxHeaderBytes];
    if (layout.lastBytes > 0 && layout.lastBytes <= sizeof last) {
        if (!readAt(last, layout.lastBytes, end - layout.lastBytes)) return Outcome::Of(Kind::ReadFailed, ENODATA);
        const Outcome checked = decoder.CheckLast(last, layout.lastBytes);
        SecureScrub(last, layout.lastBytes);
        if (!checked.done()) return checked;
    }
    return {};
}

}  // namespace engine
}  // namespace qv
