// SPDX-License-Identifier: MIT
// The batch's thread count: never more threads than the processors this process may run on, nor
// than its work can use.
#include <gtest/gtest.h>

#include <sched.h>

#include "container/CipherBatch.h"
#include "container/WorkerPool.h"

namespace {

TEST(CipherBatch, NoMoreThreadsThanProcessors) {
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
    const unsigned asGiven = qv::CipherBatch(8, 4).Threads();  // processors given count in their place
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1u);
    EXPECT_TRUE(noPool);
    EXPECT_EQ(asGiven, 4u);
}

}  // namespace
