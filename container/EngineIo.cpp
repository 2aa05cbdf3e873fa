// SPDX-License-Identifier: MIT
#include "container/EngineIo.h"

#include <unistd.h>

#include "container/WorkerPool.h"
#include "platform/base/Interruption.h"

namespace qv::engine {

namespace {

// The most bytes of one write call (see CallBytes).
constexpr std::size_t kWriteCall = 64 * 1024;

}  // namespace

std::size_t JobPieces(const WorkerPool& pool, std::size_t count, std::size_t minPieces) {
    const std::size_t most = kPiecesPerThread * std::min(pool.Threads() + 1, kMostSharing);
    // Rounded up, so a count of at least 1 gives at least one job, a number FileBody::Start
    // divides by. With minPieces 4, 9 pieces make at most 3 jobs.
    return std::min(most, (count + minPieces - 1) / minPieces);
}

std::uint64_t ParallelThreshold(const EngineOptions& options) {
    return options.parallelFrom != 0 ? options.parallelFrom : kParallelFrom;
}

WorkerPool* PoolOf(const EngineOptions& options) {
    return options.batch != nullptr && options.batch->Threads() > 1 ? options.batch->Pool() : nullptr;
}

void ReadExactly(CFile& file, unsigned char* buffer, std::size_t count, std::uint64_t offset,
                 const Observer& observer) {
    if (observer.beforeMainRead) observer.beforeMainRead(static_cast<unsigned>(count));
    if (PendingInterrupt() != 0) throw IoError{Kind::Interrupted, EINTR};
    try {
        // A short read throws IoError, which the handler below does not catch, so it leaves with
        // ENODATA as it is.
        if (file.ReadAt(buffer, static_cast<unsigned>(count), offset) != count)
            throw IoError{Kind::ReadFailed, ENODATA};
    } catch (const CFileException& e) {
        // A CFileException without a system error is taken as an interruption, not as a failed
        // read.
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

std::size_t CallBytes(std::uint64_t offset, std::size_t count) {
    // Never 0 while count is not, so the loops below advance. For 100000 bytes at offset 65000 the
    // calls take 536, 65536 and 33928 bytes.
    return std::min<std::size_t>(count, kWriteCall - offset % kWriteCall);
}

void WriteInCalls(CFile& file, const unsigned char* data, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        const std::size_t call = CallBytes(offset, count);
        WriteAll(file, data, call);
        data += call;
        count -= call;
        offset += call;
    }
}

// Returns the error instead of throwing, because FileBody::RunWriter calls it and is noexcept.
int WriteAllAt(CFile& file, const unsigned char* data, std::size_t count, std::uint64_t offset) {
    while (count > 0) {
        // After a short write the size is worked out anew from the new offset, so calls still end
        // on the same boundaries.
        const ssize_t n = ::pwrite(file.Descriptor(), data, CallBytes(offset, count), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write of 0 bytes sets no errno and would repeat forever, so it ends as a full device.
        if (n == 0) return ENOSPC;
        data += n;
        count -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

}  // namespace qv::engine
