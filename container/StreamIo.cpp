// SPDX-License-Identifier: MIT
#include "container/StreamIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/base/QuietThread.h"

namespace qv::engine {
namespace {

using Kind = Outcome::Kind;

constexpr int kPollMilliseconds = 200;

}  // namespace

Stream::~Stream() {
    if (!m_writer.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

void Stream::Put(const unsigned char* data, std::size_t count) {
    if (!m_behind) {
        Write(data, count);
        return;
    }
    if (count == 0) {
        Settle();
        return;
    }
    if (!m_writer.joinable()) StartWriter();
    if (!m_writer.joinable()) {  // no thread to be had: in turn, as without the pool
        m_behind = false;
        Write(data, count);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_queued < kQueued; });
        if (m_failed) throw m_failure;
        Round& round = m_rounds[(m_first + m_queued) % kQueued];
        round.data = data;
        round.count = count;
        ++m_queued;
        if (!m_waiting) return;
    }
    m_wake.notify_one();
}

void Stream::Settle() {
    Idle();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed) throw m_failure;
}

void Stream::Idle() noexcept {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_queued == 0; });
}

bool Stream::WriteFailure(Outcome& outcome) {
    Idle();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed) outcome = m_failure;
    return m_failed;
}

std::size_t Stream::Read(unsigned char* buffer, std::size_t count) {
    std::size_t got = 0;
    StopIfAsked();
    while (got < count) {
        AwaitInput();
        const ssize_t n = ::read(m_in, buffer + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            m_read += static_cast<std::uint64_t>(n);
            if (m_options.bytesDone) m_options.bytesDone->store(m_read);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw Outcome::Of(Kind::ReadFailed, errno);
        } else {
            StopIfAsked();
        }
    }
    return got;
}

void Stream::Write(const unsigned char* buffer, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(m_out, buffer, count);
        if (n > 0) {
            buffer += n;
            count -= static_cast<std::size_t>(n);
            m_written += static_cast<std::uint64_t>(n);
        } else if (n == 0) {
            throw Outcome::Of(Kind::WriteFailed, ENOSPC);
        } else if (errno != EINTR) {
            throw Outcome::Of(Kind::WriteFailed, errno);
        } else {
            StopIfAsked();
        }
    }
}

// The writer takes no signal: they stay the calling thread's, as with the pool's threads.
void Stream::StartWriter() {
    try {
        m_writer = StartQuietThread([this] { WriteRounds(); });
    } catch (const std::system_error&) {
    }
}

void Stream::WriteRounds() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_queued == 0 && !m_quit) {
            m_waiting = true;
            m_wake.wait(lock, [this] { return m_queued > 0 || m_quit; });
            m_waiting = false;
        }
        if (m_queued == 0) return;
        const unsigned char* data = m_rounds[m_first].data;
        const std::size_t count = m_rounds[m_first].count;
        const bool failed = m_failed;
        lock.unlock();
        std::optional<Outcome> failure;
        if (!failed) {
            try {
                Write(data, count);
            } catch (const Outcome& o) {
                failure = o;
            }
        }
        lock.lock();
        if (failure && !m_failed) {
            m_failed = true;
            m_failure = *failure;
        }
        m_first = (m_first + 1) % kQueued;
        --m_queued;
        m_done.notify_all();
    }
}

void Stream::AwaitInput() {
    if (!m_options.stopRequested) return;
    for (;;) {
        struct pollfd p {};
        p.fd = m_in;
        p.events = POLLIN;
        const int ready = ::poll(&p, 1, kPollMilliseconds);
        if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // a read tells the rest
        StopIfAsked();
    }
}

void Stream::StopIfAsked() {
    if (m_options.stopRequested && m_options.stopRequested()) throw Outcome::Of(Kind::Interrupted);
    if (m_options.cancel != nullptr && m_options.cancel->load()) throw Outcome::Of(Kind::Cancelled);
}

KnownLength KnownLength::Of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at > st.st_size) return {};
    return {true, static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(st.st_size)};
}

bool ReadAtOffset(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, buffer + got, count - got, static_cast<off_t>(offset + got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno != EINTR) {
            throw Outcome::Of(Kind::ReadFailed, errno);
        }
    }
    return true;
}

void RoomInPipe(int fd, std::size_t round) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    if (size < 0 || static_cast<std::size_t>(size) >= round) return;
    (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(round));
}

}  // namespace qv::engine
