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

// True when path names a directory, or a symbolic link to one.
bool IsDirectory(const char* path);

// Adds the owner's write permission to the regular file at path. A symbolic link is not
// followed and, like anything else that is not a regular file, left alone (false). False on
// failure.
bool AddOwnerWritePermission(const char* path);

// Removes the file (never a directory) at path. False on failure.
bool RemoveFile(const char* path);

}  // namespace qv
