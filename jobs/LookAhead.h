// SPDX-License-Identifier: MIT
// Work done ahead of its turn. While the calling thread of a batch works on one file, the batch's
// threads encrypt or decrypt the small files planned after it, each into a new file without a
// name, which nobody can see or open and which no ending of the program leaves behind. A file's
// prepared output is handed over only in its turn, and only while its source is still the file
// that was read (same file, size and times); anything else is thrown away at once, unseen, and
// the calling thread does that file's work itself. The work ahead runs the engine directly and
// reports nothing: a failure ahead is met again, and reported, when the file's turn comes.
//
// Where the files are: a planned file travels with the folders it is in when the caller found
// them (a folder walk); else each path's folder is opened once, when the work ahead reaches the
// file (or in its turn), and the turn is handed the same folders. Every look, open and creation
// ahead is relative to them, and no link is followed: a folder moved or replaced by a link
// since is never reached, and nothing is read ahead that the turn would find elsewhere.
//
// What it leaves alone: decrypting, a file whose output exists (a question, or -n, is still to
// come: no plaintext is made that nobody may want); encrypting, the same once a turn has found
// its output's name taken (before that, the turn's link of the prepared output tells whether
// the name is free, and a look ahead at each missing name would cost a call a file and wait on
// the folder's lock that the turn's links hold); a file larger than kMostBytes, and every file
// while the output's folder has less free space than the files in hand ahead need (so that work
// ahead never takes the room a file in its turn needs). It holds no source open once read.
//
// Waking a sleeping thread costs the calling thread about what a small file's turn takes (its
// idle processor is woken too; the figures are in docs/performance.md): while the files ahead
// take less than kShortFileNs each, a file ahead wakes a thread only when one posted before it is
// still waiting for a thread; else the threads at work or looking take it as they come free (and
// the calling thread in its turn, at the latest).
#pragma once
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "container/CipherBatch.h"
#include "container/Codec.h"
#include "container/Direction.h"
#include "container/Engine.h"
#include "container/WorkerPool.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Folder.h"
#include "platform/base/StagedFile.h"

namespace qv {

struct PlannedFile {
    PlannedFile() = default;
    PlannedFile(std::string sourcePath, std::string outputPath, FileAt sourceFound = {}, FileAt outputFound = {})
        : source(std::move(sourcePath)), output(std::move(outputPath)), sourceAt(std::move(sourceFound)),
          outputAt(std::move(outputFound)) {}

    std::string source;
    std::string output;
    FileAt sourceAt;  // where the source is, when the caller has found it
    FileAt outputAt;  // where the output goes; when not given, beside a found source if its path
                      // says so, else its path's folder
};

class LookAhead {
public:
    // Larger files are left to their turn, where the pool enciphers their pieces.
    static constexpr std::uint64_t kMostBytes = 256 * 1024;
    // The free space is looked at again after this many files started ahead, and whenever the
    // space left after what was planned since the last look would fall within kLookMargin.
    static constexpr unsigned kLookEvery = 64;
    static constexpr std::uint64_t kLookMargin = 64ull << 20;
    // Files ahead that took less than this each wake no thread while the threads keep up.
    static constexpr std::int64_t kShortFileNs = 200 * 1000;

    // The most files in hand ahead at once.
    static constexpr unsigned kMostDepth = 8;
    static_assert(kMostDepth <= WorkerPool::kMaxPending / 2, "files ahead outlive their records");

    // choice stays valid for the life of the object; pool runs the work; depth is how many files
    // may be in hand ahead at once (at most kMostDepth).
    // observer: for the engine's runs of the work ahead.
    LookAhead(Direction way, const CodecChoice& choice, WorkerPool& pool, unsigned depth,
              const Observer& observer = {});
    ~LookAhead();  // stops, waits for the work in hand and throws every prepared output away
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // The files that come next, in their order; replaces an earlier plan.
    void Plan(std::vector<PlannedFile> files);
    // One more file after those planned. The plan holds the files from the one last taken on:
    // the files before it are let go as they are passed.
    void Extend(PlannedFile file);

