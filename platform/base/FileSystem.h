// File-system services of the core (POSIX).
#pragma once

namespace qv {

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

// Commits the directory that holds path (its entries) to the device. Returns 0 or an errno value.
int SyncDirectoryOf(const char* path);

}  // namespace qv
