// SPDX-License-Identifier: MIT
// A thread that receives no signal: SIGINT and the rest stay with the program's own threads, which
// act on them at their next piece (see Interruption.h).
#pragma once
#include <functional>
#include <thread>

namespace qv {

// Starts run on a new thread with every signal blocked; the calling thread's mask is unchanged
// afterwards. Raises std::system_error when no thread can be started.
std::thread StartQuietThread(std::function<void()> run);

}  // namespace qv
