// SPDX-License-Identifier: MIT
// A folder held open, and a file reached through one. A path resolved once gives a descriptor of
// its folder; every later step on the file (open, link, rename, unlink) is relative to that
// descriptor, so a folder that is moved, or replaced by a symbolic link, afterwards is never
// followed: the work stays in the folder that was found.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace qv {

// A shared descriptor of an open folder; the descriptor is closed with the last copy.
class Folder {
public:
    Folder() = default;

    // The folder at path, as its caller named it (the links in path are followed: the name is
    // the user's). Invalid on failure, with errno telling why.
    static Folder Open(const char* path);
    // The folder name inside parent, never through a symbolic link. Invalid on failure (errno).
    static Folder OpenIn(const Folder& parent, const char* name);
    // Takes over an open descriptor of a folder.
    static Folder Adopt(int fd);

    // The descriptor, or -1.
    int fd() const { return m_held ? m_held->fd : -1; }
    bool valid() const { return m_held != nullptr; }
    // True when both hold the same folder (device and inode).
    bool SameAs(const Folder& other) const;
    // Which folder it is, as it was opened (0 when invalid).
    dev_t device() const { return m_held ? m_held->device : 0; }
    ino_t inode() const { return m_held ? m_held->inode : 0; }

private:
    struct Held {
        Held(int descriptor, dev_t dev, ino_t ino) : fd(descriptor), device(dev), inode(ino) {}
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        int fd;
        dev_t device;  // which folder, as it was opened
        ino_t inode;
    };
    std::shared_ptr<const Held> m_held;
};

// Whether name is "." or "..": the entries every folder has for itself and the folder above
// it, which name no file of their own (a walk passes over them, no output is made under them).
bool IsSelfOrParent(std::string_view name);

// A file as the entry name in an open folder.
struct FileAt {
    Folder folder;
    std::string name;

    bool valid() const { return folder.valid() && !name.empty(); }
};

// Splits path into its folder ("." when it has none) and its last name, and opens the folder
// once. False, with errno, when the folder cannot be opened or the last name is empty, "." or
// "..".
bool Locate(const std::string& path, FileAt& at);

// The folder part of path ("." when it has none) and its last name, as Locate splits them.
std::string FolderOf(const std::string& path);
std::string LastNameOf(const std::string& path);

// Locates paths one after the other, keeping the last folder open: consecutive paths in one
// folder share its descriptor (a list of names in one folder opens it once).
class FolderFinder {
public:
    // The file at path, or an invalid FileAt (errno telling why) as Locate fails.
    FileAt Find(const std::string& path);

private:
    std::string m_lastPath;  // the folder part of the last path found, and its folder
    Folder m_last;
};

}  // namespace qv
