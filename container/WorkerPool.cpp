#include "container/WorkerPool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>

namespace qv {

WorkerPool::WorkerPool(unsigned threads) {
    // New threads inherit the signal mask of the one that creates them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        m_threads.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // no more threads to be had: the pool works with those it has
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        Stop();
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
}

void WorkerPool::Post(Job& job) {
    job.next.store(0, std::memory_order_relaxed);
    job.active = 0;
    if (job.pieces == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(&job);
    }
    if (job.pieces >= m_threads.size()) {
        m_work.notify_all();
    } else {
        for (unsigned i = 0; i < job.pieces; ++i) m_work.notify_one();
    }
}

void WorkerPool::RunPieces(Job& job) {
    for (;;) {
        const unsigned piece = job.next.fetch_add(1, std::memory_order_relaxed);
        if (piece >= job.pieces) return;
        job.run(job.context, piece);
    }
}

void WorkerPool::Finish(Job& job) {
    if (job.pieces == 0) return;
    RunPieces(job);
    // Every piece is handed out; once no pool thread works on the job any more, all are done
    // (their results published by the mutex) and none will touch the job again.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), &job), m_queue.end());
    m_finished.wait(lock, [&] { return job.active == 0; });
}

void WorkerPool::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        Job* job = m_queue.front();
        if (job->next.load(std::memory_order_relaxed) >= job->pieces) {
            m_queue.pop_front();  // every piece is handed out
            continue;
        }
        ++job->active;
        lock.unlock();
        RunPieces(*job);
        lock.lock();
        if (--job->active == 0) m_finished.notify_all();
    }
}

}  // namespace qv
