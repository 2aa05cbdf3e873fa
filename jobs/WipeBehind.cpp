// SPDX-License-Identifier: MIT
#include "jobs/WipeBehind.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "container/CoreTestHooks.h"
#include "platform/base/Interruption.h"
#include "platform/base/QuietThread.h"

namespace qv {

void PendingWipe::Synced() {
    if (outputFd >= 0) ::close(outputFd);
    outputFd = -1;
    outputFolder = Folder();
}

void PendingWipe::Do() {
    InterruptibleWork work;  // a signal meanwhile is the wipe's to see
    const char* output = outcome.output.c_str();
    if (outputFd >= 0) {
        if (::fsync(outputFd) != 0) syncError = errno;
        ::close(outputFd);
        outputFd = -1;
        if (syncError != 0) return;
        if (hooks::afterOutputSync) hooks::afterOutputSync(output, false);
    }
    if (outputFolder.valid()) {
        if (::fsync(outputFolder.fd()) != 0) {
            syncError = errno;
            return;
        }
        if (hooks::afterOutputSync) hooks::afterOutputSync(output, true);
    }
    // A signal that came as the output was put in place: the source is left for the next run.
    if (PendingInterrupt() != 0) {
        skipped = true;
        return;
    }
    wiped = FileCipher::WipeFile(source.c_str(), passes, &read, sourceAt.valid() ? &sourceAt : nullptr);
}

WipesBehind::WipesBehind(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        try {
            m_threads.push_back(StartQuietThread([this] { Work(); }));
        } catch (const std::system_error&) {
            if (m_threads.empty()) throw;  // none to be had: the caller wipes in its turn
            break;
        }
    }
}

WipesBehind::~WipesBehind() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

bool WipesBehind::On(const struct stat& st) const {
    for (const Entry& entry : m_queue)
        if (entry.wipe->read.SameFileAs(st)) return true;
    return false;
}

// (Each wake-up below is of one thread that has something to do: the wipe threads wait for
// work apart from the caller, who waits only for the first wipe in the list.)
void WipesBehind::Start(std::unique_ptr<PendingWipe> wipe) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({std::move(wipe), false, false});
    }
    m_work.notify_one();  // there is a thread free for it: the caller waits for one first
}

std::unique_ptr<PendingWipe> WipesBehind::Finish() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_queue.empty()) return nullptr;
    m_firstDone.wait(lock, [this] { return m_queue.front().done; });
    std::unique_ptr<PendingWipe> wipe = std::move(m_queue.front().wipe);
    m_queue.pop_front();
    return wipe;
}

void WipesBehind::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Entry* next = nullptr;
        m_work.wait(lock, [&] {
            if (m_quit) return true;  // a wipe not begun is not begun now
            for (Entry& entry : m_queue)
                if (!entry.taken) {
                    next = &entry;
                    return true;
                }
            return false;
        });
        if (next == nullptr) return;
        next->taken = true;
        PendingWipe* wipe = next->wipe.get();
        lock.unlock();
        wipe->Do();
        lock.lock();
        // (entries stay where they are in the deque until given back: pushes at the back
        // leave references to the others valid)
        for (Entry& entry : m_queue)
            if (entry.wipe.get() == wipe) entry.done = true;
        if (m_queue.front().wipe.get() == wipe) m_firstDone.notify_one();
    }
}

bool StillLocked(const std::string& path, const FileAt& at) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = at.valid() ? ::openat(at.folder.fd(), at.name.c_str(), flags) : ::open(path.c_str(), flags);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // (the lock, if taken, goes with it)
    return locked;
}

}  // namespace qv
