// SPDX-License-Identifier: MIT
#include "platform/base/StagedFile.h"

#include <cstdlib>

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace qv {
namespace {

constexpr char kMarker[] = ".incomplete-";
constexpr std::size_t kRandomChars = 8;
constexpr int kAttempts = 16;

std::string RandomPart() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomChars] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string part;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // Without the system's randomness the name is still new: O_EXCL and the retries decide.
        const unsigned value = got == sizeof bytes ? bytes[i] : static_cast<unsigned>(::random());
        part.push_back(kAlphabet[value % (sizeof kAlphabet - 1)]);
    }
    return part;
}

// How a file made without a name is given one: through its descriptor directly (which needs
// CAP_DAC_READ_SEARCH), else through /proc. Learnt once a process.
std::atomic<bool> g_linkByDescriptor{true};

bool ProcFdAvailable() {
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

uid_t EffectiveUser() {
    static const uid_t user = ::geteuid();
    return user;
}

}  // namespace

std::string StagedFile::HiddenNameFor(const std::string& finalName) {
    const std::size_t fixed = 1 + sizeof kMarker - 1 + kRandomChars;
    std::string base = finalName;
    if (base.size() + fixed > NAME_MAX) base.resize(NAME_MAX - fixed);
    return "." + base + kMarker + RandomPart();
}

StagedFile::~StagedFile() {
    if (m_file.IsOpen()) {
        try {
            m_file.Close();
        } catch (const CFileException&) {
        }
    }
    if (!m_committed && !m_newName.empty()) ::unlinkat(m_folder.fd(), m_newName.c_str(), 0);
    if (m_existing >= 0) ::close(m_existing);
}

bool StagedFile::Create(const char* finalPath, const struct stat* notSameAs, bool mayReplace,
                        bool withoutNameOnly) {
    const auto fail = [](int osError) {
        errno = osError;
        return false;
    };
    if (finalPath == nullptr || *finalPath == '\0' || m_folder.valid()) return fail(EINVAL);
    FileAt at;
    if (!Locate(finalPath, at)) return fail(errno == EINVAL ? EISDIR : errno);
    return Create(at.folder, at.name.c_str(), notSameAs, mayReplace, withoutNameOnly);
}

bool StagedFile::Create(const Folder& folder, const char* finalName, const struct stat* notSameAs,
                        bool mayReplace, bool withoutNameOnly) {
    const auto fail = [](int osError) {
        errno = osError;
        return false;
    };
    if (!folder.valid() || finalName == nullptr || m_folder.valid()) return fail(EINVAL);
    m_finalName = finalName;
    if (m_finalName.empty() || IsSelfOrParent(m_finalName) || m_finalName.find('/') != std::string::npos)
        return fail(EISDIR);
    m_folder = folder;
    m_mayReplace = mayReplace;
    const int dirFd = m_folder.fd();

    struct stat existing;
    if (!mayReplace) {
        // Not looked at: whatever is there at the end stays, and the commit fails.
    } else if (::fstatat(dirFd, m_finalName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode)) return fail(ELOOP);
        if (S_ISDIR(existing.st_mode)) return fail(EISDIR);
        if (!S_ISREG(existing.st_mode)) return fail(EINVAL);
        if (notSameAs != nullptr && existing.st_dev == notSameAs->st_dev &&
            existing.st_ino == notSameAs->st_ino)
            return fail(EBUSY);
        // A file that another program holds locked is in use: it is not replaced under it. The
        // lock is kept until the new file has taken its place.
        m_existing = ::openat(dirFd, m_finalName.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_existing >= 0 && ::flock(m_existing, LOCK_EX | LOCK_NB) != 0) return fail(errno);
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    // Without a name only where it is sure to get one: /proc is the way when linking a
    // descriptor directly is not allowed, which is learnt only by trying.
    // QV_NAMED_OUTPUTS in the environment asks for the named file everywhere (tests use it to
    // run that way on file systems that could do without).
    if (ProcFdAvailable() && std::getenv("QV_NAMED_OUTPUTS") == nullptr) {
        const int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_anonymous = true;
            m_file.Attach(fd);
            return true;
        }
        // Not on this file system (or kernel): a named file instead.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(errno);
    }
    return withoutNameOnly ? fail(EOPNOTSUPP) : CreateNamed();
}

