#include "cli/StreamRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "container/ContainerTexts.h"
#include "container/FileCipher.h"
#include "container/StreamCipher.h"
#include "jobs/CipherJob.h"
#include "platform/base/CString.h"
#include "platform/base/ErrorText.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/StagedFile.h"

namespace qvn {
namespace {

using Status = qv::StreamResult::Status;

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
            m_fd = STDIN_FILENO;
            return;
        }
        m_fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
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

// Maps the stream's result to the outcome, with the message for a failure.
StreamOutcome Report(const qv::StreamResult& r, bool encrypt, const std::string& name,
                     const Input& input, Reporter& reporter) {
    switch (r.status) {
        case Status::Done:
            return StreamOutcome::Done;
        case Status::Interrupted:
            return StreamOutcome::Interrupted;
        case Status::WrongPassword:
        case Status::Damaged:
            reporter.Message(Format(qv::texts::kWrongPassword, name));
            break;
        case Status::TooLarge:
            reporter.Message(Format(qv::texts::kTooLarge, name));
            break;
        case Status::ReadFailed:
            reporter.Message(Format(encrypt ? qv::texts::kEncryptFailed : qv::texts::kDecryptFailed,
                                    name, qv::ErrorText(r.osError)));
            break;
        case Status::WriteFailed:
            if (input.output != kStandardStream) {
                reporter.Message(Format(encrypt ? qv::texts::kEncryptFailed : qv::texts::kDecryptFailed,
                                        name, qv::ErrorText(r.osError)));
                break;
            }
            reporter.Message("standard output: " + qv::ErrorText(r.osError) + " (" + name +
                             " was not written whole)");
            return StreamOutcome::OutputBroken;
    }
    return StreamOutcome::Failed;
}

bool StopRequested() { return qv::PendingInterrupt() != 0; }

}  // namespace

StreamRunResult RunStream(Command command, const Input& input, const unsigned char* key,
                          Reporter& reporter, std::atomic<std::uint64_t>* bytesRead) {
    const bool encrypt = command == Command::Encrypt;
    const std::string name = ShownName(input.source, false);
    StreamRunResult run;
    Source source(input.source);
    if (source.fd() < 0) {
        reporter.Message(Format(qv::texts::kOpenFailed, name));
        return run;
    }
    const auto transform = [&](int out, qv::StreamOptions options) {
        options.bytesRead = bytesRead;
        const qv::StreamResult r =
            encrypt ? qv::EncryptStream(source.fd(), out, key, qv::kKeyLength, options)
                    : qv::DecryptStream(source.fd(), out, key, qv::kKeyLength, options);
        run.bytes = r.bytesRead;
        run.outcome = Report(r, encrypt, name, input, reporter);
    };
    if (input.output == kStandardStream) {
        // Nothing to take back on a signal: it ends the program at once, as by default.
        transform(STDOUT_FILENO, {});
        return run;
    }

    // Standard input into a file: the file appears only when whole, as every output does.
    const char* output = input.output.c_str();
    const bool existed = qv::PathExists(output);
    FileCipher cipher;
    if (cipher.ConfirmOverwrite(output) != 1) {
        run.outcome = StreamOutcome::Declined;
        return run;
    }
    qv::StagedFile staged;
    if (!staged.Create(output, nullptr, existed)) {
        reporter.Message(Format(encrypt ? qv::texts::kOpenFailed : qv::texts::kOpenFailedShort,
                                input.output));
        return run;
    }
    qv::StreamOptions options;
    options.stopRequested = StopRequested;
    {
        qv::InterruptibleWork work;
        transform(staged.File().Descriptor(), options);
    }
    if (run.outcome != StreamOutcome::Done) return run;  // the new file goes with staged
    try {
        if (existed && staged.FinalExists()) staged.File().Flush();  // the old file or the new one
        staged.Commit();
    } catch (const CFileException& e) {
        reporter.Message(Format(encrypt ? qv::texts::kEncryptFailed : qv::texts::kDecryptFailed,
                                name, qv::ErrorText(e.m_lOsError)));
        run.outcome = StreamOutcome::Failed;
    }
    return run;
}

}  // namespace qvn
