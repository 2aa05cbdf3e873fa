// SPDX-License-Identifier: MIT
#include "platform/base/QuietThread.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

namespace qv {

std::thread StartQuietThread(std::function<void()> run) {
    // A new thread inherits the signal mask of the one that starts it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        std::thread thread(std::move(run));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return thread;
    } catch (const std::bad_alloc&) {
        // No memory for the thread's record is no thread to be had, as the callers expect it.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw std::system_error(ENOMEM, std::generic_category());
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
}

}  // namespace qv
