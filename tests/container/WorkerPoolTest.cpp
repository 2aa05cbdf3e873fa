// SPDX-License-Identifier: MIT
// The worker pool: every piece of every job runs exactly once, also while several jobs are
// pending and the pool's records are reused many times over, and with no thread at all; threads
// start only as work needs them, block every signal, and sleep once nothing is left to do.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container/WorkerPool.h"
#include "tests/support/Flag.h"

namespace {

struct Counts {
    std::atomic<unsigned> runs[16];
};

void CountRun(void* context, unsigned piece) noexcept {
    static_cast<Counts*>(context)->runs[piece].fetch_add(1, std::memory_order_relaxed);
}

void RunJobs(qv::WorkerPool& pool, unsigned jobs, unsigned pending) {
    std::vector<Counts> counts(jobs);
    std::vector<qv::WorkerPool::Ticket> tickets(jobs);
    for (unsigned j = 0; j < jobs; ++j) {
        for (auto& r : counts[j].runs) r = 0;
        qv::WorkerPool::Job job;
        job.run = &CountRun;
        job.context = &counts[j];
        job.pieces = 1 + j % 16;
        tickets[j] = pool.Post(job);
        if (j >= pending) pool.Finish(tickets[j - pending]);
    }
    for (unsigned j = jobs > pending ? jobs - pending : 0; j < jobs; ++j) pool.Finish(tickets[j]);
    for (unsigned j = 0; j < jobs; ++j)
        for (unsigned p = 0; p < 16; ++p)
            ASSERT_EQ(counts[j].runs[p].load(), p < 1 + j % 16 ? 1u : 0u) << "job " << j << " piece " << p;
}

TEST(WorkerPool, EveryPieceRunsOnceWithJobsPending) {
    qv::WorkerPool pool(7);
    RunJobs(pool, 3000, 3);
    RunJobs(pool, 500, qv::WorkerPool::kMaxPending - 1);
    EXPECT_EQ(pool.Threads(), 7u);
    EXPECT_LE(pool.Started(), 7u);
}

TEST(WorkerPool, WithoutThreadsTheCallerRunsEverything) {
    qv::WorkerPool pool(0);
    RunJobs(pool, 50, 2);
    EXPECT_EQ(pool.Started(), 0u);
}

// A thread is started only while every thread started so far is busy with a piece (none looks
// for work or sleeps): none before the first job, one by it. Jobs of one piece, each finished
// before the next is posted, keep at most one thread busy, so however the threads are scheduled
// at most one more starts: when the first claimed a job the moment it was posted, before the post
// looked for a thread to call.
TEST(WorkerPool, ThreadsStartOnlyAsWorkNeedsThem) {
    qv::WorkerPool pool(7);
    EXPECT_EQ(pool.Started(), 0u);
    for (int i = 0; i < 200; ++i) {
        Counts counts{};
        qv::WorkerPool::Job job;
        job.run = &CountRun;
        job.context = &counts;
        job.pieces = 1;
        const auto ticket = pool.Post(job);
        if (i == 0) {
            EXPECT_EQ(pool.Started(), 1u);
        }
        pool.Finish(ticket);
        ASSERT_EQ(counts.runs[0].load(), 1u);
    }
    EXPECT_LE(pool.Started(), 2u);
}

// Pieces that each wait until `wanted` of them run at once, on as many threads (a piece on the
// posting thread counts too): they show how many threads a job is given, whatever the timing.
struct Gathering {
    explicit Gathering(unsigned count) : wanted(count) {}
    const unsigned wanted;
    std::mutex mutex;
    std::condition_variable changed;
    unsigned running = 0, most = 0;
};

void Gather(void* context, unsigned) noexcept {
    auto& gathering = *static_cast<Gathering*>(context);
    std::unique_lock<std::mutex> lock(gathering.mutex);
    gathering.most = std::max(gathering.most, ++gathering.running);
    gathering.changed.notify_all();
    // (bounded only so that threads that never come fail the test rather than hang it)
    gathering.changed.wait_for(lock, qvtest::Flag::kFaultBound,
                               [&] { return gathering.most >= gathering.wanted; });
    --gathering.running;
}

// A job that allows few callers starts no more threads than that, however many pieces it has and
// however long they take (the calls are counted in a new pool); its pieces all run, the posting
// thread taking what is left. Without a bound, such a job calls threads for its pieces.
void SlowRun(void* context, unsigned piece) noexcept {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the work, not a wait
    CountRun(context, piece);
}

TEST(WorkerPool, AJobCallsNoMoreThreadsThanItAllows) {
    for (const unsigned callers : {0u, 1u, 2u}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << callers << " callers, round " << round);
            qv::WorkerPool pool(7);
            Counts counts{};
            qv::WorkerPool::Job job;
            job.run = &SlowRun;
            job.context = &counts;
            job.pieces = 16;
            job.callers = callers;
            pool.Finish(pool.Post(job));
            for (unsigned p = 0; p < 16; ++p) ASSERT_EQ(counts.runs[p].load(), 1u);
            EXPECT_LE(pool.Started(), callers);
        }
    }
    qv::WorkerPool pool(7);
    Gathering gathering(4);  // the posting thread and three of the pool's
    qv::WorkerPool::Job job;  // no bound
    job.run = &Gather;
    job.context = &gathering;
    job.pieces = 16;
    pool.Finish(pool.Post(job));
    EXPECT_GE(gathering.most, 4u);
    EXPECT_GT(pool.Started(), 2u);
}

