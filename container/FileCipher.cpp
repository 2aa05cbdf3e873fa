// The container: a 16-byte MD5 digest of the key, the file in independent Blowfish blocks, and a
// trailer byte telling how much of the last block belongs to the file.
#include "container/FileCipher.h"

#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "container/ContainerTexts.h"
#include "container/CoreTestHooks.h"
#include "crypto/Blowfish.h"
#include "crypto/Md5.h"
#include "platform/base/CFile.h"
#include "platform/base/CString.h"
#include "platform/base/ErrorText.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/MessageBox.h"
#include "platform/base/Scrub.h"
#include "platform/base/StagedFile.h"

namespace qv::hooks {
void (*afterOutputSync)(const char*, bool) = nullptr;
void (*beforeMainRead)(unsigned) = nullptr;
}  // namespace qv::hooks

namespace {

constexpr unsigned kBlock = 8;
constexpr unsigned kChunk = 4016;          // 502 blocks: the unit of the format's filler rule
constexpr unsigned kChunksPerCall = 16;    // the I/O moves up to 16 chunks per system call
constexpr unsigned kBufferSize = kChunk * kChunksPerCall;
constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;  // lengths are 32-bit in the format

using qv::texts::kDecryptFailed;
using qv::texts::kEncryptFailed;
using qv::texts::kOpenFailed;
using qv::texts::kOpenFailedShort;
using qv::texts::kTooLarge;
using qv::texts::kWrongPassword;

void Show(const CString& message) { MessageBoxA(nullptr, message, nullptr, MB_OK); }

void ShowPath(const char* format, const char* path) {
    CString message;
    message.Format(format, path);
    Show(message);
}

// A file error with a cause is reported; one with cause none passes in silence.
void ReportFileError(const char* format, const char* path, const CFileException& e) {
    if (e.m_cause <= CFileException::none) return;
    CString message;
    message.Format(format, path, qv::ErrorText(e.m_lOsError).c_str());
    Show(message);
}

void Md5Of(const unsigned char* key, std::uint32_t keyLength, unsigned char digest[16]) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, key, keyLength);
    Md5Final(digest, &context);
    qv::SecureScrub(&context, sizeof context);  // its input still holds the key bytes
}

// A read of the main phase: the loops take their counts from the length measured at the start,
// so fewer bytes than asked for means that the file was shortened meanwhile (the lock is only
// advisory). That is a file error: the output would otherwise be reported whole while it holds
// garbage, and its source might then be wiped. A pending signal ends the main phase here, as a
// file error without a cause (which is not reported).
void ReadExactly(CFile& file, void* buffer, unsigned count) {
    if (qv::hooks::beforeMainRead) qv::hooks::beforeMainRead(count);
    if (qv::PendingInterrupt() != 0) throw CFileException(CFileException::none, EINTR);
    if (file.Read(buffer, count) != count) throw CFileException(CFileException::endOfFile, ENODATA);
}

constexpr unsigned kBuffers = 3;  // in turn: one being read, one transformed, one written

// The block buffers of one call, wiped when the call ends.
class BlockBuffer {
public:
    BlockBuffer() : m_bytes(new unsigned char[kBuffers * kBufferSize]) {}
    ~BlockBuffer() { qv::SecureScrub(m_bytes.get(), kBuffers * kBufferSize); }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    unsigned char* Data(unsigned which = 0) { return m_bytes.get() + which * kBufferSize; }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
};

// Reads ahead and writes behind on a second thread while the caller transforms a buffer. The
// reads keep their order on the source, the writes theirs on the destination. The first failure
// stops all further reading and writing; its error is raised on the caller's thread at the next
// Wait or Drain.
class BackgroundIo {
public:
    BackgroundIo(CFile& source, CFile& destination)
        : m_source(source), m_destination(destination), m_thread([this] { Run(); }) {}
    ~BackgroundIo() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    BackgroundIo(const BackgroundIo&) = delete;
    BackgroundIo& operator=(const BackgroundIo&) = delete;

