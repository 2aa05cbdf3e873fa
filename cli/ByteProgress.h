// SPDX-License-Identifier: MIT
// The bytes-done part of the progress line for a large file: a second thread looks at the job's
// count of bytes done every quarter second while the main thread encrypts or decrypts.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "cli/Reporter.h"

namespace qvn {

class ByteProgress {
public:
    // Files below this size finish too quickly to need more than "file i of n".
    static constexpr std::uint64_t kLargeFile = 16u * 1024u * 1024u;

    // Watches done (expected to grow to about total bytes) when the reporter shows progress and
    // total is at least kLargeFile; otherwise does nothing.
    ByteProgress(Reporter& reporter, std::size_t index, std::size_t count, std::string source,
                 const std::atomic<std::uint64_t>& done, std::uint64_t total);
    ~ByteProgress();
    ByteProgress(const ByteProgress&) = delete;
    ByteProgress& operator=(const ByteProgress&) = delete;

private:
    void Watch();

    Reporter& m_reporter;
    std::size_t m_index, m_count;
    std::string m_source;
    const std::atomic<std::uint64_t>& m_done;
    std::uint64_t m_total;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace qvn
