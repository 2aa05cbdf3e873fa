// What the files of one batch share: the key's digest and Blowfish tables, computed once instead
// of once a file; the worker pool that enciphers the blocks of large files; and the block
// buffers. A batch command makes one and hands it to every EncryptFile / DecryptFile call; a call
// without one makes its own. Everything that held key material or file contents is wiped when
// the batch ends. One call at a time: a batch is not shared between threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/Blowfish.h"

namespace qv {

class WorkerPool;

class CipherBatch {
public:
    static constexpr unsigned kMaxThreads = 64;
    // In turn: one being read or written, two being enciphered.
    static constexpr unsigned kBuffers = 3;
    // Room before and after the bytes of a buffer: the digest goes before the first blocks, the
    // last block and the trailer byte after the last ones, so that each goes out in one write.
    static constexpr std::size_t kHeadRoom = 16;
    static constexpr std::size_t kTailRoom = 16;

    // threads: how many threads encipher the blocks of a large file, the calling thread
    // included (1..kMaxThreads; 1 keeps every file on the calling thread alone), at most the
    // processors this process may run on.
    explicit CipherBatch(unsigned threads = DefaultThreads());
    ~CipherBatch();
    CipherBatch(const CipherBatch&) = delete;
    CipherBatch& operator=(const CipherBatch&) = delete;

    unsigned Threads() const { return m_threads; }

    // QV_THREADS when it holds a valid count, else the processors this process may run on, at
    // most 8.
    static unsigned DefaultThreads();
    // The count that text gives (a whole number from 1 to kMaxThreads), or 0.
    static unsigned ParseThreads(const char* text);

    // The MD5 digest (16 bytes) and the Blowfish tables (direction 1: decryption) of key, made
    // at their first use and again whenever a call brings another key.
    const unsigned char* Digest(const unsigned char* key, std::uint32_t keyLength);
    const BlowfishCipher& Cipher(const unsigned char* key, std::uint32_t keyLength, int direction);

    // The pool of Threads() - 1 threads (started as work comes), made at its first use; null for
    // one thread.
    WorkerPool* Pool();

    // Buffer `which` (< kBuffers) with room for at least size bytes, plus kHeadRoom before and
    // kTailRoom after them. Its contents are kept until the next call for a larger size.
    unsigned char* Buffer(unsigned which, std::size_t size);

private:
    struct Storage {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
    };
    void UseKey(const unsigned char* key, std::uint32_t keyLength);
    static void Wipe(Storage& storage);

    unsigned m_threads;
    std::vector<unsigned char> m_key;  // the key the tables below were made from
    bool m_hasKey = false;
    unsigned char m_digest[16] = {};
    std::unique_ptr<BlowfishCipher> m_ciphers[2];  // encryption, decryption
    std::unique_ptr<WorkerPool> m_pool;
    Storage m_buffers[kBuffers];
};

}  // namespace qv