    void Read(unsigned char* buffer, unsigned size) { Queue({false, buffer, size}); }
    void Write(unsigned char* buffer, unsigned size) { Queue({true, buffer, size}); }
    // Waits until nothing is queued or running on buffer.
    void Wait(const unsigned char* buffer) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || !Busy(buffer); });
        if (m_failed) throw m_error;
    }
    // Waits until everything queued is done.
    void Drain() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || (m_count == 0 && m_running == nullptr); });
        if (m_failed) throw m_error;
    }

private:
    struct Op {
        bool write;
        unsigned char* data;
        unsigned size;
    };
    static constexpr unsigned kQueue = kBuffers + 1;

    void Queue(const Op& op) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ops[(m_first + m_count) % kQueue] = op;
            ++m_count;
        }
        m_changed.notify_all();
    }
    bool Busy(const unsigned char* buffer) const {
        for (unsigned i = 0; i < m_count; ++i)
            if (m_ops[(m_first + i) % kQueue].data == buffer) return true;
        return m_running == buffer;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || (m_count > 0 && !m_failed); });
            if (m_stop) return;
            const Op op = m_ops[m_first];
            m_first = (m_first + 1) % kQueue;
            --m_count;
            m_running = op.data;
            lock.unlock();
            bool failed = false;
            CFileException error;
            try {
                if (op.write) {
                    m_destination.Write(op.data, op.size);
                } else {
                    ReadExactly(m_source, op.data, op.size);
                }
            } catch (const CFileException& e) {
                failed = true;
                error = e;
            }
            lock.lock();
            m_running = nullptr;
            if (failed) {
                m_failed = true;
                m_error = error;
                m_count = 0;
            }
            m_changed.notify_all();
        }
    }

    CFile& m_source;
    CFile& m_destination;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Op m_ops[kQueue] = {};
    unsigned m_first = 0;
    unsigned m_count = 0;
    const unsigned char* m_running = nullptr;
    bool m_stop = false;
    bool m_failed = false;
    CFileException m_error;
    std::thread m_thread;  // last: starts once everything above exists
};

// Runs of at least this many bytes do their I/O on a second thread.
constexpr std::uint64_t kBackgroundFrom = 4 * std::uint64_t{kBufferSize};

// Transforms count bytes (a multiple of 8) of source into destination, in calls of up to 16
// whole chunks when whole is true, else in one call. lastBlock receives the first block of the
// last chunk (whole) or the last block (singles): the block that a 4016-byte buffer would hold
// at its start afterwards.
void TransformRun(CFile& source, CFile& destination, BlowfishCipher& cipher, BlockBuffer& buffers,
                  std::uint64_t count, bool whole, unsigned char lastBlock[kBlock],
                  std::atomic<std::uint64_t>* bytesDone) {
    const auto transform = [&](unsigned char* buffer, unsigned bytes) {
        cipher.ProcessBlocks(buffer, bytes / kBlock);
        const unsigned last = whole ? bytes - kChunk : bytes - kBlock;
        std::memcpy(lastBlock, buffer + last, kBlock);
        if (bytesDone) bytesDone->fetch_add(bytes, std::memory_order_relaxed);
    };
    const auto piece = [](std::uint64_t left) {
        return static_cast<unsigned>(left < kBufferSize ? left : kBufferSize);
    };

    std::unique_ptr<BackgroundIo> io;
    if (count >= kBackgroundFrom) {
        try {
            io = std::make_unique<BackgroundIo>(source, destination);
        } catch (const std::system_error&) {
            // no thread to be had: the I/O is done in turn
        }
    }
    if (!io) {
        while (count > 0) {
            const unsigned bytes = piece(count);
            ReadExactly(source, buffers.Data(), bytes);
            transform(buffers.Data(), bytes);
            destination.Write(buffers.Data(), bytes);
            count -= bytes;
        }
        return;
    }

    unsigned sizes[kBuffers] = {};
    std::uint64_t toRead = count;
    unsigned nextRead = 0;
    const auto readAhead = [&] {
        if (toRead == 0) return;
        unsigned char* buffer = buffers.Data(nextRead);
        io->Wait(buffer);  // its earlier write is done
        sizes[nextRead] = piece(toRead);
        io->Read(buffer, sizes[nextRead]);
        toRead -= sizes[nextRead];
        nextRead = (nextRead + 1) % kBuffers;
    };
    readAhead();
    for (unsigned current = 0; count > 0; current = (current + 1) % kBuffers) {
        readAhead();
        unsigned char* buffer = buffers.Data(current);
        io->Wait(buffer);  // its read is done
        transform(buffer, sizes[current]);
        io->Write(buffer, sizes[current]);
        count -= sizes[current];
    }
    io->Drain();
}