bool StagedFile::CreateNamed() {
    m_holdSignals.emplace();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::string name = HiddenNameFor(m_finalName);
        const int fd = ::openat(m_folder.fd(), name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int error = errno;
            m_holdSignals.reset();
            errno = error;
            return false;
        }
        m_newName = name;
        ::flock(fd, LOCK_EX | LOCK_NB);  // new and unknown to others: nobody else holds it
        m_file.Attach(fd);
        return true;
    }
    m_holdSignals.reset();
    errno = EEXIST;
    return false;
}

void StagedFile::TakeMetadataFrom(const struct stat& source) {
    if (!m_file.IsOpen()) return;
    const int fd = m_file.Descriptor();
    mode_t mode = S_ISREG(source.st_mode) ? source.st_mode & 0777 : 0600;
    // The group: given where this user may (root always; others where they are in it).
    bool sameGroup = false;
    if (EffectiveUser() == 0) {
        sameGroup = ::fchown(fd, source.st_uid, source.st_gid) == 0;
    } else {
        struct stat made {};
        sameGroup = ::fstat(fd, &made) == 0 &&
                    (made.st_gid == source.st_gid ||
                     ::fchown(fd, static_cast<uid_t>(-1), source.st_gid) == 0);
    }
    if (!sameGroup) mode &= ~static_cast<mode_t>(S_IRWXG);  // no other group gains access
    (void)::fchmod(fd, mode);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    (void)::futimens(fd, times);
}

bool StagedFile::FinalExists() const {
    struct stat st;
    return m_folder.valid() &&
           ::fstatat(m_folder.fd(), m_finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Gives the file made without a name the entry name in the folder (EEXIST when it is taken).
void StagedFile::LinkAs(const char* name) {
    const int fd = m_file.Descriptor();
    if (g_linkByDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", m_folder.fd(), name, AT_EMPTY_PATH) == 0) return;
        if (errno != ENOENT) throw CFileException::FromOsError(errno);
        g_linkByDescriptor.store(false, std::memory_order_relaxed);  // not allowed to this process
    }
    char viaProc[40];
    std::snprintf(viaProc, sizeof viaProc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, viaProc, m_folder.fd(), name, AT_SYMLINK_FOLLOW) != 0)
        throw CFileException::FromOsError(errno);
}

void StagedFile::Commit() {
    if (!m_folder.valid() || m_committed || !m_file.IsOpen()) throw CFileException::FromOsError(EINVAL);
    const char* to = m_finalName.c_str();
    if (m_anonymous && !m_mayReplace) {
        // The link fails when the name is taken: nothing there is replaced.
        LinkAs(to);
        m_committed = true;
        try {
            m_file.Close();
        } catch (const CFileException&) {
            ::unlinkat(m_folder.fd(), to, 0);  // just made ours; not reported as in place
            m_committed = false;
            throw;
        }
        return;
    }
    if (m_anonymous) {
        // Replacing: a name of its own first, then the rename onto the old file.
        if (!m_holdSignals) m_holdSignals.emplace();
        for (int attempt = 0; attempt < kAttempts && m_newName.empty(); ++attempt) {
            const std::string name = HiddenNameFor(m_finalName);
            try {
                LinkAs(name.c_str());
                m_newName = name;
            } catch (const CFileException& e) {
                if (e.m_lOsError != EEXIST) throw;
            }
        }
        if (m_newName.empty()) throw CFileException::FromOsError(EEXIST);
    }
    m_file.Close();
    PutInPlace(to);
    m_holdSignals.reset();  // the name is the output's now
}

// Renames the named new file onto the final name, as m_mayReplace allows.
void StagedFile::PutInPlace(const char* to) {
    const char* from = m_newName.c_str();
    const int folder = m_folder.fd();
    if (m_mayReplace) {
        if (::renameat(folder, from, folder, to) != 0) throw CFileException::FromOsError(errno);
        m_committed = true;
        return;
    }
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) {
        m_committed = true;
        return;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw CFileException::FromOsError(errno);
    // No RENAME_NOREPLACE here: a hard link fails just as well when the name is taken.
    if (::linkat(folder, from, folder, to, 0) == 0) {
        m_committed = true;
        ::unlinkat(folder, from, 0);
        return;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        throw CFileException::FromOsError(errno);
    // Neither (some FAT and network file systems): a plain rename after a last look, which
    // leaves a short window in which a file that appears is replaced.
    if (FinalExists()) throw CFileException::FromOsError(EEXIST);
    if (::renameat(folder, from, folder, to) != 0) throw CFileException::FromOsError(errno);
    m_committed = true;
}

int StagedFile::SyncFolder() const {
    if (!m_folder.valid()) return EBADF;
    return ::fsync(m_folder.fd()) == 0 ? 0 : errno;
}

}  // namespace qv
