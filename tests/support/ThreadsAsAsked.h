// SPDX-License-Identifier: MIT
// For the tests of the threads: the processors their batches count on (CipherBatch's processors,
// JobOptions::processors), so that they get the threads they ask for (up to the most a batch
// uses) on any machine, on one processor too, and the work they check is the same everywhere.
#pragma once
#include "container/CipherBatch.h"

namespace qv::test {

constexpr unsigned kThreadsAsAsked = CipherBatch::kMostUseful;

}  // namespace qv::test
