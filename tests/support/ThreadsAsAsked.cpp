// SPDX-License-Identifier: MIT
// Linked into the tests of the threads: their batches get the threads they ask for (up to eight)
// on any machine, on one processor too, so that the work they check is the same everywhere.
#include "container/CoreTestHooks.h"

namespace {

const bool kThreadsAsAsked = [] {
    qv::hooks::processors = 8;
    return true;
}();

}  // namespace
