// SPDX-License-Identifier: MIT
// File-system services of the core (POSIX).
#pragma once
#include <sys/stat.h>

namespace qv {

// What a file was when it was looked at: which file (device and inode) and its size and times.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FileIdentity Of(const struct stat& st);
    // The same file (device and inode).
    bool SameFileAs(const struct stat& st) const;
    // The same file, neither written nor changed since (size, modification and change times).
    bool UnchangedIn(const struct stat& st) const;
};

// True when a directory entry exists at path (lstat: a dangling symbolic link exists too, and so
// does a directory).
bool PathExists(const char* path);

}  // namespace qv
