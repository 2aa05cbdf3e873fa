// SPDX-License-Identifier: MIT
// The batch's thread count: never more threads than the processors this process may run on.
#include <gtest/gtest.h>

#include <sched.h>

#include "container/CipherBatch.h"

namespace {

TEST(CipherBatch, NoMoreThreadsThanProcessors) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned processors = static_cast<unsigned>(CPU_COUNT(&all));
    EXPECT_EQ(qv::CipherBatch(qv::CipherBatch::kMaxThreads).Threads(),
              std::min(processors, qv::CipherBatch::kMaxThreads));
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
