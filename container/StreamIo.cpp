// SPDX-License-Identifier: MIT
#include "container/StreamIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "container/EngineIo.h"

namespace qv::engine {
namespace {

using Kind = Outcome::Kind;

// While the input stays idle, a stop request is noticed after at most about this long, since
// AwaitInput asks again after each slice.
constexpr int kPollMilliseconds = 200;

}  // namespace

Stream::Stream(int in, int out, const EngineOptions& options)
    : m_in(in), m_out(out), m_options(options), m_pool(PoolOf(options)) {}

void Stream::Put(const unsigned char* data, std::size_t count) {
    if (m_textWriter) {
        // One text buffer serves every call: Write returns only once all its bytes are out, so
        // nothing still refers to the old text when it is cleared.
        m_toText.clear();
        m_textWriter->Add(data, count, m_toText);
        Write(reinterpret_cast<const unsigned char*>(m_toText.data()), m_toText.size());
        return;
    }
    if (!m_behind) {
        Write(data, count);
        return;
    }
    // An empty round takes no slot. The call becomes a Settle, so it waits for the rounds before
    // it and throws their failure.
    if (count == 0) {
        Settle();
        return;
    }
    AwaitRoom();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed) throw m_failure;
        // The first free slot of the ring: with m_first 1 and m_queued 1, (1 + 1) % 2 gives slot
        // 0. Only the calling thread adds rounds, so the room found by AwaitRoom cannot be gone by
        // now.
        Round& round = m_rounds[(m_first + m_queued) % kQueued];
        round.data = data;
        round.count = count;
        ++m_queued;
    }
    CallWriter();
}

void Stream::Settle() {
    // The writer must be idle first, or a write still under way could fail just after the look at
    // m_failed. The flag is never cleared, so later calls throw the same failure again.
    Idle();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failed) throw m_failure;
}

void Stream::Idle() noexcept {
    for (;;) {
        CallWriter();  // rounds that a writer left at its bound get the next one
        if (!m_writerPosted) return;
        FinishWriter();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queued == 0) return;
    }
}

// Runs on a thread of the pool, which takes no signal, or on the calling thread when it waits
// for the job before a thread of the pool took it (as it writes without a pool).
void Stream::RunWriter(void* context, unsigned) noexcept {
    Stream& stream = *static_cast<Stream*>(context);
    std::unique_lock<std::mutex> lock(stream.m_mutex);
    for (unsigned rounds = 0; rounds < kWriterRounds && stream.m_queued > 0; ++rounds) {
        // The round is copied so that the write runs without the lock. It still counts in m_queued
        // until it is written, which keeps Put from filling its slot again.
        const Round round = stream.m_rounds[stream.m_first];
        const bool failed = stream.m_failed;
        lock.unlock();
        std::optional<Outcome> failure;
        // After a failure the rounds are still taken off the ring, only not written, so that
        // AwaitRoom finds room and Idle comes to an end.
        if (!failed) {
            try {
                stream.Write(round.data, round.count);
            } catch (const Outcome& o) {
                // No exception may leave this noexcept job, so the outcome is kept for the calling
                // thread, which throws it from Put or Settle or fetches it through WriteFailure.
                failure = o;
            }
        }
        lock.lock();
        if (failure && !stream.m_failed) {
            stream.m_failed = true;
            stream.m_failure = *failure;
        }
        stream.m_first = (stream.m_first + 1) % kQueued;
        --stream.m_queued;
        stream.m_done.notify_all();
    }
    // The role is given up under the lock: a round handed over meanwhile either was seen above
    // or finds the role free and posts a writer of its own.
    stream.m_writerBusy = false;
    stream.m_done.notify_all();
}

void Stream::CallWriter() noexcept {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queued == 0 || m_writerBusy) return;  // nothing to write, or the writer will take it
        m_writerBusy = true;
    }
    // Called with the lock released, because the ending job may still need m_mutex. The one ticket
    // field is free for the new job only after this.
    FinishWriter();  // the writer before gave the role up and is ending
    WorkerPool::Job job;
    job.run = &Stream::RunWriter;
    job.context = this;
    job.pieces = 1;
    m_writerTicket = m_pool->Post(job);
    m_writerPosted = true;
}

void Stream::FinishWriter() noexcept {
    if (!m_writerPosted) return;
    m_writerPosted = false;
    m_pool->Finish(m_writerTicket);
}

void Stream::AwaitRoom() noexcept {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queued < kQueued) return;
            if (!m_writerBusy) {  // the writer left the rounds at its bound
                lock.unlock();
                CallWriter();
                continue;
            }
            // A thread of the pool comes for a job posted (Post calls one) and writes the rounds.
            if (m_pool->Started() > 0) {
                // Giving up the role must also wake this wait: a writer that ends at its bound
                // with both slots full makes no more room, and the loop then posts the next one.
                m_done.wait(lock, [this] { return m_queued < kQueued || !m_writerBusy; });
                continue;
            }
        }
        FinishWriter();  // no thread to be had: the writer's job runs here
    }
}