// Long jobs of one piece posted at once (files ahead with a key to derive), with a thread looking
// for work when they come: each gets a thread of its own at once (a looking thread takes one job,
// and without the calls the others waited for the next post).
TEST(WorkerPool, LongJobsPostedTogetherEachGetAThread) {
    qv::WorkerPool pool(4);
    Gathering gathering(4);
    qv::WorkerPool::Job job;
    job.run = &Gather;
    job.context = &gathering;
    job.pieces = 1;
    job.callsNext = true;
    std::vector<qv::WorkerPool::Ticket> tickets;
    for (int j = 0; j < 4; ++j) tickets.push_back(pool.Post(job));
    for (const auto ticket : tickets) pool.Finish(ticket);
    EXPECT_EQ(gathering.most, 4u);
}

// A piece that runs on a pool thread (the caller waits for one to take it) sees every signal
// blocked, although the thread was started from a thread that blocks none.
struct MaskSeen {
    pid_t caller = 0;
    qvtest::Flag taken;
    bool allBlocked = false;
};

void SeeMask(void* context, unsigned) noexcept {
    auto& seen = *static_cast<MaskSeen*>(context);
    if (static_cast<pid_t>(syscall(SYS_gettid)) == seen.caller) return;
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    seen.allBlocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                      sigismember(&mask, SIGHUP) == 1 && sigismember(&mask, SIGPIPE) == 1;
    seen.taken.Raise();
}

TEST(WorkerPool, ThreadsBlockEverySignal) {
    sigset_t none;
    sigset_t previous;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &previous);
    {
        qv::WorkerPool pool(2);
        MaskSeen seen;
        seen.caller = static_cast<pid_t>(syscall(SYS_gettid));
        qv::WorkerPool::Job job;
        job.run = &SeeMask;
        job.context = &seen;
        job.pieces = 1;
        const auto ticket = pool.Post(job);
        const bool taken = seen.taken.Wait();
        pool.Finish(ticket);
        ASSERT_TRUE(taken) << "no pool thread took the piece";
        EXPECT_TRUE(seen.allBlocked);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// While the poster waits in Finish for a job that a pool thread has, it runs the pieces of the
// later jobs posted as shared (here the only thread that can: the pool's one thread is held by
// the job awaited, which the shared job's last piece lets go), and none of the others.
struct Held {
    qvtest::Flag started, release;
};
struct Helped {
    Held* held = nullptr;
    pid_t poster = 0;
    const std::atomic<bool>* waiting = nullptr;  // the poster is in Finish of the held job
    unsigned pieces = 0;
    std::atomic<unsigned> ran{0}, byWaitingPoster{0};
};

void Hold(void* context, unsigned) noexcept {
    auto& held = *static_cast<Held*>(context);
    held.started.Raise();
    held.release.Wait();
}

void Help(void* context, unsigned) noexcept {
    auto& helped = *static_cast<Helped*>(context);
    if (static_cast<pid_t>(syscall(SYS_gettid)) == helped.poster && helped.waiting->load())
        helped.byWaitingPoster.fetch_add(1);
    if (helped.ran.fetch_add(1) + 1 == helped.pieces && helped.held != nullptr) helped.held->release.Raise();
}

TEST(WorkerPool, WhileItWaitsThePosterTakesTheSharedJobsPostedAfter) {
    qv::WorkerPool pool(1);
    Held held;
    qv::WorkerPool::Job hold;
    hold.run = &Hold;
    hold.context = &held;
    hold.pieces = 1;
    const auto heldTicket = pool.Post(hold);
    ASSERT_TRUE(held.started.Wait()) << "no pool thread took the job";

    std::atomic<bool> waiting{false};
    const pid_t poster = static_cast<pid_t>(syscall(SYS_gettid));
    Helped unshared, shared;
    unshared.poster = shared.poster = poster;
    unshared.waiting = shared.waiting = &waiting;
    unshared.pieces = 3;
    shared.pieces = 4;
    shared.held = &held;
    qv::WorkerPool::Job job;
    job.run = &Help;
    job.context = &unshared;
    job.pieces = unshared.pieces;
    const auto unsharedTicket = pool.Post(job);
    job.context = &shared;
    job.pieces = shared.pieces;
    job.shared = true;
    const auto sharedTicket = pool.Post(job);

    waiting = true;
    pool.Finish(heldTicket);
    waiting = false;
    EXPECT_EQ(shared.byWaitingPoster.load(), shared.pieces);
    EXPECT_EQ(unshared.byWaitingPoster.load(), 0u);
    pool.Finish(unsharedTicket);
    pool.Finish(sharedTicket);
    EXPECT_EQ(unshared.ran.load(), unshared.pieces);
    EXPECT_EQ(shared.ran.load(), shared.pieces);
}

// The state letter (R, S, ...) of every thread of this process but the calling one.
std::vector<char> OtherThreadStates() {
    std::vector<char> states;
    const std::string self = std::to_string(syscall(SYS_gettid));
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return states;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == self) continue;
        std::ifstream stat("/proc/self/task/" + name + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()) states.push_back(line[close + 2]);
    }
    closedir(dir);
    return states;
}

// True once every thread but the calling one sleeps (waits up to 10 s for it).
bool OthersFallAsleep(unsigned atLeast) {
    for (int i = 0; i < 1000; ++i) {
        usleep(10000);
        const std::vector<char> states = OtherThreadStates();
        bool asleep = states.size() >= atLeast;
        for (const char state : states) asleep = asleep && state == 'S';
        if (asleep) return true;
    }
    return false;
}

// Once every job is finished, the threads sleep: none keeps a processor busy looking for work.
TEST(WorkerPool, ThreadsSleepWhenNothingIsLeft) {
    qv::WorkerPool pool(4);
    RunJobs(pool, 2000, 3);
    ASSERT_GT(pool.Started(), 0u);
    EXPECT_TRUE(OthersFallAsleep(pool.Started()));
}

}  // namespace
