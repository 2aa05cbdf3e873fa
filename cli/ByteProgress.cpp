// SPDX-License-Identifier: MIT
#include "cli/ByteProgress.h"

#include <chrono>

namespace qvn {

// Reports a large file's progress from a watcher thread tied to the object's lifetime: started on
// construction, stopped and joined on destruction.
ByteProgress::ByteProgress(Reporter& reporter, std::size_t index, std::size_t count,
                           std::string source, const std::atomic<std::uint64_t>& done,
                           std::uint64_t total)
    : m_reporter(reporter),
      m_index(index),
      m_count(count),
      m_source(std::move(source)),
      m_done(done),
      m_total(total) {
    if (reporter.showsProgress() && total >= kLargeFile) m_thread = std::thread(&ByteProgress::Watch, this);
}

ByteProgress::~ByteProgress() {
    if (!m_thread.joinable()) return;
    {
        // Without the lock, the notify could fall between the watcher's test of m_stop and its
        // sleep, delaying the join by up to 250 ms.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ByteProgress::Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // False means a timeout, so work finished within the first 250 ms reports nothing here.
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; })) {
        m_reporter.Progress(m_index, m_count, m_source, m_done.load(std::memory_order_relaxed),
                            m_total);
    }
}

}  // namespace qvn
