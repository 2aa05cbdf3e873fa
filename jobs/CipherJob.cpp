#include "jobs/CipherJob.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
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

KeyBuffer::KeyBuffer(const char* password, std::size_t length) {
    KeepInMemory(m_bytes, sizeof m_bytes);
    if (password != nullptr) std::memcpy(m_bytes, password, std::min(length, sizeof m_bytes));
}

KeyBuffer::~KeyBuffer() { SecureScrub(m_bytes, sizeof m_bytes); }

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
        m_ahead = std::make_unique<LookAhead>(m_direction == Direction::Encrypt, m_key.data(),
                                              kKeyLength, *pool, pool->Threads() + 1);
    }
    m_ahead->Plan(std::move(files));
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

}  // namespace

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
    const int go = !existed                ? 1
                   : outputAt.valid()      ? m_cipher.ConfirmOverwrite(output, outputAt)
                                           : m_cipher.ConfirmOverwrite(output);
    if (go != 1) {
        outcome.result = JobOutcome::Result::Declined;
        return outcome;
    }

    FileIdentity read;
    OutputOptions options;
    options.mayReplace = existed;
    options.syncToDevice = m_wipe;  // the output must be on the device before its source goes
    options.sourceRead = &read;
    options.bytesDone = &m_bytesDone;
    options.batch = &m_batch;
    if (sourceAt.valid()) options.sourceAt = &sourceAt;
    if (outputAt.valid()) options.destinationAt = &outputAt;
    m_bytesDone.store(0);
    int ok = 0;
    // With a wipe to follow, the calling thread syncs and wipes: the threads need not stay awake.
    if (m_wipe && m_ahead) m_batch.Pool()->Idle();
    {
        InterruptibleWork work;
        const bool encrypt = m_direction == Direction::Encrypt;
        // Made ahead: used only where nothing was there to ask about; else done again here.
        const Placed placed = ahead && !existed && PreparedFits(*ahead, sourceAt, outputAt)
                                  ? FileCipher::PlacePrepared(ahead->output, source.c_str(), output,
                                                              encrypt, options)
                                  : Placed::No;
        if (placed == Placed::Yes) {
            read = ahead->read;
            m_bytesDone.store(static_cast<std::uint64_t>(read.size));
            ok = 1;
        } else if (placed == Placed::No) {
            // The work ahead locks each source while it reads it: the file's own opens (its
            // source, an output to replace, which may be a source planned later) wait for it.
            if (m_ahead) m_ahead->Wait();
            ok = encrypt ? m_cipher.EncryptFile(source.c_str(), output, m_key.data(), kKeyLength, options)
                         : m_cipher.DecryptFile(source.c_str(), output, m_key.data(), kKeyLength, options);
        }
    }
    if (ok != 1) {
        outcome.result = PendingInterrupt() != 0 ? JobOutcome::Result::Interrupted
                                                 : JobOutcome::Result::Failed;
        return outcome;
    }
    outcome.result = JobOutcome::Result::Done;
    // A signal that came as the output was put in place: the source is left for the next run.
    if (m_wipe && PendingInterrupt() == 0) {
        if (m_ahead) m_ahead->Wait();  // (a name of this file may be planned later)
        InterruptibleWork work;
        outcome.wipe = ToOutcome(m_cipher.WipeFile(source.c_str(), m_passes, &read,
                                                   sourceAt.valid() ? &sourceAt : nullptr));
    }
    return outcome;
}

}  // namespace qv
