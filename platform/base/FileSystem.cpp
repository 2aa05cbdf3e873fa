// SPDX-License-Identifier: MIT
#include "platform/base/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qv {

// Captures a file's identity from one stat result to compare with a later one, and offers small
// path checks and changes that answer with a bool instead of throwing. An identity that was never
// filled in has known false and so matches nothing.
FileIdentity FileIdentity::Of(const struct stat& st) {
    FileIdentity id;
    id.known = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.changed = st.st_ctim;
    return id;
}

bool FileIdentity::SameFileAs(const struct stat& st) const {
    return known && device == st.st_dev && inode == st.st_ino;
}

bool FileIdentity::UnchangedIn(const struct stat& st) const {
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The change time also catches a rewrite of equal size whose modification time was set back
    // afterwards.
    return SameFileAs(st) && size == st.st_size && same(modified, st.st_mtim) &&
           same(changed, st.st_ctim);
}

bool PathExists(const char* path) {
    struct stat st;
    return path != nullptr && ::lstat(path, &st) == 0;
}

bool IsDirectory(const char* path) {
    struct stat st;
    return path != nullptr && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool AddOwnerWritePermission(const char* path) {
    struct stat st;
    if (path == nullptr || ::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & S_IWUSR) != 0) return true;
    // Through a descriptor of the file itself: a link put in its place meanwhile is not followed.
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The second fstat replaces the mode seen by path with that of the opened file. The mask drops
    // the file type bits, and the other permissions stay: 0444 becomes 0644.
    const bool done = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
    ::close(fd);
    return done;
}

bool RemoveFile(const char* path) { return path != nullptr && ::unlink(path) == 0; }

}  // namespace qv
