// SPDX-License-Identifier: MIT
#include "container/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "platform/base/QuietThread.h"

namespace qv {
namespace {

// How long a thread without work keeps looking for more, while the posting thread has jobs
// unfinished, before it sleeps. The definition QV_POOL_LOOK_US overrides it for measurements.
#ifdef QV_POOL_LOOK_US
constexpr std::chrono::nanoseconds kLookFor = std::chrono::microseconds(QV_POOL_LOOK_US);
#else
constexpr std::chrono::nanoseconds kLookFor = std::chrono::microseconds(50);
#endif
// Each thread halves its look after one in vain, and lengthens it again by at least this much
// after a sleep that a look would have spared.
constexpr std::chrono::nanoseconds kLookStep = std::chrono::microseconds(5);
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
bool LookUntil(Done done, std::chrono::nanoseconds limit) {
    if (limit.count() <= 0) return done();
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

WorkerPool::WorkerPool(unsigned threads) : m_capacity(threads) { m_threads.reserve(threads); }

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_threadsMutex);
        m_stop = true;
        threads.swap(m_threads);
    }
    { std::lock_guard<std::mutex> lock(m_mutex); }
    m_work.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void WorkerPool::Start() {
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    const unsigned started = m_started.load(std::memory_order_relaxed);
    if (m_stop.load(std::memory_order_relaxed) || started >= m_capacity.load(std::memory_order_relaxed))
        return;
    m_looking.fetch_add(1, std::memory_order_seq_cst);  // from now on: it will look
    try {
        m_threads.push_back(StartQuietThread([this] { Work(); }));  // room was reserved: only the start can fail
        m_started.store(started + 1, std::memory_order_relaxed);
    } catch (const std::system_error&) {
        m_looking.fetch_sub(1, std::memory_order_seq_cst);
        m_capacity.store(started, std::memory_order_relaxed);  // no more threads to be had
    }
}

void WorkerPool::CallHelper() {
    if (m_looking.load(std::memory_order_seq_cst) > 0) return;  // it will find the pieces
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) {
        m_calls.fetch_add(1, std::memory_order_seq_cst);
        { std::lock_guard<std::mutex> lock(m_mutex); }
        m_work.notify_one();
        return;
    }
    if (m_started.load(std::memory_order_relaxed) >= m_capacity.load(std::memory_order_relaxed)) return;
    {
        // A thread goes to sleep and wakes under the lock: seen under it, a thread between the
        // two (woken by an earlier call, not yet looking) is found as one or the other, and no
        // thread is started for work that it will take.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_looking.load(std::memory_order_seq_cst) > 0) return;
        if (m_sleepers.load(std::memory_order_seq_cst) > 0) {
            m_calls.fetch_add(1, std::memory_order_seq_cst);
            m_work.notify_one();
            return;
        }
    }
    Start();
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
    record.callers.store(job.callers > 0 ? job.callers - 1 : 0, std::memory_order_relaxed);
    record.shared = job.shared;
    record.callsNext.store(job.callsNext && job.pieces == 1, std::memory_order_relaxed);
    record.claim.store(Claim(ticket, job.pieces, 0), std::memory_order_release);
    m_unfinished.fetch_add(1, std::memory_order_seq_cst);
    m_expected.store(false, std::memory_order_relaxed);
    m_idle.store(false, std::memory_order_relaxed);
    m_posted.store(ticket + 1, std::memory_order_seq_cst);
    if (job.pieces > 0 && job.callers > 0) CallHelper();
    return ticket;
}

void WorkerPool::Wake() {
    m_idle.store(false, std::memory_order_seq_cst);
    m_expected.store(true, std::memory_order_seq_cst);
    CallHelper();
}

void WorkerPool::Idle() { m_idle.store(true, std::memory_order_seq_cst); }

bool WorkerPool::Expecting() const {
    return !m_idle.load(std::memory_order_seq_cst) &&
           (m_unfinished.load(std::memory_order_seq_cst) > 0 || m_expected.load(std::memory_order_seq_cst));
}

bool WorkerPool::RunPieces(Ticket ticket, bool worker, unsigned most) {
    Record& record = RecordOf(ticket);
    bool ran = false;
    for (unsigned runs = 0; runs < most;) {
        std::uint64_t claim = record.claim.load(std::memory_order_acquire);
        if (TicketOf(claim) != static_cast<std::uint32_t>(ticket)) return ran;  // another job's by now
        const unsigned piece = NextOf(claim);
        const unsigned pieces = PiecesOf(claim);
        if (piece >= pieces) return ran;
        if (!record.claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed))
            continue;
        // Claimed while the record held this job: its fields are this job's until it is done.
        if (worker) m_looking.fetch_sub(1, std::memory_order_seq_cst);
        if (piece + 1 < pieces) {
            if (TakeCall(record)) CallHelper();  // for the pieces left
        } else if (record.callsNext.load(std::memory_order_relaxed)) {
            CallForNext(ticket);
        }
        record.run.load(std::memory_order_relaxed)(record.context.load(std::memory_order_relaxed), piece);
        ran = true;
        ++runs;
        // Looking again before the piece counts as done: a job posted once this one is finished
        // finds this thread.
        if (worker) m_looking.fetch_add(1, std::memory_order_seq_cst);
        if (record.done.fetch_add(1, std::memory_order_seq_cst) + 1 == pieces &&
            m_finishing.load(std::memory_order_seq_cst) > 0) {
            { std::lock_guard<std::mutex> lock(m_mutex); }
            m_finished.notify_all();
        }
    }
    return ran;
}

