// SPDX-License-Identifier: MIT
#include "platform/base/CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv::hooks {
// Keeps one POSIX descriptor, or -1 when there is none, and turns failed system calls into
// CFileException values. Opening reports failure through its return value and the optional error
// object, while reading, writing, resizing, flushing and closing throw. Both read calls share one
// loop, and the two hooks let a caller step in before a read or take the place of the close.
void (*beforeFileRead)(int) = nullptr;
int (*closeFile)(int) = nullptr;
}  // namespace qv::hooks

int CFileException::OsErrorToCause(long osError) {
    switch (osError) {
        case 0: return none;
        case ENOENT: return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return badPath;
        case EMFILE:
        case ENFILE: return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return accessDenied;
        case EBADF: return invalidFile;
        case EINVAL:
        case ESPIPE: return badSeek;
        case EIO: return hardIO;
        // This is what flock gives with LOCK_NB when another open file description holds the lock,
        // so a file in use elsewhere ends up here.
        case EWOULDBLOCK: return sharingViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return diskFull;
        default: return genericException;
    }
}

namespace {

[[noreturn]] void RaiseErrno() { throw CFileException::FromOsError(errno); }

void SetError(CFileException* error, int osError) {
    if (error != nullptr) *error = CFileException::FromOsError(osError);
}

}  // namespace

CFile::~CFile() {
    if (m_fd >= 0) ::close(m_fd);
}

int CFile::Open(const char* path, unsigned flags, CFileException* error, struct stat* status) {
    return OpenAt(AT_FDCWD, path, flags, error, status);
}

int CFile::OpenAt(int folder, const char* name, unsigned, CFileException* error,
                  struct stat* status) {
    // An object that already holds a descriptor keeps it. EBUSY has no case of its own in
    // OsErrorToCause, so the cause reads genericException.
    if (m_fd >= 0) {
        SetError(error, EBUSY);
        return 0;
    }
    if (name == nullptr || *name == '\0') {
        SetError(error, name == nullptr ? EINVAL : ENOENT);
        return 0;
    }
    // O_NONBLOCK keeps a FIFO or a device from stalling the open; they are refused below.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, errno);
        return 0;
    }
    // osError is passed by value, so the errno of the failed call is read before close can
    // overwrite it.
    const auto fail = [&](int osError) {
        ::close(fd);
        SetError(error, osError);
        return 0;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    // LOCK_NB makes a held lock fail at once instead of waiting. The lock belongs to the open file
    // description, so closing the descriptor on a later failure gives it up.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno);
    // Of the status flags that F_SETFL sets, the open gave only O_NONBLOCK: clearing them all
    // clears it, without asking for the flags first.
    if (::fcntl(fd, F_SETFL, 0) != 0) return fail(errno);
    // Set only after the last check, so a failed open leaves the object closed.
    m_fd = fd;
    if (status != nullptr) *status = st;
    return 1;
}

namespace {

// Reads until count bytes or the end of the file: at the file position (read) or, with at, from
// that offset without moving the position (pread).
unsigned ReadFully(int fd, void* buffer, unsigned count, const std::uint64_t* at) {
    if (fd < 0) throw CFileException::FromOsError(EBADF);
    if (qv::hooks::beforeFileRead) qv::hooks::beforeFileRead(fd);
    auto* out = static_cast<unsigned char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        // A short read is continued where it stopped: with count 10 and 4 bytes read, the next
        // call asks for 6 bytes at out + 4, and pread also moves on to offset + 4.
        const ssize_t n = at != nullptr
                              ? ::pread(fd, out + done, count - done, static_cast<off_t>(*at + done))
                              : ::read(fd, out + done, count - done);
        if (n < 0) {
            // An interrupted call transferred nothing, so done still fits and the same request is
            // repeated.
            if (errno == EINTR) continue;
            RaiseErrno();
        }
        if (n == 0) break;  // end of file
        done += static_cast<unsigned>(n);
    }
    return done;
}

}  // namespace

unsigned CFile::Read(void* buffer, unsigned count) { return ReadFully(m_fd, buffer, count, nullptr); }

unsigned CFile::ReadAt(void* buffer, unsigned count, std::uint64_t offset) {
    return ReadFully(m_fd, buffer, count, &offset);
}

void CFile::Write(const void* buffer, unsigned count) {
    if (m_fd < 0) throw CFileException::FromOsError(EBADF);
    const auto* in = static_cast<const unsigned char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseErrno();
        }
        // Zero bytes written would leave done where it is, and the loop would never end.
        if (n == 0) throw CFileException::FromOsError(ENOSPC);
        done += static_cast<unsigned>(n);
    }
}

void CFile::SetLength(std::int64_t newLength) {
    if (m_fd < 0) throw CFileException::FromOsError(EBADF);
    if (newLength < 0) throw CFileException::FromOsError(EINVAL);
    while (::ftruncate(m_fd, static_cast<off_t>(newLength)) != 0) {
        if (errno != EINTR) RaiseErrno();
    }
}

void CFile::Flush() {
    if (m_fd < 0) throw CFileException::FromOsError(EBADF);
    if (::fsync(m_fd) != 0) RaiseErrno();
}

void CFile::Attach(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

void CFile::Close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    // Cleared before the close, so that when Close throws, the destructor does not close the same
    // number again; by then it could belong to another file.
    m_fd = -1;
    const int closed = qv::hooks::closeFile ? qv::hooks::closeFile(fd) : ::close(fd);
    // EINTR counts as closed, since Linux has released the descriptor by then.
    if (closed != 0 && errno != EINTR) RaiseErrno();
}
