// SPDX-License-Identifier: MIT
// A flag that one thread raises and others wait for: a test's waits end on the event itself. The
// wait has a bound only so that a fault fails the test rather than hanging it; it is never
// reached while the code works.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qvtest {

class Flag {
public:
    static constexpr std::chrono::seconds kFaultBound{60};

    void Raise() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_raised = true;
        }
        m_changed.notify_all();
    }
    void Lower() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raised = false;
    }
    bool Raised() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_raised;
    }
    // True once raised (false only when the bound ran out: a fault).
    bool Wait() const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kFaultBound, [&] { return m_raised; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_raised = false;
};

}  // namespace qvtest
