// SPDX-License-Identifier: MIT
#include "jobs/CipherJob.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/QuietThread.h"
#include "platform/base/Scrub.h"
#include "platform/base/Secrets.h"

namespace qv {
namespace {

constexpr char kExtension[] = ".qvn";
constexpr char kAgeExtension[] = ".age";

bool EndsWith(const std::string& path, const char* end, std::size_t n) {
    return path.size() >= n && path.compare(path.size() - n, n, end) == 0;
}

}  // namespace

PasswordLimits PasswordLimitsFor(Direction direction, Format format) {
    if (direction == Direction::Encrypt && format == Format::Qvn)
        return {kMinPasswordBytes, kMaxPasswordBytes};
    return {1, kMaxAgePasswordBytes};
}

std::string EncryptedName(const std::string& path, Format format) {
    return path + (format == Format::Age ? kAgeExtension : kExtension);
}

std::string DecryptedName(const std::string& path) {
    for (const char* end : {kExtension, kAgeExtension}) {
        const std::size_t n = std::strlen(end);
        if (EndsWith(path, end, n)) return path.substr(0, path.size() - n);
    }
    return path;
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
        m_age->SetDerivationRunner(
            [this](std::uint64_t, const std::function<void()>& derive) { return Derive(derive); });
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

namespace {

// A derivation on its own thread: it holds what it works on, so that its waiter may leave.
struct DerivationWait {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

}  // namespace

bool CipherJob::Derive(const std::function<void()>& derive) {
    // On its own thread, wherever it is asked for: the thread that runs the files (or one of the
    // batch's, for the work ahead) waits, and a signal ends the wait at once; the derivation then
    // ends on its own, its result unused. The thread that runs the files calls the hook meanwhile.
    const bool runner = std::this_thread::get_id() == m_runner;
    const std::function<void()>* hook = runner && m_waitHook ? &m_waitHook : nullptr;
    if (runner) m_deriving.store(true);
    const auto wait = std::make_shared<DerivationWait>();
    std::thread worker;
    try {
        worker = StartQuietThread([wait, derive] {
            derive();
            std::lock_guard<std::mutex> lock(wait->mutex);
            wait->done = true;
            wait->finished.notify_all();
        });
    } catch (const std::system_error&) {
        derive();  // no thread to be had: here after all
        if (runner) m_deriving.store(false);
        return true;
    }
    bool done = false;
    {
        // The hook first (the front end learns at once that a key is being derived), then
        // every 50 ms until the key is there.
        std::unique_lock<std::mutex> lock(wait->mutex);
        for (;;) {
            if (hook != nullptr) {
                lock.unlock();
                (*hook)();
                lock.lock();
            }
            if (wait->finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return wait->done; }) ||
                PendingInterrupt() != 0)
                break;
        }
        done = wait->done;
    }
    if (done)
        worker.join();
    else
        worker.detach();
    if (runner) m_deriving.store(false);
    return done;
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
        m_ahead = std::make_unique<LookAhead>(m_direction == Direction::Encrypt ? Way::Encrypt : Way::Decrypt,
                                              m_choice, *pool, pool->Threads() + 1);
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
// output's, and the source found is the file it was made from, unchanged.
bool PreparedFits(const LookAhead::Prepared& ahead, const FileAt& source, const FileAt& output) {
    if (!source.valid() || !output.valid() || !ahead.output.folder().SameAs(output.folder))
        return false;
    struct stat now;
    return ::fstatat(source.folder.fd(), source.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           ahead.read.UnchangedIn(now);
}

bool NoRoom(const Outcome& outcome) {
    return outcome.kind == Outcome::Kind::WriteFailed && (outcome.osError == ENOSPC || outcome.osError == EDQUOT);
}

}  // namespace

Outcome CipherJob::RunOne(const FileTask& task) {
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
    if (NoRoom(outcome) && m_ahead && m_ahead->DropPrepared() > 0) {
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
    struct stat seen;
    const bool existed =
        outputAt.valid()
            ? ::fstatat(outputAt.folder.fd(), outputAt.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0
            : PathExists(output);
    const bool useAhead = ahead && !existed && PreparedFits(*ahead, sourceAt, outputAt);
    if (ahead && !useAhead) m_ahead->Release();  // not for this turn: it goes at once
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
    task.sourceRead = &read;
    if (sourceAt.valid()) task.sourceAt = &sourceAt;
    if (outputAt.valid()) task.destinationAt = &outputAt;
    m_bytesDone.store(0);
    // With a wipe to follow, the calling thread syncs and wipes: the threads need not stay awake.
    if (m_wipe && m_ahead) m_batch.Pool()->Idle();
    const Way way = m_direction == Direction::Encrypt ? Way::Encrypt : Way::Decrypt;
    Outcome result;
    {
        InterruptibleWork work;
        // Made ahead: used only where nothing was there to ask about; else done again here.
        bool placed = false;
        if (useAhead) {
            result = PlaceOutput(ahead->output, task, placed);
            if (placed) {
                read = ahead->read;
                m_bytesDone.store(static_cast<std::uint64_t>(read.size));
                outcome.fromAhead = true;
                ++m_placedAhead;
            } else {
                m_ahead->Release();
            }
        }
        if (!placed) result = RunOne(task);
    }
    if (FileCipher::ReportOutcome(way, result, source.c_str(), output) != 1) {
        outcome.result = PendingInterrupt() != 0 ? JobOutcome::Result::Interrupted
                                                 : JobOutcome::Result::Failed;
        return outcome;
    }
    outcome.result = JobOutcome::Result::Done;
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
