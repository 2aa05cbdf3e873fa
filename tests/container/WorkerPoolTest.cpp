// The worker pool: every piece of every job runs exactly once, also while several jobs are
// pending and the pool's records are reused many times over, and with no thread at all.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "container/WorkerPool.h"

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
    EXPECT_EQ(pool.Threads(), 7u);
    RunJobs(pool, 3000, 3);
    RunJobs(pool, 500, qv::WorkerPool::kMaxPending - 1);
}

TEST(WorkerPool, WithoutThreadsTheCallerRunsEverything) {
    qv::WorkerPool pool(0);
    RunJobs(pool, 50, 2);
}

}  // namespace
