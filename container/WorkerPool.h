// A small pool of threads that runs the pieces of posted jobs. The thread that posts a job takes
// part in it when it waits for it (Finish), so a job is done even when the pool has no thread at
// all. The pool's threads block every signal: signals reach the program's own threads as they
// would without the pool.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class WorkerPool {
public:
    // A job of `pieces` independent pieces: run(context, i) for every i in [0, pieces), in any
    // order and on any thread. run must not throw. The job belongs to its poster and must live
    // until Finish returns.
    struct Job {
        void (*run)(void* context, unsigned piece) noexcept = nullptr;
        void* context = nullptr;
        unsigned pieces = 0;

    private:
        friend class WorkerPool;
        std::atomic<unsigned> next{0};  // the next piece to hand out
        unsigned active = 0;            // pool threads working on the job (under the pool's mutex)
    };

    // Starts up to `threads` threads; fewer when the system refuses more (Threads() tells).
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }

    // Queues the job behind those posted before it.
    void Post(Job& job);
    // Runs the job's pieces that no thread has taken yet on the calling thread, then waits until
    // every piece is done.
    void Finish(Job& job);

private:
    void Work();
    void Stop();  // ends and joins every thread
    // Runs pieces of job until none is left to hand out.
    void RunPieces(Job& job);

    std::mutex m_mutex;
    std::condition_variable m_work;      // a job was posted, or the pool stops
    std::condition_variable m_finished;  // the last pool thread left a job
    std::deque<Job*> m_queue;            // jobs that may have pieces not yet handed out
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace qv
