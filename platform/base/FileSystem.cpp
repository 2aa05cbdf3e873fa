// SPDX-License-Identifier: MIT
#include "platform/base/FileSystem.h"

#include <sys/stat.h>

namespace qv {

// Takes down the identity, size and times in a stat result, to be compared later with a fresh one.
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
    // A default-made identity has known false, so its zeros match no file.
    return known && device == st.st_dev && inode == st.st_ino;
}

bool FileIdentity::UnchangedIn(const struct stat& st) const {
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The change time also catches a rewrite after which the modification time was set back.
    return SameFileAs(st) && size == st.st_size && same(modified, st.st_mtim) &&
           same(changed, st.st_ctim);
}

bool PathExists(const char* path) {
    struct stat st;
    return path != nullptr && ::lstat(path, &st) == 0;
}

}  // namespace qv
