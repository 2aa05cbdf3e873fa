// SPDX-License-Identifier: MIT
// A small pool of threads that runs the pieces of posted jobs. The thread that posts a job takes
// part in it when it waits for it (Finish), so a job is done even when the pool has no thread at
// all. Handing out pieces takes no lock: a thread claims a piece with one atomic operation.
//
// Threads cost only where there is work for them. None is started before the first job; a job
// gets one helper, and every thread that claims a piece while more are left calls the next one
// (an idle thread, a sleeping one, or a new one while fewer than the count run), so a one-piece
// job starts or wakes one thread and a job of many pieces as many as take part, or as many as
// the job allows (Job::callers); a thread that takes a long job of one piece calls one for the
// next such job still unclaimed (Job::callsNext). A thread without
// work keeps looking for a short while only while the posting thread still has jobs unfinished
// (the files ahead of a batch follow each other within microseconds), and only as long as its
// looks have lately paid; otherwise, and once that while is up, it sleeps until it is called. The pool's threads block every signal: signals reach the
// program's own threads as they would without it.
// One thread posts and finishes (a batch's); it keeps at most kMaxPending jobs unfinished and
// finishes each job once. While it waits in Finish it takes the unclaimed pieces of the other
// unfinished jobs that were posted as shared: with as many threads as processors, a poster
// that only waited would leave a processor idle (or take it from a thread with work).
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
    // (a large file's writer stays unfinished while the parts after it are posted)
    static constexpr unsigned kMaxPending = 64;
    static constexpr unsigned kMaxPieces = 0xFFFF;

    // run(context, i) for every i in [0, pieces), in any order and on any thread; run must not
    // throw, and what it works on must stay until Finish returns. pieces <= kMaxPieces.
    struct Job {
        void (*run)(void* context, unsigned piece) noexcept = nullptr;
        void* context = nullptr;
        unsigned pieces = 0;
        // The posting thread may run its pieces while it waits in Finish for another job: the
        // pieces are short and never wait for the posting thread themselves.
        bool shared = false;
        // At most this many threads are called for its pieces (the posting thread, which takes
        // them while it waits, apart): pieces fine enough to share out evenly need not wake a
        // thread each. Threads already looking for work take pieces all the same.
        unsigned callers = ~0u;
        // A job of one piece that takes long (a file ahead with a key to derive): a thread that
        // looks for work takes one job, so of several posted at once the others would wait for
        // the next post; the thread that takes such a job calls one more for the next such job
        // still unclaimed (within its callers).
        bool callsNext = false;
    };
    using Ticket = std::uint64_t;

    // A pool of up to `threads` threads, started as work comes.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The most threads the pool runs besides the posting thread: the count it was made with,
    // fewer once the system refused to start another.
    unsigned Threads() const { return m_capacity.load(std::memory_order_relaxed); }
    // The threads started so far.
    unsigned Started() const { return m_started.load(std::memory_order_relaxed); }

    Ticket Post(const Job& job);
    // Runs the job's pieces that no thread has taken yet on the calling thread, then, until
    // every piece is done, the unclaimed pieces of the shared jobs still unfinished, oldest
    // first, and waits once none is left. A piece's run must neither post nor finish.
    void Finish(Ticket ticket);
    // Runs one unclaimed piece of a shared unfinished job, for a posting thread that waits on
    // something else; true when it ran one. The piece's run must neither post nor finish.
    bool Help() { return RunShared(~Ticket{0}); }
    // Work is coming soon: one thread gets up (or is started) and looks for it for a while.
    void Wake();
    // Nothing more comes for a while (the posting thread syncs or wipes): until the next Post,
    // threads without work sleep at once, although jobs are unfinished.
    void Idle();

private:
    struct Record {
        // The ticket (high 32 bits), the job's piece count and the next piece to hand out
        // (16 bits each), in one word: a thread claims a piece only while the record holds
        // that job, and learns the count from the same word.
        std::atomic<std::uint64_t> claim{0xFFFFFFFFu};
        std::atomic<unsigned> done{0};
        std::atomic<void (*)(void*, unsigned) noexcept> run{nullptr};
        std::atomic<void*> context{nullptr};
        std::atomic<unsigned> callers{0};  // threads that may still be called for its pieces
        std::atomic<bool> callsNext{false};
        bool shared = false;  // read and written by the posting thread alone
    };

    Record& RecordOf(Ticket ticket) { return m_records[ticket % kMaxPending]; }
    // Runs unclaimed pieces of the ticket's job until none is left (or `most` of them); true
    // when it ran any. A pool thread (worker) does not count as looking while it runs a piece.
    bool RunPieces(Ticket ticket, bool worker, unsigned most = kMaxPieces);
    // One of the job's calls for a thread is used; false when none is left.
    static bool TakeCall(Record& record);
    // The job's last piece was claimed: a thread is called for the next job after it that calls
    // the next (Job::callsNext), has its one piece unclaimed and a call left.
    void CallForNext(Ticket ticket);
    // The posting thread: one unclaimed piece of a shared unfinished job other than `ticket`.
    bool RunShared(Ticket ticket);
    // Pieces are left to take: makes sure a thread comes for them (one already looking, one
    // woken, or one started).
    void CallHelper();
    // A job is unfinished or announced, and no Idle came since: work is likely to come soon.
    bool Expecting() const;
    void Start();
    void Work();
    // Returns when a ticket after `posted` exists, a call came, or the pool stops.
    void Sleep(Ticket posted, std::uint64_t calls);
    void Stop();

    Record m_records[kMaxPending];
    std::atomic<Ticket> m_posted{0};        // tickets issued so far; the next is m_posted
    std::atomic<unsigned> m_unfinished{0};  // posted jobs not yet finished
    std::atomic<bool> m_expected{false};    // a Wake since the last Post
    std::atomic<bool> m_idle{false};        // an Idle since the last Post
    std::atomic<std::uint64_t> m_calls{0};  // calls to a sleeping thread
    std::atomic<unsigned> m_looking{0};     // threads awake without work (or starting)
    std::atomic<unsigned> m_sleepers{0};
    std::atomic<unsigned> m_finishing{0};   // Finish calls waiting for other threads' pieces
    std::atomic<unsigned> m_capacity;
    std::atomic<unsigned> m_started{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;                  // for sleeping and waking
    std::condition_variable m_work;      // a job was posted, a thread is called, or the pool stops
    std::condition_variable m_finished;  // a job's last piece is done
    std::mutex m_threadsMutex;           // for starting and stopping threads
    std::vector<std::thread> m_threads;
};

}  // namespace qv