// Transforms the first `length` bytes of source block by block: whole chunks, then single
// blocks. Returns in lastBlock what the start of a 4016-byte block buffer would hold.
void TransformBlocks(CFile& source, CFile& destination, BlowfishCipher& cipher,
                     BlockBuffer& buffers, std::uint64_t length, unsigned char lastBlock[kBlock],
                     std::atomic<std::uint64_t>* bytesDone) {
    const std::uint64_t chunkBytes = length / kChunk * kChunk;
    const std::uint64_t singleBytes = (length % kChunk) / kBlock * kBlock;
    TransformRun(source, destination, cipher, buffers, chunkBytes, true, lastBlock, bytesDone);
    TransformRun(source, destination, cipher, buffers, singleBytes, false, lastBlock, bytesDone);
}

// Opens the new file for destinationPath (see StagedFile::Create); false when the destination
// cannot be had: a folder that cannot be written, an entry that is not a regular file, or the
// source itself.
bool CreateOutput(qv::StagedFile& output, const char* destinationPath, const struct stat& source) {
    return output.Create(destinationPath, &source, nullptr);
}

// Puts the whole output in place: the source's metadata, a sync where the options or a
// replaced file ask for one, the rename, and the folder's sync when a wipe is to follow.
void CommitOutput(qv::StagedFile& output, const struct stat& source, const char* destinationPath,
                  const qv::OutputOptions& options) {
    output.TakeMetadataFrom(source);
    if (options.syncToDevice || (options.mayReplace && output.FinalExists())) {
        output.File().Flush();
        if (qv::hooks::afterOutputSync) qv::hooks::afterOutputSync(destinationPath, false);
    }
    output.Commit(options.mayReplace);
    if (options.syncToDevice) {
        const int error = output.SyncFolder();
        if (error != 0) throw CFileException::FromOsError(error);
        if (qv::hooks::afterOutputSync) qv::hooks::afterOutputSync(destinationPath, true);
    }
}

// Takes the status of the opened source; records it for the caller.
struct stat SourceStatus(CFile& source, const qv::OutputOptions& options) {
    struct stat status {};
    source.GetStatus(status);
    if (options.sourceRead) *options.sourceRead = qv::FileIdentity::Of(status);
    return status;
}

}  // namespace

unsigned char FileCipher::TrailerByte(unsigned r) {
    return static_cast<unsigned char>(r % kBlock == 0 ? 1 : 9 - r % kBlock);
}

int FileCipher::EncryptFile(const char* sourcePath, const char* destinationPath,
                            const unsigned char* key, std::uint32_t keyLength,
                            const qv::OutputOptions& options) {
    BlowfishEncryptor cipher(key, keyLength);
    unsigned char digest[16];
    Md5Of(key, keyLength, digest);
    BlockBuffer buffer;

    CFile source;
    if (!source.Open(sourcePath, CFile::modeRead)) {
        ShowPath(kOpenFailed, sourcePath);
        return 0;
    }
    struct stat status {};
    try {
        status = SourceStatus(source, options);
    } catch (const CFileException& e) {
        ReportFileError(kEncryptFailed, sourcePath, e);
        return 0;
    }

    // Probe: the source can be read before the destination is created.
    std::uint64_t length = 0;
    try {
        source.Read(buffer.Data(), 1);
        length = source.GetLength();
    } catch (const CFileException& e) {
        ReportFileError(kEncryptFailed, sourcePath, e);
        if (e.m_cause > CFileException::none) return 0;
    }
    if (length >= kLimit) {
        ShowPath(kTooLarge, sourcePath);
        return 0;
    }

    qv::StagedFile output;
    if (!CreateOutput(output, destinationPath, status)) {
        ShowPath(kOpenFailed, destinationPath);
        return 0;
    }
    CFile& destination = output.File();

    try {
        destination.Write(digest, sizeof digest);
        source.SeekToBegin();

        // Until a block has passed through, the filler is zeros.
        unsigned char lastBlock[kBlock] = {};
        TransformBlocks(source, destination, cipher, buffer, length, lastBlock, options.bytesDone);

        const unsigned r = static_cast<unsigned>(length % kBlock);
        if (r != 0) {
            ReadExactly(source, lastBlock, r);
            cipher.ProcessBlocks(lastBlock, 1);
            destination.Write(lastBlock, kBlock);
        }
        qv::SecureScrub(lastBlock, sizeof lastBlock);
        const unsigned char trailer = TrailerByte(r);
        destination.Write(&trailer, 1);

        source.Close();
        CommitOutput(output, status, destinationPath, options);
    } catch (const CFileException& e) {
        ReportFileError(kEncryptFailed, sourcePath, e);
        return 0;
    }
    return 1;
}

