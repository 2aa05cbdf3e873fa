// Work done ahead of its turn. While the calling thread of a batch works on one file, the batch's
// threads encrypt or decrypt the small files planned after it, each into a new file without a
// name, which nobody can see or open and which no ending of the program leaves behind. A file's
// prepared output is handed over only in its turn, and only while its source is still the file
// that was read (same file, size and times); anything else is thrown away unseen, and the
// calling thread does that file's work itself. Nothing is reported from here: a failure ahead is
// met again, and reported, when the file's turn comes.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/CipherBatch.h"
#include "container/WorkerPool.h"
#include "platform/base/FileSystem.h"
#include "platform/base/StagedFile.h"

namespace qv {

struct PlannedFile {
    std::string source;
    std::string output;
};

class LookAhead {
public:
    // Larger files are left to their turn, where the pool enciphers their blocks.
    static constexpr std::uint64_t kMostBytes = 256 * 1024;

    // key stays valid and unchanged for the life of the object; pool runs the work; depth is
    // how many files may be in hand ahead at once (at most WorkerPool::kMaxPending / 2).
    LookAhead(bool encrypt, const unsigned char* key, std::uint32_t keyLength, WorkerPool& pool,
              unsigned depth);
    ~LookAhead();  // waits for the work in hand and throws every prepared output away
    LookAhead(const LookAhead&) = delete;
    LookAhead& operator=(const LookAhead&) = delete;

    // The files that come next, in their order; replaces an earlier plan.
    void Plan(std::vector<PlannedFile> files);

    // One prepared file, valid until the next Take.
    struct Prepared {
        StagedFile& output;  // complete, with the source's metadata; not in place
        const FileIdentity& read;
    };
    // In the turn of (source, output): its prepared output when it is the next file of the plan,
    // its work ahead succeeded and its source is unchanged since; else none (a file out of the
    // plan's order drops the plan). Either way the work for the files after it is started.
    std::unique_ptr<Prepared> Take(const std::string& source, const std::string& output);

    // Waits until the work started so far is done.
    void Wait();

private:
    struct Slot {
        LookAhead* owner = nullptr;
        std::size_t index = 0;  // in the plan
        CipherBatch batch{1};   // this slot's own buffers and tables; no threads of its own
        std::unique_ptr<StagedFile> output;
        FileIdentity read;
        int result = 0;
        bool posted = false;
        WorkerPool::Ticket ticket = 0;
    };
    static void Prepare(void* context, unsigned piece) noexcept;
    void Finish(Slot& slot);
    void Drop(Slot& slot);
    void StartAhead(std::size_t until);

    const bool m_encrypt;
    const unsigned char* m_key;
    const std::uint32_t m_keyLength;
    WorkerPool& m_pool;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<PlannedFile> m_plan;
    std::size_t m_next = 0;     // the plan's next file to be taken
    std::size_t m_started = 0;  // files of the plan whose work has been started (or passed over)
};

}  // namespace qv
