#include "container/BlockPipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "container/CoreTestHooks.h"
#include "container/FileCipher.h"
#include "platform/base/Interruption.h"
#include "platform/base/Scrub.h"

namespace qv {
namespace {

constexpr unsigned kBlock = 8;
// A piece of a job has at least this many blocks (8 KiB), so that handing it to another thread
// costs little against enciphering it.
constexpr unsigned kMinPieceBlocks = 1024;
// Pieces of a job per enciphering thread: a thread that is late takes fewer of them.
constexpr unsigned kPiecesPerThread = 2;
// A file enciphered by the pool is read in at least this many parts, so that the pool works on
// one while the calling thread reads and writes the others.
constexpr unsigned kMinParts = 4;

}  // namespace

void ReadExactly(CFile& file, void* buffer, unsigned count) {
    if (hooks::beforeMainRead) hooks::beforeMainRead(count);
    if (PendingInterrupt() != 0) throw CFileException(CFileException::none, EINTR);
    if (file.Read(buffer, count) != count) throw CFileException(CFileException::endOfFile, ENODATA);
}

BlockPipeline::BlockPipeline(CFile& source, CFile& destination, const BlowfishCipher& cipher,
                             CipherBatch& batch, std::atomic<std::uint64_t>* bytesDone)
    : m_source(source), m_destination(destination), m_cipher(cipher), m_batch(batch), m_bytesDone(bytesDone) {
    for (Slot& slot : m_slots) slot.owner = this;
}

BlockPipeline::~BlockPipeline() {
    // After a file error: the pool may still be enciphering pieces that will not be written.
    // They are finished in the order they were read.
    for (;;) {
        Slot* first = nullptr;
        for (Slot& slot : m_slots)
            if (slot.posted && (first == nullptr || slot.at < first->at)) first = &slot;
        if (first == nullptr) break;
        m_pool->Finish(first->ticket);
        first->posted = false;
    }
    SecureScrub(m_lastBlock, sizeof m_lastBlock);
}

namespace {

bool UsesPool(const CipherBatch& batch, std::uint64_t cipherBytes) {
    return cipherBytes >= BlockPipeline::kParallelFrom && batch.Threads() > 1;
}

}  // namespace

void BlockPipeline::Prepare(CipherBatch& batch, std::uint64_t length) {
    if (!UsesPool(batch, length / kBlock * kBlock)) return;
    if (WorkerPool* pool = batch.Pool()) pool->Wake();
}

void BlockPipeline::Encrypt(const unsigned char digest[16], std::uint64_t length) {
    m_digest = digest;
    m_length = length;
    // The block that a 4016-byte buffer holds at its start once the whole blocks are done: the
    // last single block after the last whole chunk, else the first block of the last chunk.
    const std::uint64_t blockBytes = length / kBlock * kBlock;
    const std::uint64_t chunks = length / kChunk;
    const std::uint64_t singles = (length % kChunk) / kBlock;
    m_hasFiller = chunks > 0 || singles > 0;
    m_fillerAt = singles > 0 ? blockBytes - kBlock : blockBytes - kChunk;
    Run(length, blockBytes, true);
}

void BlockPipeline::Decrypt(std::uint64_t n) {
    m_n = n;
    const std::uint64_t blockBytes = n / kBlock * kBlock;
    Run(blockBytes + 1, blockBytes, false);  // the blocks, then the trailer byte
}

void BlockPipeline::Run(std::uint64_t readBytes, std::uint64_t cipherBytes, bool encrypt) {
    constexpr unsigned kLag = CipherBatch::kBuffers - 1;  // parts being enciphered meanwhile
    std::uint64_t partBytes = kSlotBytes;
    if (UsesPool(m_batch, cipherBytes)) {
        m_pool = m_batch.Pool();
        if (m_pool != nullptr && m_pool->Threads() == 0) m_pool = nullptr;
        if (m_pool != nullptr) {
            const std::uint64_t part = (readBytes + kMinParts - 1) / kMinParts;
            partBytes = std::min<std::uint64_t>(kSlotBytes, (part + kChunk - 1) / kChunk * kChunk);
        }
    }
    const std::uint64_t count = readBytes == 0 ? 1 : (readBytes + partBytes - 1) / partBytes;
    const auto complete = [&](std::uint64_t k) {
        Slot& slot = m_slots[k % CipherBatch::kBuffers];
        if (encrypt) {
            CompleteEncrypted(slot, k == 0, k + 1 == count);
        } else {
            CompleteDecrypted(slot, k + 1 == count);
        }
        if (m_bytesDone) m_bytesDone->fetch_add(slot.bytes, std::memory_order_relaxed);
    };
    for (std::uint64_t k = 0; k < count; ++k) {
        const unsigned which = static_cast<unsigned>(k % CipherBatch::kBuffers);
        Slot& slot = m_slots[which];
        slot.at = k * partBytes;
        slot.bytes = static_cast<unsigned>(std::min(partBytes, readBytes - slot.at));
        slot.data = m_batch.Buffer(which, slot.bytes);
        if (slot.bytes > 0) ReadExactly(m_source, slot.data, slot.bytes);
        const std::uint64_t end = std::min(slot.at + slot.bytes, cipherBytes);
        slot.blocks = end > slot.at ? static_cast<unsigned>((end - slot.at) / kBlock) : 0;
        Start(slot);
        // While the pool enciphers the parts read since, an earlier one is finished and written.
        if (k >= kLag) complete(k - kLag);
    }
    for (std::uint64_t k = count > kLag ? count - kLag : 0; k < count; ++k) complete(k);
}

void BlockPipeline::Start(Slot& slot) {
    slot.posted = false;
    if (m_pool == nullptr || slot.blocks == 0) return;
    const unsigned most = kPiecesPerThread * (m_pool->Threads() + 1);
    const unsigned pieces = std::min(most, (slot.blocks + kMinPieceBlocks - 1) / kMinPieceBlocks);
    slot.blocksPerPiece = (slot.blocks + pieces - 1) / pieces;
    WorkerPool::Job job;
    job.run = &BlockPipeline::RunPiece;
    job.context = &slot;
    job.pieces = (slot.blocks + slot.blocksPerPiece - 1) / slot.blocksPerPiece;
    slot.ticket = m_pool->Post(job);
    slot.posted = true;
}

void BlockPipeline::RunPiece(void* context, unsigned piece) noexcept {
    const Slot& slot = *static_cast<const Slot*>(context);
    const unsigned first = piece * slot.blocksPerPiece;
    const unsigned count = std::min(slot.blocksPerPiece, slot.blocks - first);
    slot.owner->m_cipher.ProcessBlocks(slot.data + std::size_t{first} * kBlock, count);
}

void BlockPipeline::WaitFor(Slot& slot) {
    if (slot.posted) {
        m_pool->Finish(slot.ticket);
        slot.posted = false;
    } else {
        m_cipher.ProcessBlocks(slot.data, slot.blocks);
    }
}

void BlockPipeline::CompleteEncrypted(Slot& slot, bool first, bool last) {
    WaitFor(slot);
    const std::uint64_t blockBytes = std::uint64_t{slot.blocks} * kBlock;
    if (m_hasFiller && m_fillerAt >= slot.at && m_fillerAt < slot.at + blockBytes)
        std::memcpy(m_lastBlock, slot.data + (m_fillerAt - slot.at), kBlock);

    unsigned char* begin = slot.data;
    unsigned char* end = slot.data + slot.bytes;
    if (first) {
        begin -= 16;  // the head room
        std::memcpy(begin, m_digest, 16);
    }
    if (last) {
        const unsigned r = static_cast<unsigned>(m_length % kBlock);
        if (r != 0) {
            // The last r plain bytes, then the filler; into the tail room.
            unsigned char* block = end - r;
            std::memcpy(block + r, m_lastBlock + r, kBlock - r);
            m_cipher.ProcessBlocks(block, 1);
            end = block + kBlock;
        }
        *end++ = FileCipher::TrailerByte(r);
    }
    m_destination.Write(begin, static_cast<unsigned>(end - begin));
}

void BlockPipeline::CompleteDecrypted(Slot& slot, bool last) {
    WaitFor(slot);
    const unsigned blockBytes = slot.blocks * kBlock;
    if (!last) {
        m_destination.Write(slot.data, blockBytes);
        return;
    }
    // The output is empty but for what was written: when its final length falls within this
    // piece, writing only that much leaves what setting the length would.
    const unsigned char trailer = slot.data[slot.bytes - 1];
    if (!ValidTrailer(trailer)) throw CFileException(CFileException::invalidFile, EBADMSG);
    const std::int64_t length = static_cast<std::int64_t>(m_n) - trailer;
    const std::int64_t at = static_cast<std::int64_t>(slot.at);
    if (length >= at && length <= at + blockBytes) {
        m_destination.Write(slot.data, static_cast<unsigned>(length - at));
        return;
    }
    m_destination.Write(slot.data, blockBytes);
    m_destination.SetLength(length);
}

}  // namespace qv
