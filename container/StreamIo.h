// SPDX-License-Identifier: MIT
// A stream's two descriptors: reads that watch for a stop, writes in turn or behind (a writer that
// takes the rounds handed over, in order, while the calling thread reads the next), and what a
// stream from a regular file tells before it is read. Internal to the engine (container/Engine.h).
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "container/Engine.h"
#include "container/Outcome.h"
#include "container/WorkerPool.h"

namespace qv::engine {

class Stream {
public:
    Stream(int in, int out, const EngineOptions& options);
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { Idle(); }

    // Rounds handed to Put are written by a job of the batch's pool, in the order handed, while
    // the calling thread reads and enciphers the next; without a pool (or into a text form), Put
    // writes them itself.
    void WriteBehind() { m_behind = m_pool != nullptr && !m_textWriter; }

    // Decrypting a text form (the n bytes at head read of it already): Read gives the container
    // inside it. Where the text breaks a rule, Read gives the bytes before the break, broken() is
    // then true, and the next Read throws what the break is.
    void ReadText(std::unique_ptr<TextReader> reader, const unsigned char* head, std::size_t n);
    bool broken() const { return m_textBroken; }
    // Encrypting into a text form: what Put is given goes out as its text, in turn; EndText
    // writes the text's end. Before WriteBehind.
    void WriteText(std::unique_ptr<TextWriter> writer) { m_textWriter = std::move(writer); }
    void EndText();

    // Written behind, up to this many rounds are in the writer's hands at once (one written, the
    // next waiting), so that it goes on to the next without waiting for the calling thread.
    static constexpr unsigned kQueued = 2;

    // Writes count bytes after everything put before. Written behind, the bytes must stay as
    // they are until kQueued more rounds are put or Settle returns; the first failing write is
    // thrown here at a later Put or Settle, and nothing handed after it is written.
    void Put(const unsigned char* data, std::size_t count);

    // Waits until every round put is written; throws the first failing write's outcome.
    void Settle();

    // Waits until the writer holds no round and its job is finished (nothing thrown: for a run
    // that is ending anyway).
    void Idle() noexcept;

    // The first failing write behind, if there was one: it came before anything that failed
    // after it was put, so it is the run's outcome.
    bool WriteFailure(Outcome& outcome);

    // Reads until count bytes are in or the input has ended (or its text broke); throws the
    // outcome of a failure.
    std::size_t Read(unsigned char* buffer, std::size_t count);

    void Write(const unsigned char* buffer, std::size_t count);

    std::uint64_t read() const { return m_read; }
    std::uint64_t written() const { return m_written; }

private:
    // The writer: one pool job at a time holds the role and writes the rounds handed over, in
    // order, while there are any, up to kWriterRounds of them, so that its ticket stays among
    // the pool's last kMaxPending while the rounds' pieces are posted; the calling thread posts
    // the next writer for the rounds it leaves.
    static constexpr unsigned kWriterRounds = 32;
    static_assert(kWriterRounds + kQueued + 4 < WorkerPool::kMaxPending, "a writer outlives its record");
    static void RunWriter(void* context, unsigned) noexcept;
    // Rounds are handed over: makes sure a writer holds the role.
    void CallWriter() noexcept;
    // Until the writer job posted last has ended.
    void FinishWriter() noexcept;
    // Until the writer holds fewer than kQueued rounds.
    void AwaitRoom() noexcept;
    // With a stop to watch for, waits in short slices until the input can be read, so that a
    // signal handled with SA_RESTART does not leave the run waiting on an idle pipe or terminal.
    void AwaitInput();
    void StopIfAsked();
    // Read, of the descriptor's own bytes.
    std::size_t ReadRaw(unsigned char* buffer, std::size_t count);
    // Read, of the container inside the text form.
    std::size_t ReadFromText(unsigned char* buffer, std::size_t count);

    int m_in, m_out;
    const EngineOptions& m_options;
    WorkerPool* m_pool;  // the batch's, for the writer; null without one
    std::uint64_t m_read = 0;
    std::uint64_t m_written = 0;  // by the writer, while one runs: read once it is idle

    bool m_behind = false;
    bool m_writerPosted = false;  // the calling thread's: a writer job is unfinished
    WorkerPool::Ticket m_writerTicket = 0;
    std::mutex m_mutex;
    std::condition_variable m_done;  // a round is written, or the writer gave up the role
    struct Round {
        const unsigned char* data = nullptr;
        std::size_t count = 0;
    };
    Round m_rounds[kQueued];  // in the writer's hands: m_queued of them from m_first on
    unsigned m_first = 0, m_queued = 0;
    bool m_writerBusy = false;  // a writer job holds the role
    bool m_failed = false;
    Outcome m_failure;

    std::unique_ptr<TextReader> m_textReader;
    std::vector<unsigned char> m_rawText;   // the text as read
    std::vector<unsigned char> m_fromText;  // the container's bytes read back, from m_fromTextAt
    std::size_t m_fromTextAt = 0;
    bool m_textEnded = false, m_textBroken = false;
    std::unique_ptr<TextWriter> m_textWriter;
    std::string m_toText;
};
// Until it goes, no round of the stream is still being written: declared after the buffers the
// rounds are in, it waits for the writer before they are freed, however the body ends.
class RoundsWritten {
public:
    explicit RoundsWritten(Stream& stream) : m_stream(stream) {}
    RoundsWritten(const RoundsWritten&) = delete;
    RoundsWritten& operator=(const RoundsWritten&) = delete;
    ~RoundsWritten() { m_stream.Idle(); }

private:
    Stream& m_stream;
};

// What a stream from a regular file holds, known before it is read: from where it is read (its
// offset now) to its end. Unknown for a pipe, a terminal or a device.
struct KnownLength {
    bool known = false;
    std::uint64_t start = 0, end = 0;
    int fd = -1;
    FileIdentity opened;  // the file as it was then

    static KnownLength Of(int fd);
    std::uint64_t bytes() const { return end - start; }
    // The file is no longer what it was then (its identity, length or times differ).
    bool Changed() const;
    // Once the stream has read read bytes of it, to its end: Done when the file was one state
    // from then on (unchanged, and read exactly its bytes), else SourceChanged. Done for a pipe.
    Outcome Held(std::uint64_t read) const;
};

// Reads count bytes at offset (the descriptor's own offset stays); false when fewer came.
bool ReadAtOffset(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset);

// From a pipe and into one, rounds of a part each: each pipe is asked to hold a round (as far as
// the system lets it; a pipe already larger stays as it is, a refusal changes nothing), so that
// its writer fills one while the last is enciphered, and a round goes out in one write rather
// than in many small ones that each wait for the reader to come round (docs/performance.md,
// "Notes moved from the engine's code"). What the pipes carry is the same; only how much of it
// may wait in them.
void RoomInPipe(int fd, std::size_t round);

}  // namespace qv::engine
