// The main phase of EncryptFile and DecryptFile: the source is read in order, in parts of up to
// kSlotChunks whole 4016-byte chunks; the blocks of a part are enciphered by the batch's worker
// pool (the calling thread taking part) while the calling thread writes the parts before it and
// reads those after it; the parts are written in order. Every read and write, and so every file
// error, happens on the calling thread. The bytes written are exactly those of one 4016-byte
// buffer processed one block at a time, filler included. A file of fewer than kParallelFrom
// bytes of blocks stays on the calling thread: one read, and one write for the whole container.
#pragma once
#include <atomic>
#include <cstdint>

#include "container/CipherBatch.h"
#include "container/WorkerPool.h"
#include "crypto/Blowfish.h"
#include "platform/base/CFile.h"

namespace qv {

// A read of the main phase: count bytes or a file error. The lengths come from the size measured
// at the start, so fewer bytes mean that the file was shortened meanwhile (its lock is only
// advisory); the output would otherwise be reported whole while it holds garbage, and its source
// might then be wiped. A pending signal ends the main phase here, as a file error without a
// cause (which is not reported).
void ReadExactly(CFile& file, void* buffer, unsigned count);

// A well-formed container has a trailer byte from 1 to 8; any other value can only come from a
// damaged file.
inline bool ValidTrailer(unsigned char trailer) { return trailer >= 1 && trailer <= 8; }

class BlockPipeline {
public:
    static constexpr unsigned kChunk = 4016;      // 502 blocks: the unit of the format's filler rule
    static constexpr unsigned kSlotChunks = 261;  // about 1 MiB a read and a write
    static constexpr unsigned kSlotBytes = kChunk * kSlotChunks;
    // Files with fewer bytes of blocks are enciphered on the calling thread alone: below it,
    // handing pieces to the pool costs more than it saves (benchmarks/bench_container.cpp,
    // BM_BatchOfFiles built with the pool from 4 KiB on: one thread / eight, 16 KiB 116 / 123 us,
    // 32 KiB 149 / 140 us, 64 KiB 258 / 145 us). The definition QV_PARALLEL_FROM overrides it
    // for such measurements.
#ifdef QV_PARALLEL_FROM
    static constexpr unsigned kParallelFrom = QV_PARALLEL_FROM;
#else
    static constexpr unsigned kParallelFrom = 32 * 1024;
#endif

    // bytesDone, when given, counts the source's bytes done so far (for a progress display).
    BlockPipeline(CFile& source, CFile& destination, const BlowfishCipher& cipher, CipherBatch& batch,
                  std::atomic<std::uint64_t>* bytesDone = nullptr);
    ~BlockPipeline();  // waits for the pool's work on its buffers, then wipes what it kept
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // Called once the length of the file to be read is known, before the output is made: when the
    // file will be enciphered by the pool, its threads get up meanwhile.
    static void Prepare(CipherBatch& batch, std::uint64_t length);

    // From the source's position: the first `length` bytes of the plain file become the
    // container's digest, body and trailer byte, written from the destination's position.
    void Encrypt(const unsigned char digest[16], std::uint64_t length);
    // From the source's position: the n bytes after a container's digest (body and trailer
    // byte; n mod 8 is not 0) become the plain file, whose length is set to n minus the trailer.
    // A trailer byte that is not valid is a file error (EBADMSG).
    void Decrypt(std::uint64_t n);

private:
    struct Slot {
        BlockPipeline* owner = nullptr;
        unsigned char* data = nullptr;
        std::uint64_t at = 0;  // offset of data[0] in the run
        unsigned bytes = 0;    // read into data
        unsigned blocks = 0;   // of them to encipher
        unsigned blocksPerPiece = 0;
        bool posted = false;
        WorkerPool::Ticket ticket = 0;
    };

    // Reads readBytes, enciphering the first cipherBytes of them, and hands each part in turn
    // to Complete.
    void Run(std::uint64_t readBytes, std::uint64_t cipherBytes, bool encrypt);
    void Start(Slot& slot);
    void WaitFor(Slot& slot);
    void CompleteEncrypted(Slot& slot, bool first, bool last);
    void CompleteDecrypted(Slot& slot, bool last);
    static void RunPiece(void* context, unsigned piece) noexcept;

    CFile& m_source;
    CFile& m_destination;
    const BlowfishCipher& m_cipher;
    CipherBatch& m_batch;
    std::atomic<std::uint64_t>* m_bytesDone;
    WorkerPool* m_pool = nullptr;
    Slot m_slots[CipherBatch::kBuffers];

    // Encryption: the digest, the plain length, and the filler's source: the enciphered block
    // that a 4016-byte buffer would hold at its start before the last partial block is read.
    const unsigned char* m_digest = nullptr;
    std::uint64_t m_length = 0;
    std::uint64_t m_fillerAt = 0;
    bool m_hasFiller = false;
    unsigned char m_lastBlock[8] = {};
    // Decryption: body and trailer length.
    std::uint64_t m_n = 0;
};

}  // namespace qv
