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
#include "platform/base/MessageBox.h"

namespace qv::hooks {
void (*afterOverwrite)(const char*, unsigned char) = nullptr;
void (*beforeWipePiece)(std::size_t) = nullptr;
}  // namespace qv::hooks

namespace {

constexpr std::size_t kPiece = 4096;           // the fill buffer: pieces of at most 4096 bytes
constexpr std::size_t kStreamBuffer = 65536;   // the stream gathers 16 pieces per write
constexpr unsigned char kFillValues[3] = {0xAA, 0x55, 0x00};
// Lengths are taken and counted down as off_t: files of 2 GiB and more are wiped over their
// whole length.
static_assert(sizeof(off_t) >= 8, "the wipe needs 64-bit file offsets");

// Writes fillByte over the whole length of the stream, from offset 0 on. 0 on success, -1 when
// a write failed.
int FillWithPattern(std::FILE* stream, unsigned char fillByte) {
    off_t remaining = 0;
    if (fseeko(stream, 0, SEEK_END) == 0) remaining = ftello(stream);
    std::rewind(stream);

    unsigned char fill[kPiece];
    std::memset(fill, fillByte, sizeof fill);
    int result = 0;
    while (remaining > 0) {
        const std::size_t piece =
            remaining < static_cast<off_t>(kPiece) ? static_cast<std::size_t>(remaining) : kPiece;
        if (qv::hooks::beforeWipePiece) qv::hooks::beforeWipePiece(piece);
        if (std::fwrite(fill, 1, piece, stream) != piece) {
            result = -1;
            break;
        }
        remaining -= static_cast<off_t>(piece);
    }
    if (std::fflush(stream) != 0) result = -1;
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
// against every other open. Null on failure.
std::FILE* OpenForOverwrite(const char* path) {
    const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    std::FILE* stream = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        stream = ::fdopen(fd, "r+b");
    if (stream == nullptr) ::close(fd);
    return stream;
}

// One complete overwrite: open, fill, flush, commit to the device, close. 0 when done; -1 after
// the failure was reported.
int OverwriteFile(const char* path, unsigned char fillByte) {
    std::FILE* stream = OpenForOverwrite(path);
    if (stream == nullptr) {
        ReportWipeFailure(path);
        return -1;
    }
    char streamBuffer[kStreamBuffer];  // outlives the stream: it is closed before the return
    std::setvbuf(stream, streamBuffer, _IOFBF, sizeof streamBuffer);

    int result = FillWithPattern(stream, fillByte);
    if (result == 0 && ::fsync(fileno(stream)) != 0) result = -1;
    if (std::fclose(stream) != 0) result = -1;
    if (result != 0) {
        ReportWipeFailure(path);
        return -1;
    }
    if (qv::hooks::afterOverwrite) qv::hooks::afterOverwrite(path, fillByte);
    return 0;
}

}  // namespace

void FileCipher::WipeFile(const char* path, int passes) {
    qv::AddOwnerWritePermission(path);  // outcome ignored: a failure shows at the first open
    for (int pass = 0; pass < passes; ++pass) {
        for (const unsigned char fill : kFillValues) {
            if (OverwriteFile(path, fill) != 0) return;
        }
    }
    qv::RemoveFile(path);  // outcome ignored
}

int FileCipher::ConfirmOverwrite(const char* path) {
    if (!qv::PathExists(path)) return 1;
    CString question;
    question.Format("%s already exists, would you like to overwrite it?", path);
    return MessageBoxA(nullptr, question, "Confirm Overwrite", MB_YESNO) == IDYES ? 1 : 0;
}
