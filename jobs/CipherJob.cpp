// SPDX-License-Identifier: MIT
#include "jobs/CipherJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "container/ContainerName.h"
#include "container/Outcome.h"
#include "container/QvnFormat.h"
#include "jobs/WipeBehind.h"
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

namespace {

// The .qvn codec of a password: made from the bytes the format uses, in a buffer that goes once
// the codec's digest and tables are made.
QvnCodec QvnCodecOf(const char* password, std::size_t length) {
    const KeyBuffer key(password, length);
    return QvnCodec(key.data(), key.size());
}

}  // namespace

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
                     bool wipe, int passes, unsigned threads, FormatChoice format,
                     const JobOptions& options)
    : m_direction(direction),
      m_codec(QvnCodecOf(password, passwordLength)),
      m_choice{{&m_codec}},
      m_batch(threads, options.processors),
      m_wipe(wipe),
      m_passes(passes),
      m_format(format),
      m_options(options) {
    const bool encrypt = direction == Direction::Encrypt;
    if (!encrypt || format.format == Format::Age) {
        AgeSettings settings;
        settings.workFactor = format.workFactor;
        settings.armor = format.armor;
        settings.maxWorkFactor = m_maxWorkFactor;
        settings.observer = options.observer;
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

void CipherJob::SetWipeBehind(WipeSettled settled) { m_settled = std::move(settled); }

bool CipherJob::StartWipeThreads() {
    if (m_wipeThread) return true;
    if (m_batch.Threads() < 2) return false;  // one thread: each wipe in its turn
    // They wait on the device nearly all the time: as many at any number of processors.
    try {
        m_wipeThread = std::make_unique<WipesBehind>(kWipesBehind);
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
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
        m_voice->Say(m_direction, Outcome::Of(Outcome::Kind::WriteFailed, wipe->syncError), source,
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
            wiped = FileCipher::WipeFile(source, wipe->passes, &wipe->read,
                                         wipe->sourceAt.valid() ? &wipe->sourceAt : nullptr);
            m_voice->SayWipe(source, wiped, false);
        } else {
            m_voice->SayWipe(source, wiped, false);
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
        m_ahead = std::make_unique<LookAhead>(m_direction, m_choice, *pool, depth, m_options.observer);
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

EngineOptions CipherJob::RunOptions() {
    EngineOptions options;
    options.batch = &m_batch;
    options.bytesDone = &m_bytesDone;
    options.parallelFrom = m_options.parallelFrom;
    options.observer = m_options.observer;
    return options;
}

Outcome CipherJob::RunOne(const FileTask& task, bool retryForRoom) {
    const EngineOptions options = RunOptions();
    // The work ahead locks each source while it reads it: the file's own opens (its source, an
    // output to replace, which may be a source planned later) wait for it.
    if (m_ahead) m_ahead->Wait();
    Outcome outcome = RunFileTask(m_direction, m_choice, task, options);
    // A full device or quota: what the work ahead holds may be what took the room. One thread
    // would have had it: the file is tried once more, with all of that thrown away.
    if (retryForRoom && NoRoom(outcome) && m_ahead && m_ahead->DropPrepared() > 0) {
        m_bytesDone.store(0);
        outcome = RunFileTask(m_direction, m_choice, task, options);
    }
    return outcome;
}

// One file's turn in Run: where its files are, what the work ahead made for it, and how far the
// turn has come. Every step works on it in place (the task points into it).
struct CipherJob::Turn {
    Turn(const std::string& sourcePath, const std::string& outputPath) : source(sourcePath) {
        outcome.output = outputPath;
    }
    const char* output() const { return outcome.output.c_str(); }

    const std::string& source;
    JobOutcome outcome;
    std::unique_ptr<LookAhead::Prepared> ahead;  // the output made ahead for this turn, if any
    FileAt plannedSource, plannedOutput;  // where the plan found them (the work ahead looked there)
    FileAt sourceAt, outputAt;            // where the turn works
    bool fits = false;      // the output made ahead was made for this turn's files
    bool linked = false;    // it was linked to its name at once (no wipe)
    bool looked = false;    // that link told whether the name was taken
    bool existed = false;   // something was at the output's name: asked about, and replaced
    bool useAhead = false;  // the output made ahead is put in place in the turn (a wipe follows)
    bool behind = false;    // the wipe goes behind
    FileIdentity read;      // the source as it was read
    std::unique_ptr<PendingWipe> pending;  // the wipe to hand behind
};

JobOutcome CipherJob::Run(const std::string& source, const std::string& outputPath,
                          const FileAt* found) {
    try {
        return RunTurn(source, outputPath, found);
    } catch (const std::bad_alloc&) {  // this file alone fails, as after any failure
        m_voice->Say(m_direction, Outcome::Of(Outcome::Kind::ReadFailed, ENOMEM), source.c_str(),
                     outputPath.c_str());
        return {};
    }
}

JobOutcome CipherJob::RunTurn(const std::string& source, const std::string& outputPath,
                              const FileAt* found) {
    Turn turn(source, outputPath);
    Find(turn, found);
    // Without a wipe, a prepared output is linked to its name at once: the link, which fails
    // when the name is taken, tells what a look would (a look at a missing name waits on the
    // folder's lock that the work ahead's links hold). Taken: the question comes as below.
    if (turn.fits && !m_wipe) LinkEarly(turn);
    if (!Ask(turn)) {
        turn.outcome.result = JobOutcome::Result::Declined;
        return turn.outcome;
    }
    const Outcome result = Produce(turn);
    return Conclude(turn, result);
}

void CipherJob::Find(Turn& turn, const FileAt* found) {
    const std::string& source = turn.source;
    const std::string& outputPath = turn.outcome.output;
    if (m_ahead) turn.ahead = m_ahead->Take(source, outputPath, &turn.plannedSource, &turn.plannedOutput);
    // Where the files are, found once: what a walk found, else where the plan found them, else
    // each path's folder, now. An output beside its source is in the source's folder.
    turn.sourceAt = found != nullptr && found->valid() ? *found
                    : turn.plannedSource.valid()      ? turn.plannedSource
                                                      : m_finder.Find(source);
    turn.outputAt = turn.plannedOutput.valid() && turn.plannedSource.folder.SameAs(turn.sourceAt.folder)
                        ? turn.plannedOutput
                    : turn.sourceAt.valid() && FolderOf(outputPath) == FolderOf(source)
                        ? FileAt{turn.sourceAt.folder, LastNameOf(outputPath)}
                        : m_finder.Find(outputPath);
    // Only a file that was there when the user was asked may be replaced (one that appears
    // later never is, so without one there is nothing to ask).
    turn.fits = turn.ahead && PreparedFits(*turn.ahead, turn.sourceAt, turn.plannedSource, turn.outputAt);
}

void CipherJob::LinkEarly(Turn& turn) {
    FileTask placing;
    placing.source = turn.source.c_str();
    placing.destination = turn.output();
    placing.mayReplace = false;
    placing.sourceAt = &turn.sourceAt;
    placing.destinationAt = &turn.outputAt;
    InterruptibleWork work;
    const Outcome link = PlaceOutput(turn.ahead->output, placing, turn.linked);
    turn.looked = turn.linked || (link.kind == Outcome::Kind::WriteFailed && link.osError == EEXIST);
    if (turn.linked) turn.read = turn.ahead->read;
}

bool CipherJob::Ask(Turn& turn) {
    struct stat seen;
    turn.existed =
        turn.looked ? !turn.linked
        : turn.outputAt.valid()
            ? ::fstatat(turn.outputAt.folder.fd(), turn.outputAt.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0
            : PathExists(turn.output());
    if (turn.existed && m_ahead) m_ahead->OutputTaken();
    // With a wipe it is put in place below; an early link that failed leaves it for nothing.
    turn.useAhead = turn.fits && m_wipe && !turn.existed;
    if (turn.ahead && !turn.useAhead && !turn.linked) {
        m_ahead->Release();  // not for this turn: it goes at once
        turn.ahead.reset();
    }
    // The wipe behind comes first where this file asks a question, or is the file it wipes.
    turn.behind = m_wipe && m_settled && StartWipeThreads();
    if (turn.existed) SettleWipes();
    const FileAt& sourceAt = turn.sourceAt;
    struct stat now;
    if (m_wipeThread && sourceAt.valid() &&
        ::fstatat(sourceAt.folder.fd(), sourceAt.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0)
        SettleIfOn(now);
    if (!turn.existed) return true;
    return turn.outputAt.valid() ? FileCipher::ConfirmOverwrite(turn.output(), turn.outputAt, *m_voice)
                                 : FileCipher::ConfirmOverwrite(turn.output(), *m_voice);
}

void CipherJob::UsedAhead(Turn& turn) {
    m_bytesDone.store(static_cast<std::uint64_t>(turn.read.size));
    turn.outcome.fromAhead = true;
    ++m_placedAhead;
}

Outcome CipherJob::Produce(Turn& turn) {
    FileTask task;
    task.source = turn.source.c_str();
    task.destination = turn.output();
    task.mayReplace = turn.existed;
    task.syncToDevice = m_wipe;  // the output must be on the device before its source goes
    if (turn.behind) turn.pending = std::make_unique<PendingWipe>();
    task.sourceRead = &turn.read;
    if (turn.sourceAt.valid()) task.sourceAt = &turn.sourceAt;
    if (turn.outputAt.valid()) task.destinationAt = &turn.outputAt;
    m_bytesDone.store(0);
    // With a wipe to follow here, the calling thread syncs and wipes: the threads need not stay
    // awake.
    if (m_wipe && !turn.behind && m_ahead) m_batch.Pool()->Idle();
    InterruptibleWork work;
    // Made ahead: used only where nothing was there to ask about; else done again here.
    bool placed = turn.linked;
    if (turn.linked) UsedAhead(turn);
    Outcome result;
    if (turn.useAhead) result = PlaceAhead(turn, task, placed);
    if (!placed && turn.pending && !turn.existed) result = MakeUnnamed(turn, task, placed);
    if (!placed) result = RunOne(task);
    return result;
}

Outcome CipherJob::PlaceAhead(Turn& turn, const FileTask& task, bool& placed) {
    // Behind: the output is put in place now and synced by the wipe's thread, before the wipe
    // (nothing was at its name: nothing is replaced without its sync).
    FileTask placing = task;
    PendingWipe* pending = turn.pending.get();
    if (pending) {
        pending->outputFd = ::fcntl(turn.ahead->output.File().Descriptor(), F_DUPFD_CLOEXEC, 0);
        if (pending->outputFd >= 0) {
            placing.syncToDevice = false;
            pending->outputFolder = turn.ahead->output.folder();
        }
    }
    const Outcome result = PlaceOutput(turn.ahead->output, placing, placed);
    if (placed) {
        turn.read = turn.ahead->read;
        UsedAhead(turn);
    } else {
        m_ahead->Release();
        if (pending) pending->Synced();  // the turn's own output is synced here
    }
    return result;
}

Outcome CipherJob::MakeUnnamed(Turn& turn, const FileTask& task, bool& placed) {
    // Behind, where nothing is replaced: made here as a file without a name, put in place, and
    // synced by the wipe's thread while the next file is done.
    StagedFile made;
    FileTask inTurn = task;
    inTurn.prepared = &made;
    Outcome result = RunOne(inTurn, false);
    if ((result.kind == Outcome::Kind::OutputOpenFailed && result.osError == EOPNOTSUPP) || NoRoom(result)) {
        placed = false;  // the usual way (no such file here; or room to be made first)
    } else if (result.done()) {
        PendingWipe& pending = *turn.pending;
        pending.outputFd = ::fcntl(made.File().Descriptor(), F_DUPFD_CLOEXEC, 0);
        FileTask placing = task;
        placing.syncToDevice = pending.outputFd < 0;
        if (pending.outputFd >= 0) pending.outputFolder = made.folder();
        result = PlaceOutput(made, placing, placed);
        placed = true;  // (or failed: reported as any failure to put it in place)
    } else {
        placed = true;  // failed: reported below
    }
    return result;
}

JobOutcome CipherJob::Conclude(Turn& turn, const Outcome& result) {
    JobOutcome& outcome = turn.outcome;
    const char* source = turn.source.c_str();
    // Handed behind: this file's outcome comes after theirs; else theirs come first.
    const bool handBehind = turn.pending && result.done() && PendingInterrupt() == 0;
    if (!handBehind) SettleWipes();
    if (!result.done()) {
        m_voice->Say(m_direction, result, source, turn.output());
        outcome.result = PendingInterrupt() != 0 ? JobOutcome::Result::Interrupted
                                                 : JobOutcome::Result::Failed;
        return outcome;
    }
    outcome.result = JobOutcome::Result::Done;
    if (handBehind) {
        PendingWipe& pending = *turn.pending;
        pending.source = turn.source;
        pending.outcome = outcome;
        pending.read = turn.read;
        pending.sourceAt = turn.sourceAt;
        pending.passes = m_passes;
        WipeBehind(std::move(turn.pending));
        outcome.wipe = JobOutcome::Wipe::Behind;
        return outcome;
    }
    // A signal that came as the output was put in place: the source is left for the next run.
    if (m_wipe && PendingInterrupt() == 0) {
        if (m_ahead) m_ahead->Wait();  // (a name of this file may be planned later)
        InterruptibleWork work;
        const WipeOutcome wiped = FileCipher::WipeFile(source, m_passes, &turn.read,
                                                       turn.sourceAt.valid() ? &turn.sourceAt : nullptr);
        m_voice->SayWipe(source, wiped, false);
        outcome.wipe = ToOutcome(wiped.result);
        outcome.wipeReason = wiped.reason;
    }
    return outcome;
}

}  // namespace qv
