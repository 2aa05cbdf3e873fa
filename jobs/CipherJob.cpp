#include "jobs/CipherJob.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/Scrub.h"
#include "platform/base/Secrets.h"

namespace qv {
namespace {

constexpr char kExtension[] = ".qvn";

}  // namespace

std::string EncryptedName(const std::string& path) { return path + kExtension; }

std::string DecryptedName(const std::string& path) {
    const std::size_t n = sizeof kExtension - 1;
    if (path.size() >= n && path.compare(path.size() - n, n, kExtension) == 0)
        return path.substr(0, path.size() - n);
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
                     bool wipe, int passes, unsigned threads)
    : m_direction(direction),
      m_key(password, passwordLength),
      m_codec(m_key.data(), m_key.size()),
      m_choice{{&m_codec}},
      m_batch(threads),
      m_wipe(wipe),
      m_passes(passes) {}

JobOutcome CipherJob::Run(const std::string& source) {
    return Run(source, OutputFor(source));
}

std::string CipherJob::OutputFor(const std::string& source) const {
    return m_direction == Direction::Encrypt ? EncryptedName(source) : DecryptedName(source);
}

void CipherJob::Plan(const std::vector<std::string>& sources) {
    std::vector<PlannedFile> files;
    files.reserve(sources.size());
    for (const std::string& source : sources)
        files.push_back({source, OutputFor(source)});
    Plan(std::move(files));
}

void CipherJob::Plan(std::vector<PlannedFile> files) {
    if (!m_ahead) {
        WorkerPool* pool = m_batch.Threads() > 1 ? m_batch.Pool() : nullptr;
        if (pool == nullptr || pool->Threads() == 0) return;
        m_ahead = std::make_unique<LookAhead>(m_direction == Direction::Encrypt ? Way::Encrypt : Way::Decrypt,
                                              m_choice, *pool, pool->Threads() + 1);
    }
    m_ahead->Plan(std::move(files));
}

void CipherJob::StopAhead() {
    if (m_ahead) m_ahead->Stop();
}

void CipherJob::WaitAhead() {
    if (m_ahead) m_ahead->Wait();
}

FileAt CipherJob::Find(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!m_lastFolder.valid() || folder != m_lastFolderPath) {
        m_lastFolder = Folder::Open(folder.c_str());
        m_lastFolderPath = m_lastFolder.valid() ? folder : std::string();
        if (!m_lastFolder.valid()) return {};
    }
    FileAt at{m_lastFolder, LastNameOf(path)};
    if (at.name.empty() || at.name == "." || at.name == "..") return {};
    return at;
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
    const std::unique_ptr<LookAhead::Prepared> ahead = m_ahead ? m_ahead->Take(source, outputPath) : nullptr;

    // Where the files are, found once: what a walk found, else each path's folder, now. An
    // output beside its source is in the source's folder.
    const FileAt sourceAt = found != nullptr && found->valid() ? *found : Find(source);
    const FileAt outputAt = sourceAt.valid() && FolderOf(outputPath) == FolderOf(source)
                                ? FileAt{sourceAt.folder, LastNameOf(outputPath)}
                                : Find(outputPath);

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
