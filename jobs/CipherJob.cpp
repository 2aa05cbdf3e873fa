// SPDX-License-Identifier: MIT
#include "jobs/CipherJob.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "container/ContainerName.h"
#include "container/CoreTestHooks.h"
#include "container/Outcome.h"
#include "container/QvnFormat.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/QuietThread.h"
#include "platform/base/Scrub.h"
#include "platform/base/Secrets.h"

namespace qv {

PasswordLimits PasswordLimitsFor(Direction direction, Format format) {
    if (direction == Direction::Encrypt && format == Format::Qvn)
        return {kMinPasswordBytes, kMaxPasswordBytes};
    return {1, kMaxAgePasswordBytes};
}

std::string EncryptedName(const std::string& path, Format format) {
    return path + (format == Format::Age ? kAgeSuffix : qvn::kSuffix);
}

std::string DecryptedName(const std::string& path) {
    return path.substr(0, path.size() - ContainerSuffixLength(path));
}

KeyBuffer::KeyBuffer(const char* password, std::size_t length, std::size_t used) : m_bytes(used) {
    if (password != nullptr) std::memcpy(m_bytes.data(), password, std::min(length, used));
}

JobOutcome::Wipe ToOutcome(WipeResult result) {
    switch (result) {
        case WipeResult::Done: return JobOutcome::Wipe::Done;
        case WipeResult::NotDeleted: return JobOutcome::Wipe::NotDeleted;
        case WipeResult::Interrupted: return JobOutcome::Wipe::Interrupted;
        case WipeResult::OtherNames: return JobOutcome::Wipe::OtherNames;
        case WipeResult::Changed: return JobOutcome::Wipe::Changed;
        case WipeResult::Failed: break;
    }
    return JobOutcome::Wipe::Failed;
}

CipherJob::CipherJob(Direction direction, const char* password, std::size_t passwordLength,
                     bool wipe, int passes, unsigned threads, FormatChoice format)
    : m_direction(direction),
      m_key(password, passwordLength),
      m_codec(m_key.data(), m_key.size()),
      m_choice{{&m_codec}},
      m_batch(threads),
      m_wipe(wipe),
      m_passes(passes),
      m_format(format) {
    const bool encrypt = direction == Direction::Encrypt;
    if (!encrypt || format.format == Format::Age) {
        AgeSettings settings;
        settings.workFactor = format.workFactor;
        settings.armor = format.armor;
        settings.maxWorkFactor = m_maxWorkFactor;
        const std::size_t length = std::min(passwordLength, kMaxAgePasswordBytes);
        m_age = std::make_unique<AgeCodec>(reinterpret_cast<const unsigned char*>(password),
                                           password != nullptr ? length : 0, settings);
        m_age->SetDerivationWaiter([this](const DerivationSlice& waitFor) { return Derive(waitFor); });
    }
    // Decrypt tells the formats apart by content: age by its first line, .qvn (no mark) last.
    if (encrypt)
        m_choice.codecs = {format.format == Format::Age ? static_cast<const Codec*>(m_age.get()) : &m_codec};
    else
        m_choice.codecs = {m_age.get(), &m_codec};
}

CipherJob::~CipherJob() = default;

void CipherJob::SetMaxWorkFactor(int workFactor) {
    m_maxWorkFactor = workFactor;
    if (m_age) m_age->SetMaxWorkFactor(workFactor);
}

void CipherJob::SetWaitHook(std::function<void()> hook) {
    m_waitHook = std::move(hook);
    if (m_ahead) m_ahead->SetWaitHook(m_waitHook);
}

bool CipherJob::Derive(const DerivationSlice& waitFor) {
    // The derivation runs on the derivation pool, wherever it is asked for: the thread that runs
    // the files (or one of the batch's, for the work ahead) waits, and a signal ends the wait at
    // once; the derivation then ends on its own, its result unused. The thread that runs the
    // files calls the hook meanwhile: first (the front end learns at once that a key is being
    // derived), then every 50 ms until the key is there.
    const bool runner = std::this_thread::get_id() == m_runner;
    const std::function<void()>* hook = runner && m_waitHook ? &m_waitHook : nullptr;
    if (runner) m_deriving.store(true);
    bool done = false;
    for (;;) {
        if (hook != nullptr) (*hook)();
        done = waitFor(std::chrono::milliseconds(50));
        if (done || PendingInterrupt() != 0) break;
    }
    if (runner) m_deriving.store(false);
    return done;
}

// A wipe handed behind: what it needs, and what became of it.
struct CipherJob::PendingWipe {
    std::string source;
    JobOutcome outcome;     // Done, with the output in place
    FileIdentity read;      // the source as it was read
    FileAt sourceAt;        // where it is (invalid: by its path)
    int outputFd = -1;      // the output's descriptor, to be synced first (-1: it is)
    Folder outputFolder;    // the output's folder, to be synced first (invalid: it is)
    int passes = 1;
    // What the thread behind found.
    int syncError = 0;      // the output or its folder could not be synced: no wipe
    bool skipped = false;   // a signal came before the wipe began: the source is untouched
    WipeOutcome wiped;

