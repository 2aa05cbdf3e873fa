// SPDX-License-Identifier: MIT
// The wipe behind: the wipe of a source whose output is in place, handed over so that it runs
// while the next file is encrypted or decrypted, and given back in the order it was handed
// over. It first syncs what the output still needs (the file and its folder); a signal that came
// before its wipe began leaves the source untouched.
#pragma once
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container/FileCipher.h"
#include "jobs/CipherJob.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Folder.h"

namespace qv {

// A wipe handed behind: what it needs, and what became of it.
struct PendingWipe {
    std::string source;
    JobOutcome outcome;     // Done, with the output in place
    FileIdentity read;      // the source as it was read
    FileAt sourceAt;        // where it is (invalid: by its path)
    int outputFd = -1;      // the output's descriptor, to be synced first (-1: it is)
    Folder outputFolder;    // the output's folder, to be synced first (invalid: it is)
    int passes = 1;
    // What the wipe behind found.
    int syncError = 0;      // the output or its folder could not be synced: no wipe
    bool skipped = false;   // a signal came before the wipe began: the source is untouched
    WipeOutcome wiped;

    PendingWipe() = default;
    PendingWipe(const PendingWipe&) = delete;
    PendingWipe& operator=(const PendingWipe&) = delete;
    ~PendingWipe() { Synced(); }

    // Nothing of the output is left to sync.
    void Synced();
    // Syncs the output, then wipes (on the thread behind).
    void Do();
};

// The threads that run the wipes behind: up to one wipe in hand on each, taken in the list's
// order and given back in it.
class WipesBehind {
public:
    // Raises std::system_error when no thread can be started.
    explicit WipesBehind(unsigned threads);
    ~WipesBehind();  // a wipe not begun is not begun; the ones begun are waited for
    WipesBehind(const WipesBehind&) = delete;
    WipesBehind& operator=(const WipesBehind&) = delete;

    // Every thread has a wipe in hand (the next must wait for the first to be given back).
    bool full() const { return m_queue.size() >= m_threads.size(); }
    bool empty() const { return m_queue.empty(); }
    // A wipe handed over and not yet given back is on the file st describes.
    bool On(const struct stat& st) const;

    void Start(std::unique_ptr<PendingWipe> wipe);
    // The first wipe handed over and not yet given back, once it is done (null when none is).
    std::unique_ptr<PendingWipe> Finish();

private:
    struct Entry {
        std::unique_ptr<PendingWipe> wipe;
        bool taken, done;
    };
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_work;       // a wipe to take, or the end
    std::condition_variable m_firstDone;  // the first wipe in the list is done
    std::deque<Entry> m_queue;  // in the list's order
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

// True when another open of the file holds a lock on it now.
bool StillLocked(const std::string& path, const FileAt& at);

}  // namespace qv
