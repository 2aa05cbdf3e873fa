// SPDX-License-Identifier: MIT
// The walk of a folder: depth first, the entries of each folder sorted by name (byte order, as
// the C locale sorts), symbolic links never followed. Other file systems below the folder are
// entered unless oneFileSystem is set; the root folder is not entered where keepOffRoot is set.
// What it finds travels as (open folder, name): the work on a file later is relative to the
// folder the walk found, so a folder moved or replaced by a link since is never followed.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Folder.h"

namespace qv {

// A file or folder found, with the path it is shown by.
struct Found {
    std::string path;
    FileAt at;  // in its folder as the walk found it; invalid for a root named by path alone
};

// The walk as it goes: each step reads at most one folder, and only the folders still open on
// the way down, each with the sorted names it has left, are held. Every file, folder, note and
// error comes out in the order the whole walk lists them.
class FolderWalker {
public:
    enum class Kind { File, Folder, Note, Error };
    struct Step {
        Kind kind = Kind::File;
        Found found;       // File and Folder: what was found (a folder after the folders inside it)
        std::string text;  // Note: what was passed over; Error: "PATH: reason"
    };

    // take must outlive the walker. keepOffRoot: the root folder (/, told by its device and
    // inode, whatever the path that reaches it) is neither read nor listed, as root or below it:
    // each such folder is an error of the walk (a walk that wipes what it finds would empty the
    // whole system).
    FolderWalker(const std::string& root, const std::function<bool(const std::string&)>& take,
                 bool oneFileSystem, bool keepOffRoot = false);
    ~FolderWalker();
    FolderWalker(const FolderWalker&) = delete;
    FolderWalker& operator=(const FolderWalker&) = delete;

    // The next step of the walk; false once it is over.
    bool Next(Step& step);
    // Whether the root could be opened as a folder, and was walked.
    bool opened() const { return m_opened; }

private:
    struct Entry;
    struct Open;
    void Enter(const Folder& folder, const std::string& path, const FileAt& self);
    // Whether the folder looked at as st is one the walk keeps off (after an error step for path).
    bool KeptOff(const struct stat& st, const std::string& path);

    std::function<bool(const std::string&)> m_take;
    bool m_oneFileSystem;
    bool m_keepOffRoot;
    dev_t m_device = 0;
    dev_t m_rootDevice = 0;  // of the root folder, under keepOffRoot
    ino_t m_rootInode = 0;
    bool m_opened = false;
    std::vector<Open> m_open;
    std::vector<Step> m_waiting;  // steps found, not yet given (at most a failed folder's two)
};

struct WalkResult {
    std::vector<Found> files;          // regular files that take() accepted, in walk order
    std::vector<Found> folders;        // every folder entered, each after the folders inside it
    std::vector<std::string> notes;    // what was passed over, one line each
    std::vector<std::string> errors;   // "PATH: reason" for a folder that could not be read
};

// Walks root (a folder, named by path; a symbolic link as root is refused). take(name) decides,
// by the file's own name, which regular files are listed. Holds a folder open for every file
// found in it (the limit on open files is raised as far as the system allows).
WalkResult WalkFolder(const std::string& root, const std::function<bool(const std::string&)>& take,
                      bool oneFileSystem);

// The same walk as paths only, for a list that shows them.
struct FolderListing {
    std::vector<std::string> files;
    std::vector<std::string> notes;
    std::vector<std::string> errors;
};
FolderListing ListFolder(const std::string& root, const std::function<bool(const std::string&)>& take,
                         bool oneFileSystem);

// Removes the folder found (empty), relative to the folder it was found in. False with errno.
bool RemoveFoundFolder(const Found& folder);

// Process-wide: the walks are made by qvn's inputs and the desktop program's listing, which no
// options reach.
namespace hooks {
// Called after a walk has found everything, before it returns (tests change the tree here).
extern void (*afterWalk)(const std::string& root);
// The folder that a walk under keepOffRoot keeps off: "/" (tests name a scratch folder).
extern const char* rootFolder;
}  // namespace hooks

}  // namespace qv