    PendingWipe() = default;
    PendingWipe(const PendingWipe&) = delete;
    PendingWipe& operator=(const PendingWipe&) = delete;
    ~PendingWipe() { Synced(); }

    // Nothing of the output is left to sync.
    void Synced() {
        if (outputFd >= 0) ::close(outputFd);
        outputFd = -1;
        outputFolder = Folder();
    }

    void Do() {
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
        wiped = FileCipher::WipeQuietly(source.c_str(), passes, &read, sourceAt.valid() ? &sourceAt : nullptr);
    }
};

// The threads that run the wipes behind: up to one wipe in hand on each, taken in the list's
// order and given back in it.
class CipherJob::WipeThread {
public:
    explicit WipeThread(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                m_threads.push_back(StartQuietThread([this] { Work(); }));
            } catch (const std::system_error&) {
                if (m_threads.empty()) throw;  // none to be had: the caller wipes in its turn
                break;
            }
        }
    }
    ~WipeThread() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }
    WipeThread(const WipeThread&) = delete;
    WipeThread& operator=(const WipeThread&) = delete;

    // Every thread has a wipe in hand (the next must wait for the first to be given back).
    bool full() const { return m_queue.size() >= m_threads.size(); }
    bool empty() const { return m_queue.empty(); }
    // A wipe handed over and not yet given back is on the file st describes.
    bool On(const struct stat& st) const {
        for (const Entry& entry : m_queue)
            if (entry.wipe->read.SameFileAs(st)) return true;
        return false;
    }

    // (Each wake-up below is of one thread that has something to do: the wipe threads wait for
    // work apart from the caller, who waits only for the first wipe in the list.)
    void Start(std::unique_ptr<PendingWipe> wipe) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back({std::move(wipe), false, false});
        }
        m_work.notify_one();  // there is a thread free for it: the caller waits for one first
    }
    // The first wipe handed over and not yet given back, once it is done (null when none is).
    std::unique_ptr<PendingWipe> Finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_queue.empty()) return nullptr;
        m_firstDone.wait(lock, [this] { return m_queue.front().done; });
        std::unique_ptr<PendingWipe> wipe = std::move(m_queue.front().wipe);
        m_queue.pop_front();
        return wipe;
    }

