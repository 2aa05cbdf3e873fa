// A small pool of threads that runs the pieces of posted jobs. The thread that posts a job takes
// part in it when it waits for it (Finish), so a job is done even when the pool has no thread at
// all. Handing out pieces takes no lock: a thread claims a piece with one atomic operation, and
// a thread that ran out of work keeps looking for a short while before it sleeps, so that the
// parts of a file (which follow each other within microseconds) find it awake. The pool's
// threads block every signal: signals reach the program's own threads as they would without it.
// One thread posts and finishes (a batch's); it keeps at most kMaxPending jobs unfinished.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class WorkerPool {
public:
    static constexpr unsigned kMaxPending = 16;
    static constexpr unsigned kMaxPieces = 0xFFFF;

    // run(context, i) for every i in [0, pieces), in any order and on any thread; run must not
    // throw, and what it works on must stay until Finish returns. pieces <= kMaxPieces.
    struct Job {
        void (*run)(void* context, unsigned piece) noexcept = nullptr;
        void* context = nullptr;
        unsigned pieces = 0;
    };
    using Ticket = std::uint64_t;

    // Starts up to `threads` threads; fewer when the system refuses more (Threads() tells).
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }

    Ticket Post(const Job& job);
    // Runs the job's pieces that no thread has taken yet on the calling thread, then waits until
    // every piece is done.
    void Finish(Ticket ticket);
    // Work is coming soon: sleeping threads get up and look for it for a while.
    void Wake();

private:
    struct Record {
        // The ticket (high 32 bits), the job's piece count and the next piece to hand out
        // (16 bits each), in one word: a thread claims a piece only while the record holds
        // that job, and learns the count from the same word.
        std::atomic<std::uint64_t> claim{0xFFFFFFFFu};
        std::atomic<unsigned> done{0};
        std::atomic<void (*)(void*, unsigned) noexcept> run{nullptr};
        std::atomic<void*> context{nullptr};
    };

    Record& RecordOf(Ticket ticket) { return m_records[ticket % kMaxPending]; }
    // Runs unclaimed pieces of the ticket's job until none is left; true when it ran any.
    bool RunPieces(Ticket ticket);
    void Work();
    // Returns when a ticket after `posted` exists, a wake-up came, or the pool stops.
    void Sleep(Ticket posted, std::uint64_t wakeups);
    void Stop();

    Record m_records[kMaxPending];
    std::atomic<Ticket> m_posted{0};  // tickets issued so far; the next is m_posted
    std::atomic<std::uint64_t> m_wakeups{0};
    std::atomic<unsigned> m_sleepers{0};
    std::atomic<unsigned> m_finishing{0};  // Finish calls waiting for other threads' pieces
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;                  // only for sleeping and waking
    std::condition_variable m_work;      // a job was posted, a wake-up came, or the pool stops
    std::condition_variable m_finished;  // a job's last piece is done
    std::vector<std::thread> m_threads;
};

}  // namespace qv
