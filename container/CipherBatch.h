// SPDX-License-Identifier: MIT
// What the files of one batch share: the worker pool that enciphers the pieces of large files,
// and the engine's buffers. A batch command makes one and hands it to every run of the engine; a
// run without one uses buffers of its own. Every buffer is wiped when it goes. One run at a time:
// a batch is not shared between threads. (The key's tables live in the codec, made once.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class WorkerPool;

class CipherBatch {
public:
    static constexpr unsigned kMaxThreads = 64;
    // The most threads any of a batch's work can use, the calling thread included: a part of a
    // file is cut for eight, and qvn's work ahead is eight files deep. More would only be woken
    // to look for work, so a count above this one gives this one.
    static constexpr unsigned kMostUseful = 8;
    // Parts of a file in turn: one being read or written, two being enciphered. Each has an
    // input and (where a codec's pieces change size) an output buffer.
    static constexpr unsigned kBuffers = 3;

    // threads: at most how many threads encipher the blocks of a large file, the calling thread
    // included (1..kMaxThreads; 1 keeps every file on the calling thread alone); never more than
    // the processors this process may run on, nor than kMostUseful. processors: when not 0, the
    // processors counted on in place of those (so that tests of the threads run alike on any
    // machine).
    explicit CipherBatch(unsigned threads = DefaultThreads(), unsigned processors = 0);
    ~CipherBatch();
    CipherBatch(const CipherBatch&) = delete;
    CipherBatch& operator=(const CipherBatch&) = delete;

    unsigned Threads() const { return m_threads; }

    // QV_THREADS when it holds a count other than 0, else the processors this process may run
    // on (or processors, when not 0), at most kMostUseful.
    static unsigned DefaultThreads() { return DefaultThreads(0); }
    static unsigned DefaultThreads(unsigned processors);
    // A count of threads as the user writes one (--threads N, QV_THREADS): a whole decimal number
    // from 0 to kMaxThreads, 0 for the default. False for anything else.
    static bool ParseThreads(const std::string& text, unsigned& count);
    // QV_THREADS, the one place it is read: its count, 0 when it is unset, empty or 0. False when
    // it holds anything else (text then tells what; count is 0).
    static bool ThreadsFromEnvironment(unsigned& count, std::string& text);

    // The pool of Threads() - 1 threads (started as work comes), made at its first use; null for
    // one thread.
    WorkerPool* Pool();

    // Buffer `which` (< 2 * kBuffers) with room for at least head bytes before the pointer
    // returned and size bytes from it. Its contents are kept until the next call for more.
    unsigned char* Buffer(unsigned which, std::size_t head, std::size_t size);

private:
    struct Storage {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
    };
    static void Wipe(Storage& storage);

    unsigned m_threads;
    std::unique_ptr<WorkerPool> m_pool;
    Storage m_buffers[2 * kBuffers];
};

}  // namespace qv
