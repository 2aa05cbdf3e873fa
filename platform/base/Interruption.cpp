// SPDX-License-Identifier: MIT
#include "platform/base/Interruption.h"

#include <signal.h>

#include <atomic>

namespace qv {
namespace {

// One handler serves the three signals and chooses by g_depth: above zero it stores the number in
// g_pending, at zero it restores the default action and raises the signal again. PendingInterrupt
// reads the number without clearing it, so code can poll it and later call EndByPendingInterrupt.
// The two atomics are what the handler shares with the rest.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_depth{0};
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

extern "C" void OnInterrupt(int sig) {
    if (g_depth.load() > 0) {
        int none = 0;
        g_pending.compare_exchange_strong(none, sig);  // the first signal counts
        return;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

void InstallInterruptHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals) sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;  // the work looks at the flag between pieces
    for (const int sig : kSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored.
        if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &action, nullptr);
    }
    // A write beyond the limit on a file's size (ulimit -f) fails with EFBIG, as that file's
    // failure, rather than ending the program with an output half made.
    ::signal(SIGXFSZ, SIG_IGN);
}

int PendingInterrupt() { return g_pending.load(); }

void EndByPendingInterrupt() {
    const int sig = g_pending.load();
    if (sig == 0) return;
    ::signal(sig, SIG_DFL);
    // A blocked signal would stay pending after raise, so this thread unblocks it first.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

InterruptibleWork::InterruptibleWork() { g_depth.fetch_add(1); }
InterruptibleWork::~InterruptibleWork() { g_depth.fetch_sub(1); }

void ClearPendingInterruptForTesting() { g_pending.store(0); }

}  // namespace qv