bool WorkerPool::TakeCall(Record& record) {
    unsigned left = record.callers.load(std::memory_order_relaxed);
    while (left > 0 && !record.callers.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
    }
    return left > 0;
}

void WorkerPool::CallForNext(Ticket ticket) {
    const Ticket posted = m_posted.load(std::memory_order_acquire);
    for (Ticket t = ticket + 1; t < posted; ++t) {
        Record& next = RecordOf(t);
        const std::uint64_t claim = next.claim.load(std::memory_order_acquire);
        if (TicketOf(claim) != static_cast<std::uint32_t>(t) || NextOf(claim) >= PiecesOf(claim) ||
            !next.callsNext.load(std::memory_order_relaxed))
            continue;  // finished and reused, taken, or one that calls no other
        if (TakeCall(next)) CallHelper();
        return;
    }
}

bool WorkerPool::RunShared(Ticket ticket) {
    const Ticket posted = m_posted.load(std::memory_order_relaxed);
    for (Ticket t = posted > kMaxPending ? posted - kMaxPending : 0; t < posted; ++t)
        if (t != ticket && RecordOf(t).shared && RunPieces(t, false, 1)) return true;
    return false;
}

void WorkerPool::Finish(Ticket ticket) {
    Record& record = RecordOf(ticket);
    RunPieces(ticket, false);
    const unsigned pieces = PiecesOf(record.claim.load(std::memory_order_relaxed));
    const auto done = [&] { return record.done.load(std::memory_order_seq_cst) == pieces; };
    // The other threads have the rest of this job: meanwhile this one takes the next jobs'.
    while (!done() && RunShared(ticket)) {
    }
    if (!done() && !LookUntil(done, kWaitFor)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finishing.fetch_add(1, std::memory_order_seq_cst);
        m_finished.wait(lock, done);
        m_finishing.fetch_sub(1, std::memory_order_seq_cst);
    }
    m_unfinished.fetch_sub(1, std::memory_order_seq_cst);
}

// A thread counts as looking from its start, but while it runs a piece or sleeps: a job posted
// meanwhile starts no other thread for it.
void WorkerPool::Work() {
    Ticket seen = 0;  // every job before it has no piece left to hand out
    std::chrono::nanoseconds lookFor = kLookFor;
    while (!m_stop.load(std::memory_order_relaxed)) {
        const std::uint64_t calls = m_calls.load(std::memory_order_seq_cst);
        const Ticket posted = m_posted.load(std::memory_order_seq_cst);
        bool ran = false;
        for (Ticket t = posted - seen > kMaxPending ? posted - kMaxPending : seen; t < posted; ++t)
            ran = RunPieces(t, true) || ran;
        seen = posted;
        if (ran) continue;
        // Nothing to take. While jobs are unfinished, the next is likely to come soon: looking
        // pays where it usually comes within the look, and costs a processor where not.
        if (Expecting() && lookFor.count() > 0) {
            const bool news = LookUntil(
                [&] {
                    return m_posted.load(std::memory_order_acquire) != posted || !Expecting() ||
                           m_stop.load(std::memory_order_relaxed);
                },
                lookFor);
            if (news && m_posted.load(std::memory_order_acquire) != posted) {
                lookFor = std::min<std::chrono::nanoseconds>(kLookFor, lookFor * 2);
                continue;
            }
            if (!news) lookFor /= 2;  // the look was in vain
        }
        const auto asleep = std::chrono::steady_clock::now();
        Sleep(posted, calls);
        // Woken within the look: looking would have found the work.
        if (std::chrono::steady_clock::now() - asleep < kLookFor)
            lookFor = std::min<std::chrono::nanoseconds>(kLookFor, lookFor * 2 + kLookStep);
    }
}

void WorkerPool::Sleep(Ticket posted, std::uint64_t calls) {
    // Counted as a sleeper before it stops looking, and as looking before it stops sleeping: a
    // caller always finds it as one or the other.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    m_looking.fetch_sub(1, std::memory_order_seq_cst);
    m_work.wait(lock, [&] {
        return m_stop.load(std::memory_order_relaxed) || m_posted.load(std::memory_order_seq_cst) != posted ||
               m_calls.load(std::memory_order_seq_cst) != calls;
    });
    m_looking.fetch_add(1, std::memory_order_seq_cst);
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace qv
