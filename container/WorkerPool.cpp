#include "container/WorkerPool.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <system_error>

namespace qv {
namespace {

// How long a thread without work keeps looking for more before it sleeps: about the time the
// calling thread takes to read and write one part of a large file, so that the pool stays awake
// through a file and from one file of a batch to the next. Waking a sleeping thread takes tens
// of microseconds on a virtual machine, longer than a piece of a small file (1 GiB on tmpfs,
// 8 threads, alternating runs: 1.33x the time of cat with 100 us, 1.22x with 600 us).
constexpr auto kLookFor = std::chrono::microseconds(500);
// How long Finish waits by looking before it sleeps.
constexpr auto kWaitFor = std::chrono::microseconds(50);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

constexpr std::uint64_t Claim(WorkerPool::Ticket ticket, unsigned pieces, unsigned next) {
    return (ticket << 32) | (std::uint64_t{pieces} << 16) | next;
}
constexpr std::uint32_t TicketOf(std::uint64_t claim) { return static_cast<std::uint32_t>(claim >> 32); }
constexpr unsigned PiecesOf(std::uint64_t claim) { return static_cast<unsigned>(claim >> 16) & 0xFFFFu; }
constexpr unsigned NextOf(std::uint64_t claim) { return static_cast<unsigned>(claim) & 0xFFFFu; }

// Looks (pausing in between) until done() or the time is up; true when done.
template <typename Done>
bool LookUntil(Done done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            Pause();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace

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

WorkerPool::Ticket WorkerPool::Post(const Job& job) {
    if (job.pieces > kMaxPieces) throw std::length_error("WorkerPool: too many pieces");
    const Ticket ticket = m_posted.load(std::memory_order_relaxed);
    // The record was last used kMaxPending tickets ago, for a job that was finished since: no
    // thread claims from it any more.
    Record& record = RecordOf(ticket);
    record.run.store(job.run, std::memory_order_relaxed);
    record.context.store(job.context, std::memory_order_relaxed);
    record.done.store(0, std::memory_order_relaxed);
    record.claim.store(Claim(ticket, job.pieces, 0), std::memory_order_release);
    m_posted.store(ticket + 1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_work.notify_all();
    }
    return ticket;
}

void WorkerPool::Wake() {
    m_wakeups.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_work.notify_all();
    }
}

bool WorkerPool::RunPieces(Ticket ticket) {
    Record& record = RecordOf(ticket);
    bool ran = false;
    for (;;) {
        std::uint64_t claim = record.claim.load(std::memory_order_acquire);
        if (TicketOf(claim) != static_cast<std::uint32_t>(ticket)) return ran;  // another job's by now
        const unsigned piece = NextOf(claim);
        const unsigned pieces = PiecesOf(claim);
        if (piece >= pieces) return ran;
        if (!record.claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed))
            continue;
        // Claimed while the record held this job: its fields are this job's until it is done.
        record.run.load(std::memory_order_relaxed)(record.context.load(std::memory_order_relaxed), piece);
        ran = true;
        if (record.done.fetch_add(1, std::memory_order_seq_cst) + 1 == pieces &&
            m_finishing.load(std::memory_order_seq_cst) > 0) {
            { std::lock_guard<std::mutex> lock(m_mutex); }
            m_finished.notify_all();
        }
    }
}

void WorkerPool::Finish(Ticket ticket) {
    Record& record = RecordOf(ticket);
    RunPieces(ticket);
    const unsigned pieces = PiecesOf(record.claim.load(std::memory_order_relaxed));
    const auto done = [&] { return record.done.load(std::memory_order_seq_cst) == pieces; };
    if (LookUntil(done, kWaitFor)) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finishing.fetch_add(1, std::memory_order_seq_cst);
    m_finished.wait(lock, done);
    m_finishing.fetch_sub(1, std::memory_order_seq_cst);
}

void WorkerPool::Work() {
    Ticket seen = 0;  // every job before it has no piece left to hand out
    std::uint64_t wakeups = 0;
    while (!m_stop.load(std::memory_order_relaxed)) {
        const Ticket posted = m_posted.load(std::memory_order_acquire);
        bool ran = false;
        for (Ticket t = posted - seen > kMaxPending ? posted - kMaxPending : seen; t < posted; ++t)
            ran = RunPieces(t) || ran;
        seen = posted;
        if (ran) continue;
        const auto news = [&] {
            return m_posted.load(std::memory_order_acquire) != posted || m_stop.load(std::memory_order_relaxed);
        };
        if (LookUntil(news, kLookFor)) continue;
        wakeups = m_wakeups.load(std::memory_order_seq_cst);
        Sleep(posted, wakeups);
        // Woken for work to come: look for it a while before sleeping again.
        if (m_wakeups.load(std::memory_order_relaxed) != wakeups) LookUntil(news, kLookFor);
    }
}

void WorkerPool::Sleep(Ticket posted, std::uint64_t wakeups) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    m_work.wait(lock, [&] {
        return m_stop.load(std::memory_order_relaxed) || m_posted.load(std::memory_order_seq_cst) != posted ||
               m_wakeups.load(std::memory_order_seq_cst) != wakeups;
    });
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace qv
