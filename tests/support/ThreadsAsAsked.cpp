// SPDX-License-Identifier: MIT
// Linked into the tests of the threads: their batches get the threads they ask for (up to the
// most a batch uses) on any machine, on one processor too, so that the work they check is the
// same everywhere.
#include "container/CipherBatch.h"
#include "container/CoreTestHooks.h"

namespace {

const bool kThreadsAsAsked = [] {
    qv::hooks::processors = qv::CipherBatch::kMostUseful;
    return true;
}();

}  // namespace
