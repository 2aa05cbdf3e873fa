// SPDX-License-Identifier: MIT
#include "cli/StreamRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "cli/FailureReason.h"
#include "container/AgeTexts.h"
#include "container/CipherBatch.h"
#include "container/ContainerTexts.h"
#include "container/CoreTestHooks.h"
#include "container/FileCipher.h"
#include "container/Engine.h"
#include "jobs/CipherJob.h"
#include "platform/base/CString.h"
#include "platform/base/ErrorText.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/StagedFile.h"

namespace qvn {
namespace {

using Kind = qv::Outcome::Kind;

// Runs one encryption or decryption between two descriptors and turns the engine's result into a
// message and a StreamOutcome. RunStream opens the source, then either streams straight to
// standard output or goes through ConfirmOverwrite, a staged file and Commit. Both ways share the
// transform lambda, which fills run.bytes and, through Report, run.outcome. Until then the outcome
// is the default Failed, so an early return after an error message need not set it.
std::string Format(const char* format, const std::string& path, const std::string& error = "") {
    CString text;
    text.Format(format, path.c_str(), error.c_str());
    return static_cast<const char*>(text);
}

// An open source, closed when it goes.
class Source {
public:
    explicit Source(const std::string& path) {
        if (path == kStandardStream) {
            // Standard input is borrowed: m_owned stays false, so the destructor leaves the
            // descriptor open.
            m_fd = STDIN_FILENO;
            return;
        }
        // Never through a link, never waiting on a FIFO that was put at the name, and only a
        // regular file (what the name was checked to be when the inputs were listed).
        m_fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        // The check is made on the open descriptor, not on the name, so replacing the file at that
        // name afterwards changes nothing. O_NONBLOCK served only the open and is taken off again
        // before the first read.
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                          ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
        // Also set when the open failed; the destructor tests m_fd as well, so -1 is not passed to
        // close.
        m_owned = true;
    }
    ~Source() {
        if (m_owned && m_fd >= 0) ::close(m_fd);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_owned = false;
};

// The message of a failed read or write: "could not encrypt" or "decrypt".
const char* FailedText(qv::Direction direction) {
    return direction == qv::Direction::Encrypt ? qv::texts::kEncryptFailed : qv::texts::kDecryptFailed;
}

// Maps the engine's outcome to the stream's, with the message for a failure.
StreamOutcome Report(const qv::Outcome& r, qv::Direction direction, const std::string& name,
                     const Input& input, Reporter& reporter) {
    const std::string own = ContainerText(r, name);
    const char* age = qv::texts::AgeText(r);
    if (!own.empty() || age != nullptr) {
        reporter.Message(own.empty() ? Format(age, name) : own);
        const std::string reason = OutcomeReason(r, name);
        if (!reason.empty()) reporter.Message(reason);
        return StreamOutcome::Failed;
    }
    switch (r.kind) {
        case Kind::Done:
            return StreamOutcome::Done;
        case Kind::Interrupted:
        case Kind::Cancelled:
            return StreamOutcome::Interrupted;
        case Kind::WrongPassword:
        case Kind::Damaged:
        case Kind::Unsupported:
            reporter.Message(Format(qv::texts::kWrongPassword, name));
            break;
        case Kind::TooLarge:
            reporter.Message(Format(qv::texts::kTooLarge, name));
            break;
        case Kind::SourceChanged:
            reporter.Message(Format(qv::texts::kChangedWhileRead, name));
            break;
        case Kind::NotRegular:
        case Kind::SourceOpenFailed:
            reporter.Message(Format(qv::texts::kOpenFailed, name));
            break;
        case Kind::OutputOpenFailed:
        case Kind::ReadFailed:
            reporter.Message(Format(FailedText(direction), name, qv::ErrorText(r.osError)));
            break;
        case Kind::WriteFailed:
            if (input.output != kStandardStream) {
                reporter.Message(Format(FailedText(direction), name, qv::ErrorText(r.osError)));
                break;
            }
            reporter.Message("standard output: " + qv::ErrorText(r.osError) + " (" + name +
                             " was not written whole)");
            return StreamOutcome::OutputBroken;
    }
    return StreamOutcome::Failed;
}

// Given to the engine only for file outputs, where a staged file has to be dropped after a signal.
bool StopRequested() { return qv::PendingInterrupt() != 0; }

}  // namespace

StreamRunResult RunStream(qv::Direction direction, const Input& input, const qv::CodecChoice& codecs,
                          Reporter& reporter, qv::Voice& voice, std::atomic<std::uint64_t>* bytesRead,
                          unsigned threads, const qv::JobOptions& tuning) {
    const std::string name = ShownName(input.source, false);
    StreamRunResult run;
    Source source(input.source);
    if (source.fd() < 0) {
        reporter.Message(Format(qv::texts::kOpenFailed, name));
        return run;
    }
    qv::CipherBatch batch(threads == 0 ? 1 : threads, tuning.processors);
    const auto transform = [&](int out, qv::EngineOptions options) {
        options.bytesDone = bytesRead;
        options.batch = &batch;
        options.parallelFrom = tuning.parallelFrom;
        options.observer = tuning.observer;
        const qv::Outcome r = qv::RunStream(direction, codecs, source.fd(), out, options);
        run.bytes = r.bytesRead;
        run.outcome = Report(r, direction, name, input, reporter);
    };
    if (input.output == kStandardStream) {
        // Nothing to take back on a signal: it ends the program at once, as by default.
        transform(STDOUT_FILENO, {});
        return run;
    }

    // Standard input into a file: the file appears only when whole, as every output does.
    const char* output = input.output.c_str();
    const bool existed = qv::PathExists(output);
    if (!FileCipher::ConfirmOverwrite(output, voice)) {
        run.outcome = StreamOutcome::Declined;
        return run;
    }
    qv::StagedFile staged;
    if (!staged.Create(output, nullptr, existed)) {
        const bool encrypt = direction == qv::Direction::Encrypt;
        reporter.Message(
            Format(encrypt ? qv::texts::kOpenFailed : qv::texts::kOpenFailedShort, input.output));
        return run;
    }
    qv::EngineOptions options;
    options.stopRequested = StopRequested;
    {
        qv::InterruptibleWork work;
        transform(staged.File().Descriptor(), options);
    }
    if (run.outcome != StreamOutcome::Done) return run;  // the new file goes with staged
    try {
        // The new file reaches the device before it takes the place of one that was there.
        if (existed && staged.FinalExists()) {
            staged.File().Flush();
            if (qv::hooks::afterOutputSync) qv::hooks::afterOutputSync(output, false);
        }
        staged.Commit();
    } catch (const CFileException& e) {
        reporter.Message(Format(FailedText(direction), name, qv::ErrorText(e.m_lOsError)));
        run.outcome = StreamOutcome::Failed;
    }
    return run;
}

}  // namespace qvn