namespace {

// A well-formed container has a trailer byte from 1 to 8; any other value can only come from a
// damaged file.
bool ValidTrailer(unsigned char trailer) { return trailer >= 1 && trailer <= kBlock; }

}  // namespace

int FileCipher::DecryptFile(const char* sourcePath, const char* destinationPath,
                            const unsigned char* key, std::uint32_t keyLength,
                            const qv::OutputOptions& options) {
    unsigned char digest[16];
    Md5Of(key, keyLength, digest);
    BlowfishDecryptor cipher(key, keyLength);

    CFile source;
    if (!source.Open(sourcePath, CFile::modeRead)) {
        ShowPath(kOpenFailed, sourcePath);
        return 0;
    }
    struct stat status {};
    std::uint64_t length = 0;
    unsigned char stored[16] = {};
    try {
        status = SourceStatus(source, options);
    } catch (const CFileException& e) {
        ReportFileError(kDecryptFailed, sourcePath, e);
        return 0;
    }
    try {
        length = source.GetLength();
        source.Read(stored, sizeof stored);
    } catch (const CFileException& e) {
        ReportFileError(kDecryptFailed, sourcePath, e);
        if (e.m_cause > CFileException::none) return 0;
    }
    if (length >= kLimit) {
        ShowPath(kTooLarge, sourcePath);
        return 0;
    }
    // A container without a byte after its last whole block has no trailer, and one whose
    // trailer is out of range is damaged: both are refused like a wrong password, before any
    // output exists.
    bool accepted = length >= 16 && std::memcmp(stored, digest, sizeof digest) == 0 &&
                    (length - 16) % kBlock != 0;
    if (accepted) {
        unsigned char trailer = 0;
        try {
            source.Seek(static_cast<std::int64_t>(length - 1), CFile::begin);
            accepted = source.Read(&trailer, 1) == 1 && ValidTrailer(trailer);
            source.Seek(sizeof stored, CFile::begin);
        } catch (const CFileException& e) {
            ReportFileError(kDecryptFailed, sourcePath, e);
            return 0;
        }
    }
    if (!accepted) {
        ShowPath(kWrongPassword, sourcePath);
        return 0;  // the source is closed by its destructor; nothing was written
    }

    qv::StagedFile output;
    if (!CreateOutput(output, destinationPath, status)) {
        ShowPath(kOpenFailedShort, destinationPath);
        return 0;
    }
    CFile& destination = output.File();

    try {
        const std::uint64_t n = length - 16;  // body and trailer
        BlockBuffer buffer;
        unsigned char lastBlock[kBlock];
        TransformBlocks(source, destination, cipher, buffer, n, lastBlock, options.bytesDone);
        qv::SecureScrub(lastBlock, sizeof lastBlock);

        unsigned char trailer = 0;
        ReadExactly(source, &trailer, 1);
        // Checked again: the file may have been changed since the first look.
        if (!ValidTrailer(trailer)) throw CFileException(CFileException::invalidFile, EBADMSG);
        destination.SetLength(static_cast<std::int64_t>(n) - trailer);

        source.Close();
        CommitOutput(output, status, destinationPath, options);
    } catch (const CFileException& e) {
        ReportFileError(kDecryptFailed, sourcePath, e);
        return 0;
    }
    return 1;
}
