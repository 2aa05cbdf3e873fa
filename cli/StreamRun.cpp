#include "cli/StreamRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "container/ContainerTexts.h"
#include "container/StreamCipher.h"
#include "platform/base/CString.h"
#include "platform/base/ErrorText.h"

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

}  // namespace

StreamRunResult RunStream(Command command, const Input& input, const unsigned char* key,
                          std::uint32_t keyLength, Reporter& reporter, bool (*stopRequested)()) {
    const bool encrypt = command == Command::Encrypt;
    const std::string name = ShownName(input.source, false);
    StreamRunResult run;
    Source source(input.source);
    if (source.fd() < 0) {
        reporter.Message(Format(qv::texts::kOpenFailed, name));
        return run;
    }
    const int out = STDOUT_FILENO;
    qv::StreamOptions options;
    options.stopRequested = stopRequested;
    const qv::StreamResult r = encrypt ? qv::EncryptStream(source.fd(), out, key, keyLength, options)
                                       : qv::DecryptStream(source.fd(), out, key, keyLength, options);
    run.bytes = r.bytesRead;
    switch (r.status) {
        case Status::Done:
            run.outcome = StreamOutcome::Done;
            break;
        case Status::Interrupted:
            run.outcome = StreamOutcome::Interrupted;
            break;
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
            reporter.Message(ShownName(input.output, true) + ": " + qv::ErrorText(r.osError) + " (" +
                             name + " was not written whole)");
            run.outcome = StreamOutcome::OutputBroken;
            break;
    }
    return run;
}

}  // namespace qvn
