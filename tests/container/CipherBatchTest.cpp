// SPDX-License-Identifier: MIT
// The batch's thread count: never more threads than the processors this process may run on, nor
// than its work can use.
#include <gtest/gtest.h>

#include <sched.h>

#include "container/CipherBatch.h"
#include "container/CoreTestHooks.h"
#include "container/WorkerPool.h"

namespace {

// The processors of the other tests' stand-in (ThreadsAsAsked) are put aside while it lives.
class RealProcessors {
public:
    RealProcessors() : m_given(qv::hooks::processors) { qv::hooks::processors = 0; }
    ~RealProcessors() { qv::hooks::processors = m_given; }

private:
    const unsigned m_given;
};

TEST(CipherBatch, NoMoreThreadsThanProcessors) {
    const RealProcessors real;
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned processors = static_cast<unsigned>(CPU_COUNT(&all));
    const unsigned most = std::min(processors, qv::CipherBatch::kMostUseful);
    EXPECT_EQ(qv::CipherBatch(qv::CipherBatch::kMaxThreads).Threads(), most);
    qv::CipherBatch many(15);
    EXPECT_EQ(many.Threads(), most);
    if (most > 1) {
        EXPECT_EQ(many.Pool()->Threads(), most - 1);
    }
    EXPECT_EQ(qv::CipherBatch(1).Threads(), 1u);

    // On one processor: one thread, whatever was asked.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned onOne = qv::CipherBatch(8).Threads();
    const bool noPool = qv::CipherBatch(8).Pool() == nullptr;
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1u);
    EXPECT_TRUE(noPool);
}

}  // namespace
