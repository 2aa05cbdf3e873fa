// Secure wipe and the overwrite question.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "container/CoreTestHooks.h"
#include "container/FileCipher.h"
#include "platform/base/CString.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Interruption.h"
#include "platform/base/MessageBox.h"

namespace qv::hooks {
void (*afterOverwrite)(const char*, unsigned char) = nullptr;
void (*beforeWipePiece)(std::size_t) = nullptr;
void (*beforeSourceWipe)(const char*) = nullptr;
void (*afterWipeSync)(const char*, unsigned char) = nullptr;
}  // namespace qv::hooks

namespace {

constexpr std::size_t kPiece = 4096;           // the fill buffer: pieces of at most 4096 bytes
constexpr std::size_t kStreamBuffer = 65536;   // the stream gathers 16 pieces per write
constexpr unsigned char kFillValues[3] = {0xAA, 0x55, 0x00};
// Lengths are taken and counted down as off_t: files of 2 GiB and more are wiped over their
// whole length.
static_assert(sizeof(off_t) >= 8, "the wipe needs 64-bit file offsets");

constexpr int kOverwritten = 0;
constexpr int kFailed = -1;       // reported
constexpr int kInterrupted = 1;   // a signal is pending: stopped after a piece, not reported

// Writes fillByte over the whole length of the stream, from offset 0 on. kOverwritten, kFailed
// when a write failed, or kInterrupted when a signal stopped it after a piece.
int FillWithPattern(std::FILE* stream, unsigned char fillByte) {
    off_t remaining = 0;
    if (fseeko(stream, 0, SEEK_END) == 0) remaining = ftello(stream);
    std::rewind(stream);

    unsigned char fill[kPiece];
    std::memset(fill, fillByte, sizeof fill);
    int result = kOverwritten;
    while (remaining > 0) {
        if (qv::PendingInterrupt() != 0) {
            result = kInterrupted;
            break;
        }
        const std::size_t piece =
            remaining < static_cast<off_t>(kPiece) ? static_cast<std::size_t>(remaining) : kPiece;
        if (qv::hooks::beforeWipePiece) qv::hooks::beforeWipePiece(piece);
        if (std::fwrite(fill, 1, piece, stream) != piece) {
            result = kFailed;
            break;
        }
        remaining -= static_cast<off_t>(piece);
    }
    if (std::fflush(stream) != 0) result = kFailed;
    std::rewind(stream);
    return result;
}

void ReportWipeFailure(const char* path) {
    CString message;
    message.Format("Could not wipe %s, moving to next file.", path);
    MessageBoxA(nullptr, message, nullptr, 0);
}

// Opens path for update as a stream: an existing regular file only (never created, never
// truncated), not through a symbolic link (whose target may be any file anywhere), and locked
// against every other open. With expected, only that file at that size. Null on failure.
std::FILE* OpenForOverwrite(const char* path, const qv::FileIdentity* expected) {
    const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    std::FILE* stream = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (expected == nullptr || (expected->SameFileAs(st) && expected->size == st.st_size)) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        stream = ::fdopen(fd, "r+b");
    if (stream == nullptr) ::close(fd);
    return stream;
}

// One complete overwrite: open, fill, flush, commit to the device, close. kOverwritten when
// done; kFailed after the failure was reported; kInterrupted when a signal stopped it (what was
// written is still committed).
int OverwriteFile(const char* path, unsigned char fillByte, const qv::FileIdentity* expected) {
    std::FILE* stream = OpenForOverwrite(path, expected);
    if (stream == nullptr) {
        ReportWipeFailure(path);
        return kFailed;
    }
    char streamBuffer[kStreamBuffer];  // outlives the stream: it is closed before the return
    std::setvbuf(stream, streamBuffer, _IOFBF, sizeof streamBuffer);

    int result = FillWithPattern(stream, fillByte);
    if (result != kFailed) {
        if (::fsync(fileno(stream)) != 0) {
            result = kFailed;
        } else if (qv::hooks::afterWipeSync) {
            qv::hooks::afterWipeSync(path, fillByte);
        }
    }
    if (std::fclose(stream) != 0) result = kFailed;
    if (result == kFailed) {
        ReportWipeFailure(path);
        return kFailed;
    }
    if (result == kOverwritten && qv::hooks::afterOverwrite) qv::hooks::afterOverwrite(path, fillByte);
    return result;
}

// True when path is still the file that expected describes, untouched since (looked at on a
// descriptor of the file itself); then also makes it writable for its owner through that
// descriptor.
bool StillAsRead(const char* path, const qv::FileIdentity& expected) {
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && expected.UnchangedIn(st);
    if (same && (st.st_mode & S_IWUSR) == 0) (void)::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
    ::close(fd);
    return same;
}

// Deletes path when it is still the file that was overwritten.
bool RemoveWiped(const char* path, const qv::FileIdentity* expected) {
    if (expected != nullptr) {
        struct stat st;
        if (::lstat(path, &st) != 0 || !expected->SameFileAs(st)) return false;
    }
    return qv::RemoveFile(path);
}

}  // namespace

void FileCipher::WipeFile(const char* path, int passes) { (void)WipeFile(path, passes, nullptr); }

qv::WipeResult FileCipher::WipeFile(const char* path, int passes, const qv::FileIdentity* expected) {
    if (expected != nullptr) {
        if (qv::hooks::beforeSourceWipe) qv::hooks::beforeSourceWipe(path);
        if (!StillAsRead(path, *expected)) {
            ReportWipeFailure(path);
            return qv::WipeResult::Failed;
        }
    } else {
        qv::AddOwnerWritePermission(path);  // outcome ignored: a failure shows at the first open
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (const unsigned char fill : kFillValues) {
            const int result = OverwriteFile(path, fill, expected);
            if (result == kFailed) return qv::WipeResult::Failed;
            if (result == kInterrupted) return qv::WipeResult::Interrupted;
        }
    }
    return RemoveWiped(path, expected) ? qv::WipeResult::Done : qv::WipeResult::NotDeleted;
}

int FileCipher::ConfirmOverwrite(const char* path) {
    if (!qv::PathExists(path)) return 1;
    CString question;
    question.Format("%s already exists, would you like to overwrite it?", path);
    return MessageBoxA(nullptr, question, "Confirm Overwrite", MB_YESNO) == IDYES ? 1 : 0;
}