private:
    struct Entry {
        std::unique_ptr<PendingWipe> wipe;
        bool taken, done;
    };

    void Work() {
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

    std::mutex m_mutex;
    std::condition_variable m_work;       // a wipe to take, or the end
    std::condition_variable m_firstDone;  // the first wipe in the list is done
    std::deque<Entry> m_queue;  // in the list's order
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

namespace {

// True when another open of the file holds a lock on it now.
bool StillLocked(const std::string& path, const FileAt& at) {
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = at.valid() ? ::openat(at.folder.fd(), at.name.c_str(), flags) : ::open(path.c_str(), flags);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // (the lock, if taken, goes with it)
    return locked;
}

}  // namespace

void CipherJob::SetWipeBehind(WipeSettled settled) { m_settled = std::move(settled); }

bool CipherJob::StartWipeThreads() {
    if (m_wipeThread) return true;
    if (m_batch.Threads() < 2) return false;  // one thread: each wipe in its turn
    // They wait on the device nearly all the time: as many at any number of processors.
    try {
        m_wipeThread = std::make_unique<WipeThread>(kWipesBehind);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CipherJob::WipeBehind(std::unique_ptr<PendingWipe> wipe) {
    if (m_wipeThread->full()) SettleFirst();
    m_wipeThread->Start(std::move(wipe));
}

void CipherJob::SettleIfOn(const struct stat& st) {
    if (m_wipeThread && m_wipeThread->On(st)) SettleWipes();
}

void CipherJob::SettleWipes() {
    while (m_wipeThread && !m_wipeThread->empty()) SettleFirst();
}

void CipherJob::SettleFirst() {
    const std::unique_ptr<PendingWipe> wipe = m_wipeThread->Finish();
    if (!wipe) return;
    JobOutcome& outcome = wipe->outcome;
    const char* source = wipe->source.c_str();
    if (wipe->syncError != 0) {
        // As a sync in the turn would have failed: reported, the source kept.
        (void)FileCipher::ReportOutcome(m_direction == Direction::Encrypt ? Way::Encrypt : Way::Decrypt,
                                        Outcome::Of(Outcome::Kind::WriteFailed, wipe->syncError), source,
                                        outcome.output.c_str());
        outcome.result = JobOutcome::Result::Failed;
        outcome.wipe = JobOutcome::Wipe::NotAsked;
    } else if (wipe->skipped) {
        outcome.wipe = JobOutcome::Wipe::NotAsked;
    } else {
        WipeOutcome wiped = wipe->wiped;
        if (wiped.reason.what == WipeReason::What::Locked && !wiped.reason.overwritten && m_ahead &&
            !StillLocked(wipe->source, wipe->sourceAt)) {
            // The work ahead held it for a moment (a name of this file planned later): once
            // more, after that work, as without a wipe behind.
            m_ahead->Wait();
            InterruptibleWork work;
            wiped = m_cipher.WipeFile(source, wipe->passes, &wipe->read,
                                      wipe->sourceAt.valid() ? &wipe->sourceAt : nullptr);
        } else {
            FileCipher::ReportWipe(source, wiped, false);
        }
        outcome.wipe = ToOutcome(wiped.result);
        outcome.wipeReason = wiped.reason;
    }
    if (m_settled) m_settled(wipe->source, outcome);
}

JobOutcome CipherJob::Run(const std::string& source) {
    return Run(source, OutputFor(source));
}

std::string CipherJob::OutputFor(const std::string& source) const {
    return m_direction == Direction::Encrypt ? EncryptedName(source, m_format.format)
                                             : DecryptedName(source);
}

void CipherJob::Plan(const std::vector<std::string>& sources) {
    std::vector<PlannedFile> files;
    files.reserve(sources.size());
    for (const std::string& source : sources)
        files.push_back({source, OutputFor(source)});
    Plan(std::move(files));
}

LookAhead* CipherJob::Ahead() {
    if (!m_ahead) {
        WorkerPool* pool = m_batch.Threads() > 1 ? m_batch.Pool() : nullptr;
        if (pool == nullptr || pool->Threads() == 0) return nullptr;
        // Without a wait hook (qvn) the calling thread takes files ahead too while it waits: the
        // work ahead then goes as deep as the pool allows at any thread count, or with few
        // threads the pool's would run dry (asleep, to be woken for every file). With a hook
        // the pool's threads alone work ahead, a file more than they are.
        const unsigned depth = m_waitHook ? pool->Threads() + 1 : LookAhead::kMostDepth;
        m_ahead = std::make_unique<LookAhead>(m_direction == Direction::Encrypt ? Way::Encrypt : Way::Decrypt,
                                              m_choice, *pool, depth);
        m_ahead->SetWaitHook(m_waitHook);
    }
    return m_ahead.get();
}

void CipherJob::Plan(std::vector<PlannedFile> files) {
    if (LookAhead* ahead = Ahead()) ahead->Plan(std::move(files));
}

void CipherJob::Extend(PlannedFile file) {
    if (LookAhead* ahead = Ahead()) ahead->Extend(std::move(file));
}

void CipherJob::StopAhead() {
    if (m_ahead) m_ahead->Stop();
}

void CipherJob::WaitAhead() {
    if (m_ahead) m_ahead->Wait();
}

namespace {

// A prepared output is used only where it was made for this turn's files: its folder is the
// output's, and the source found is the file it was made from, unchanged. The plan's Take has
// just looked at the entry it planned (planned); another entry is looked at here.
bool PreparedFits(const LookAhead::Prepared& ahead, const FileAt& source, const FileAt& planned,
                  const FileAt& output) {
    if (!source.valid() || !output.valid() || !ahead.output.folder().SameAs(output.folder))
        return false;
    if (planned.valid() && source.name == planned.name && source.folder.SameAs(planned.folder)) return true;
    struct stat now;
    return ::fstatat(source.folder.fd(), source.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           ahead.read.UnchangedIn(now);
}

bool NoRoom(const Outcome& outcome) {
    return outcome.kind == Outcome::Kind::WriteFailed && (outcome.osError == ENOSPC || outcome.osError == EDQUOT);
}

}  // namespace

Outcome CipherJob::RunOne(const FileTask& task, bool retryForRoom) {
    const Way way = m_direction == Direction::Encrypt ? Way::Encrypt : Way::Decrypt;
    EngineOptions options;
    options.batch = &m_batch;
    options.bytesDone = &m_bytesDone;
    // The work ahead locks each source while it reads it: the file's own opens (its source, an
    // output to replace, which may be a source planned later) wait for it.
    if (m_ahead) m_ahead->Wait();
    Outcome outcome = RunFileTask(way, m_choice, task, options);
    // A full device or quota: what the work ahead holds may be what took the room. One thread
    // would have had it: the file is tried once more, with all of that thrown away.
    if (retryForRoom && NoRoom(outcome) && m_ahead && m_ahead->DropPrepared() > 0) {
        m_bytesDone.store(0);
        outcome = RunFileTask(way, m_choice, task, options);
    }
    return outcome;
}

JobOutcome CipherJob::Run(const std::string& source, const std::string& outputPath,
                          const FileAt* found) {
    JobOutcome outcome;
    outcome.output = outputPath;
    const char* output = outcome.output.c_str();
    FileAt plannedSource, plannedOutput;  // where the plan found them (the work ahead looked there)
    const std::unique_ptr<LookAhead::Prepared> ahead =
        m_ahead ? m_ahead->Take(source, outputPath, &plannedSource, &plannedOutput) : nullptr;

    // Where the files are, found once: what a walk found, else where the plan found them, else
    // each path's folder, now. An output beside its source is in the source's folder.
    const FileAt sourceAt = found != nullptr && found->valid() ? *found
                            : plannedSource.valid()           ? plannedSource
                                                              : m_finder.Find(source);
    const FileAt outputAt = plannedOutput.valid() && plannedSource.folder.SameAs(sourceAt.folder)
                                ? plannedOutput
                            : sourceAt.valid() && FolderOf(outputPath) == FolderOf(source)
                                ? FileAt{sourceAt.folder, LastNameOf(outputPath)}
                                : m_finder.Find(outputPath);

    // Only a file that was there when the user was asked may be replaced (one that appears
    // later never is, so without one there is nothing to ask).
    const bool fits = ahead && PreparedFits(*ahead, sourceAt, plannedSource, outputAt);
    // Without a wipe, a prepared output is linked to its name at once: the link, which fails
    // when the name is taken, tells what a look would (a look at a missing name waits on the
    // folder's lock that the work ahead's links hold). Taken: the question comes as below.
    bool linked = false, looked = false;
    FileIdentity linkedRead;
    if (fits && !m_wipe) {
        FileTask placing;
        placing.source = source.c_str();
        placing.destination = output;
        placing.mayReplace = false;
        placing.sourceAt = &sourceAt;
        placing.destinationAt = &outputAt;
        InterruptibleWork work;
        const Outcome link = PlaceOutput(ahead->output, placing, linked);
        looked = linked || (link.kind == Outcome::Kind::WriteFailed && link.osError == EEXIST);
        if (linked) linkedRead = ahead->read;
    }
    struct stat seen;
    const bool existed =
        looked ? !linked
        : outputAt.valid()
            ? ::fstatat(outputAt.folder.fd(), outputAt.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0
            : PathExists(output);
    if (existed && m_ahead) m_ahead->OutputTaken();
    // With a wipe it is put in place below; an early link that failed leaves it for nothing.
    const bool useAhead = fits && m_wipe && !existed;
    if (ahead && !useAhead && !linked) m_ahead->Release();  // not for this turn: it goes at once
    // The wipe behind comes first where this file asks a question, or is the file it wipes.
    const bool behind = m_wipe && m_settled && StartWipeThreads();
    if (existed) SettleWipes();
    struct stat now;
    if (m_wipeThread && sourceAt.valid() &&
        ::fstatat(sourceAt.folder.fd(), sourceAt.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
        SettleIfOn(now);
    const int go = !existed                ? 1
                   : outputAt.valid()      ? m_cipher.ConfirmOverwrite(output, outputAt)
                                           : m_cipher.ConfirmOverwrite(output);
    if (go != 1) {
        outcome.result = JobOutcome::Result::Declined;
        return outcome;
    }

    FileIdentity read;
    FileTask task;
    task.source = source.c_str();
    task.destination = output;
    task.mayReplace = existed;
    task.syncToDevice = m_wipe;  // the output must be on the device before its source goes
    auto pending = behind ? std::make_unique<PendingWipe>() : nullptr;
    task.sourceRead = &read;
    if (sourceAt.valid()) task.sourceAt = &sourceAt;
    if (outputAt.valid()) task.destinationAt = &outputAt;
    m_bytesDone.store(0);
    // With a wipe to follow here, the calling thread syncs and wipes: the threads need not stay
    // awake.
    if (m_wipe && !behind && m_ahead) m_batch.Pool()->Idle();
    const Way way = m_direction == Direction::Encrypt ? Way::Encrypt : Way::Decrypt;
    Outcome result;
    {
        InterruptibleWork work;
        // Made ahead: used only where nothing was there to ask about; else done again here.
        bool placed = linked;
        if (linked) {
            read = linkedRead;
            m_bytesDone.store(static_cast<std::uint64_t>(read.size));
            outcome.fromAhead = true;
            ++m_placedAhead;
        }
        if (useAhead) {
            // Behind: the output is put in place now and synced by the wipe's thread, before
            // the wipe (nothing was at its name: nothing is replaced without its sync).
            FileTask placing = task;
            if (pending) {
                pending->outputFd = ::fcntl(ahead->output.File().Descriptor(), F_DUPFD_CLOEXEC, 0);
                if (pending->outputFd >= 0) {
                    placing.syncToDevice = false;
                    pending->outputFolder = ahead->output.folder();
                }
            }
            result = PlaceOutput(ahead->output, placing, placed);
            if (placed) {
                read = ahead->read;
                m_bytesDone.store(static_cast<std::uint64_t>(read.size));
                outcome.fromAhead = true;
                ++m_placedAhead;
            } else {
                m_ahead->Release();
                if (pending) pending->Synced();  // the turn's own output is synced here
            }
        }
        if (!placed && pending && !existed) {
            // Behind, where nothing is replaced: made here as a file without a name, put in
            // place, and synced by the wipe's thread while the next file is done.
            StagedFile made;
            FileTask inTurn = task;
            inTurn.prepared = &made;
            result = RunOne(inTurn, false);
            if ((result.kind == Outcome::Kind::OutputOpenFailed && result.osError == EOPNOTSUPP) ||
                NoRoom(result)) {
                placed = false;  // the usual way (no such file here; or room to be made first)
            } else if (result.done()) {
                pending->outputFd = ::fcntl(made.File().Descriptor(), F_DUPFD_CLOEXEC, 0);
                FileTask placing = task;
                placing.syncToDevice = pending->outputFd < 0;
                if (pending->outputFd >= 0) pending->outputFolder = made.folder();
                result = PlaceOutput(made, placing, placed);
                placed = true;  // (or failed: reported as any failure to put it in place)
            } else {
                placed = true;  // failed: reported below
            }
        }
        if (!placed) result = RunOne(task);
    }
    // Handed behind: this file's outcome comes after theirs; else theirs come first.
    const bool handBehind = pending && result.done() && PendingInterrupt() == 0;
    if (!handBehind) SettleWipes();
    if (FileCipher::ReportOutcome(way, result, source.c_str(), output) != 1) {
        outcome.result = PendingInterrupt() != 0 ? JobOutcome::Result::Interrupted
                                                 : JobOutcome::Result::Failed;
        return outcome;
    }
    outcome.result = JobOutcome::Result::Done;
    if (handBehind) {
        pending->source = source;
        pending->outcome = outcome;
        pending->read = read;
        pending->sourceAt = sourceAt;
        pending->passes = m_passes;
        WipeBehind(std::move(pending));
        outcome.wipe = JobOutcome::Wipe::Behind;
        return outcome;
    }
    // A signal that came as the output was put in place: the source is left for the next run.
    if (m_wipe && PendingInterrupt() == 0) {
        if (m_ahead) m_ahead->Wait();  // (a name of this file may be planned later)
        InterruptibleWork work;
        const WipeOutcome wiped =
            m_cipher.WipeFile(source.c_str(), m_passes, &read, sourceAt.valid() ? &sourceAt : nullptr);
        outcome.wipe = ToOutcome(wiped.result);
        outcome.wipeReason = wiped.reason;
    }
    return outcome;
}

}  // namespace qv