    // One prepared file, valid until the next Take or Release.
    struct Prepared {
        StagedFile& output;  // complete, with the source's metadata; not in place
        const FileIdentity& read;
    };
    // In the turn of (source, output): its prepared output when it is the next file of the plan,
    // its work ahead succeeded and its source is unchanged since; else none (a file out of the
    // plan's order drops the plan). Either way the work for the files after it is started.
    // sourceAt and outputAt, when given, receive where the plan found the files (invalid for a
    // file out of the plan's order, or a folder that could not be opened): the turn works there.
    std::unique_ptr<Prepared> Take(const std::string& source, const std::string& output,
                                   FileAt* sourceAt = nullptr, FileAt* outputAt = nullptr);
    // The output handed over by the last Take is not wanted: it goes now.
    void Release();

    // Waits until the work started so far is done.
    void Wait();
    // Throws away every output made ahead, whole or not (after the work in hand is done); returns
    // how many there were. The plan goes on with the next Take.
    std::size_t DropPrepared();
    // Starts nothing more until the next Take, and throws away what was prepared (a cancel).
    void Stop();
    // A turn found its output's name taken: from now on the work ahead looks at each output's
    // name first, encrypting too.
    void OutputTaken() { m_lookFirst.store(true, std::memory_order_relaxed); }

    // Called at once and then about every 50 ms while the calling thread waits for work ahead
    // to end (the desktop program keeps its window alive in it); work ahead that no thread has
    // begun yet is then done on the calling thread.
    void SetWaitHook(std::function<void()> hook) { m_waitHook = std::move(hook); }

    // How many files' work was started ahead so far.
    std::size_t started() const { return m_startedCount.load(); }

private:
    struct Slot {
        LookAhead* owner = nullptr;
        std::size_t index = 0;  // in the plan
        const PlannedFile* file = nullptr;  // the plan's entry (it stays put while the plan grows)
        CipherBatch batch{1};   // this slot's own buffers; no threads of its own
        std::unique_ptr<StagedFile> output;
        FileIdentity read;
        std::uint64_t expected = 0;  // bytes its output may take
        bool done = false;
        bool posted = false;
        WorkerPool::Ticket ticket = 0;
        // Posted, then taken by the thread that does it (the pool's or the caller's), then ended.
        std::atomic<int> stage{0};
        std::mutex mutex;
        std::condition_variable ended;
    };
    static void RunSlot(void* context, unsigned piece) noexcept;
    // Waits for the slot's work with the hook, or does it here when no thread has taken it.
    void AwaitSlot(Slot& slot);
    static void Prepare(void* context, unsigned piece) noexcept;
    void Finish(Slot& slot);
    void Drop(Slot& slot);
    void StartAhead(std::size_t until);
    // Whether a file posted ahead is still waiting for a thread.
    bool AnyWaiting() const;
    // Finds where file's source and output are, where the plan does not say (on the calling
    // thread, before any work on the file is started).
    void Find(PlannedFile& file);
    std::uint64_t ExpectedBytes(std::uint64_t sourceBytes) const;  // an output's, at most
    // Whether the output folder has room for inHand bytes, from the last look at its free space
    // while that is recent and leaves a margin, else from a new look.
    bool RoomFor(const Folder& folder, std::uint64_t inHand);
    // The plan's file at index, and the index after its last file.
    PlannedFile& At(std::size_t index) { return m_plan[index - m_base]; }
    std::size_t End() const { return m_base + m_plan.size(); }
    // Lets go of the files before the plan's next.
    void Trim();

    const Direction m_way;
    const CodecChoice& m_choice;
    const Observer m_observer;
    WorkerPool& m_pool;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::deque<PlannedFile> m_plan;
    std::size_t m_base = 0;     // the index of the plan's first file held
    std::size_t m_next = 0;     // the plan's next file to be taken
    std::size_t m_started = 0;  // files of the plan whose work has been started (or passed over)
    std::atomic<std::size_t> m_startedCount{0};
    std::uint64_t m_turnBytes = 0;  // what the output of the file in its turn takes
    // The free space of the folder last looked at, and what was planned in it since.
    struct Room {
        Folder folder;
        std::uint64_t free = 0;
        std::uint64_t planned = 0;  // bytes of the files started ahead and the turns since
        unsigned files = 0;         // files started ahead since
    } m_room;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_lookFirst;  // look at an output's name before its file is done ahead
    std::atomic<std::int64_t> m_lastFileNs;  // how long the last file done ahead took
    FolderFinder m_finder;  // the folders of named files, each opened once
    std::function<void()> m_waitHook;
};

}  // namespace qv