bool Stream::WriteFailure(Outcome& outcome) {
    Idle();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a failure the caller's outcome stays as it was.
    if (m_failed) outcome = m_failure;
    return m_failed;
}

void Stream::EndText() {
    if (!m_textWriter) return;
    m_toText.clear();
    m_textWriter->End(m_toText);
    Write(reinterpret_cast<const unsigned char*>(m_toText.data()), m_toText.size());
}

void Stream::ReadText(std::unique_ptr<TextReader> reader, const unsigned char* head, std::size_t n) {
    m_textReader = std::move(reader);
    if (n > 0 && !m_textReader->Add(head, n, m_fromText)) m_textBroken = true;
}

std::size_t Stream::Read(unsigned char* buffer, std::size_t count) {
    return m_textReader ? ReadFromText(buffer, count) : ReadRaw(buffer, count);
}

std::size_t Stream::ReadFromText(unsigned char* buffer, std::size_t count) {
    constexpr std::size_t kTextRead = 64 * 1024;
    std::size_t got = 0;
    while (got < count) {
        if (m_fromTextAt < m_fromText.size()) {
            const std::size_t take = std::min(count - got, m_fromText.size() - m_fromTextAt);
            std::memcpy(buffer + got, m_fromText.data() + m_fromTextAt, take);
            m_fromTextAt += take;
            got += take;
            continue;
        }
        // Reached only when every decoded byte has been handed out, so clearing loses nothing.
        m_fromText.clear();
        m_fromTextAt = 0;
        // Looked at only after the decoded bytes are used up: bytes before the break are returned
        // first, and the next call, with got still 0, throws.
        if (m_textBroken) {
            if (got > 0) return got;
            throw m_textReader->Broken();
        }
        if (m_textEnded) break;
        m_rawText.resize(kTextRead);
        const std::size_t n = ReadRaw(m_rawText.data(), m_rawText.size());
        if (n == 0)
            m_textEnded = m_textReader->End();
        else
            m_textBroken = !m_textReader->Add(m_rawText.data(), n, m_fromText);
        // The input ended where the text may not end. That counts as a break, which the next turn
        // of the loop reports.
        if (n == 0 && !m_textEnded) m_textBroken = true;
    }
    return got;
}

std::size_t Stream::ReadRaw(unsigned char* buffer, std::size_t count) {
    std::size_t got = 0;
    StopIfAsked();
    // Short reads, usual for pipes and terminals, are joined here, so a count below the one asked
    // for means that the input ended.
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
            // A write that takes nothing sets no errno, so one is supplied; retrying could loop
            // without end.
            throw Outcome::Of(Kind::WriteFailed, ENOSPC);
        } else if (errno != EINTR) {
            throw Outcome::Of(Kind::WriteFailed, errno);
        } else {
            // Written behind, this runs in the writer's job, so a stop seen here is kept as the
            // first failure and reaches the calling thread that way.
            StopIfAsked();
        }
    }
}

void Stream::AwaitInput() {
    if (!m_options.stopRequested) return;
    for (;;) {
        struct pollfd p {};
        p.fd = m_in;
        p.events = POLLIN;
        const int ready = ::poll(&p, 1, kPollMilliseconds);
        // Hang-up and error conditions also make poll return above 0, and the read that follows
        // then gives the end or the errno.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return;  // a read tells the rest
        StopIfAsked();
    }
}

void Stream::StopIfAsked() {
    // When both are set, Interrupted wins over Cancelled.
    if (m_options.stopRequested && m_options.stopRequested()) throw Outcome::Of(Kind::Interrupted);
    if (m_options.cancel != nullptr && m_options.cancel->load()) throw Outcome::Of(Kind::Cancelled);
}

KnownLength KnownLength::Of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // An offset past the end would make the unsigned end - start wrap. A file of 100 bytes at
    // offset 40 gives start 40, end 100 and 60 bytes.
    if (at < 0 || at > st.st_size) return {};
    return {true, static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(st.st_size), fd,
            FileIdentity::Of(st)};
}

bool KnownLength::Changed() const {
    struct stat now {};
    return known && ::fstat(fd, &now) == 0 && !opened.UnchangedIn(now);
}

Outcome KnownLength::Held(std::uint64_t read) const {
    // With 60 bytes known, reading 59 or 61 gives SourceChanged even if the file looks unchanged.
    if (!known || (read == bytes() && !Changed())) return {};
    return Outcome::Of(Kind::SourceChanged);
}

bool ReadAtOffset(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset) {
    std::size_t got = 0;
    while (got < count) {
        // Each turn goes on at offset + got: after 10 of 16 bytes at offset 100, the next read
        // asks for 6 at 110. When the file ends early, the buffer keeps what came.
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
    // The query fails for a descriptor that is not a pipe, and nothing is asked of it then.
    if (size < 0 || static_cast<std::size_t>(size) >= round) return;
    (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(round));
}

}  // namespace qv::engine
