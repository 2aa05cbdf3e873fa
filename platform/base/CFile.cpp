#include "platform/base/CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Opens for modeCreate without truncating: an existing file is opened as it is, a missing one
// is created. created tells which happened.
int OpenOrCreate(const char* path, int access, bool& created) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path, access | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0 || errno != ENOENT) {
            created = false;
            return fd;
        }
        fd = ::open(path, access | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd >= 0 || errno != EEXIST) {
            created = fd >= 0;
            return fd;
        }
        // Someone created it in between, or path is a dangling symbolic link: try again.
    }
    created = true;  // a dangling link: its target is created through it
    return ::open(path, access | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
}

}  // namespace

CFile::~CFile() {
    if (m_fd >= 0) ::close(m_fd);
}

int CFile::Open(const char* path, unsigned flags, CFileException* error, struct stat* status) {
    if (m_fd >= 0) {
        SetError(error, EBUSY);
        return 0;
    }
    if (path == nullptr) {
        SetError(error, EINVAL);
        return 0;
    }
    int access = O_RDONLY;
    if ((flags & 0x3u) == modeWrite) access = O_WRONLY;
    if ((flags & 0x3u) == modeReadWrite) access = O_RDWR;

    bool created = false;
    // O_NONBLOCK keeps a FIFO from stalling the open; it is refused below.
    const int fd = (flags & modeCreate) != 0 ? OpenOrCreate(path, access, created)
                                             : ::open(path, access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetError(error, errno);
        return 0;
    }
    const auto fail = [&](int osError) {
        ::close(fd);
        SetError(error, osError);
        return 0;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return fail(EINVAL);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno);
    // Of the status flags that F_SETFL sets, the open gave only O_NONBLOCK: clearing them all
    // clears it, without asking for the flags first.
    if (::fcntl(fd, F_SETFL, 0) != 0) return fail(errno);
    if ((flags & modeCreate) != 0 && S_ISREG(st.st_mode) && st.st_size != 0 &&
        ::ftruncate(fd, 0) != 0)
        return fail(errno);
    m_fd = fd;
    m_created = created;
    if (status != nullptr) *status = st;
    return 1;
}

namespace {

// Reads until count bytes or the end of the file: at the file position (read) or, with at, from
// that offset without moving the position (pread).
unsigned ReadFully(int fd, void* buffer, unsigned count, const std::uint64_t* at) {
    if (fd < 0) throw CFileException::FromOsError(EBADF);
    auto* out = static_cast<unsigned char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        const ssize_t n = at != nullptr
                              ? ::pread(fd, out + done, count - done, static_cast<off_t>(*at + done))
                              : ::read(fd, out + done, count - done);
        if (n < 0) {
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
        if (n == 0) throw CFileException::FromOsError(ENOSPC);
        done += static_cast<unsigned>(n);
    }
}

std::uint64_t CFile::GetLength() const {
    if (m_fd < 0) throw CFileException::FromOsError(EBADF);
    struct stat st;
    if (::fstat(m_fd, &st) != 0) RaiseErrno();
    if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    // Devices: the length is where the end lies; the position is kept.
    const off_t here = ::lseek(m_fd, 0, SEEK_CUR);
    if (here < 0) RaiseErrno();
    const off_t last = ::lseek(m_fd, 0, SEEK_END);
    if (last < 0) RaiseErrno();
    if (::lseek(m_fd, here, SEEK_SET) < 0) RaiseErrno();
    return static_cast<std::uint64_t>(last);
}

std::uint64_t CFile::Seek(std::int64_t offset, unsigned from) {
    if (m_fd < 0) throw CFileException::FromOsError(EBADF);
    const int whence = from == end ? SEEK_END : from == current ? SEEK_CUR : SEEK_SET;
    const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (at < 0) RaiseErrno();
    return static_cast<std::uint64_t>(at);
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
    m_created = true;
}

void CFile::Close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    m_fd = -1;
    m_created = false;
    if (::close(fd) != 0 && errno != EINTR) RaiseErrno();
}
