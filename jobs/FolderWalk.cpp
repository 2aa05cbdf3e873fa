// SPDX-License-Identifier: MIT
#include "jobs/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/ErrorText.h"

namespace qv {

namespace hooks {
void (*afterWalk)(const std::string&) = nullptr;
const char* rootFolder = "/";
}  // namespace hooks

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Every file found keeps its folder open: as many as the hard limit allows, once a process.
void RaiseOpenFileLimit() {
    static const bool raised = [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
        limit.rlim_cur = limit.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }();
    (void)raised;
}

}  // namespace

struct FolderWalker::Entry {
    std::string name;
    unsigned char type;  // as the folder's listing gives it (DT_UNKNOWN where it does not)
    bool operator<(const Entry& other) const { return name < other.name; }
};

struct FolderWalker::Open {
    Folder folder;
    std::string path;
    FileAt self;
    std::vector<Entry> names;  // sorted
    std::size_t next = 0;
    bool listingTypes = false;  // a regular file's type is taken from the listing (see Next)
};

FolderWalker::FolderWalker(const std::string& root, const std::function<bool(const std::string&)>& take,
                           bool oneFileSystem, bool keepOffRoot)
    : m_take(take), m_oneFileSystem(oneFileSystem), m_keepOffRoot(keepOffRoot) {
    RaiseOpenFileLimit();
    struct stat rootFolder {};
    if (keepOffRoot && ::stat(hooks::rootFolder, &rootFolder) != 0) {
        // Not knowing which folder to keep off, the walk keeps off all.
        m_waiting.push_back({Kind::Error, {}, std::string(hooks::rootFolder) + ": " + ErrorText(errno)});
        return;
    }
    m_rootDevice = rootFolder.st_dev;
    m_rootInode = rootFolder.st_ino;
    const Folder folder = Folder::Adopt(
        ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.fd(), &st) != 0) {
        m_waiting.push_back({Kind::Error, {}, root + ": " + ErrorText(errno)});
        return;
    }
    // Told by the folder opened, not by its name (//, /., /tmp/.. and a/link/.. are / too).
    if (KeptOff(st, root)) return;
    m_device = st.st_dev;
    m_opened = true;
    Enter(folder, root, FileAt{});
}

bool FolderWalker::KeptOff(const struct stat& st, const std::string& path) {
    if (!m_keepOffRoot || st.st_dev != m_rootDevice || st.st_ino != m_rootInode) return false;
    m_waiting.push_back({Kind::Error, {}, path + ": the root folder, which is dangerous to wipe "
                                                 "recursively (use --no-preserve-root to override)"});
    return true;
}

FolderWalker::~FolderWalker() = default;

// Reads the names of folder and puts it on top of the open folders; a folder that cannot be read
// at all is not entered (nor listed as found).
void FolderWalker::Enter(const Folder& folder, const std::string& path, const FileAt& self) {
    const int readFd = ::dup(folder.fd());
    DIR* dir = readFd >= 0 ? ::fdopendir(readFd) : nullptr;
    if (dir == nullptr) {
        m_waiting.push_back({Kind::Error, {}, path + ": " + ErrorText(errno)});
        if (readFd >= 0) ::close(readFd);
        return;
    }
    Open open{folder, path, self, {}, 0};
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsSelfOrParent(entry->d_name)) open.names.push_back({entry->d_name, entry->d_type});
        errno = 0;
    }
    if (errno != 0) m_waiting.push_back({Kind::Error, {}, path + ": " + ErrorText(errno)});
    ::closedir(dir);
    std::sort(open.names.begin(), open.names.end());
    m_open.push_back(std::move(open));
}

bool FolderWalker::Next(Step& step) {
    for (;;) {
        if (!m_waiting.empty()) {
            step = std::move(m_waiting.front());
            m_waiting.erase(m_waiting.begin());
            return true;
        }
        if (m_open.empty()) return false;
        Open& top = m_open.back();
        if (top.next == top.names.size()) {
            step = {Kind::Folder, {std::move(top.path), std::move(top.self)}, {}};
            m_open.pop_back();
            return true;
        }
        const bool first = top.next == 0;
        const Entry entry = std::move(top.names[top.next++]);
        const std::string& name = entry.name;
        const std::string child = Join(top.path, name);
        // A regular file as the listing says is not looked at again (the work on it checks, on
        // the descriptor it opens, that it is one), once the folder's first entry could be
        // looked at: in a folder that cannot be searched every entry fails as it did.
        if (top.listingTypes && entry.type == DT_REG) {
            if (!m_take(name)) continue;
            step = {Kind::File, {child, {top.folder, name}}, {}};
            return true;
        }
        struct stat st {};
        const bool seen = ::fstatat(top.folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (first) top.listingTypes = seen;
        if (!seen) {
            step = {Kind::Error, {}, child + ": " + ErrorText(errno)};
        } else if (S_ISLNK(st.st_mode)) {
            step = {Kind::Note, {}, "passed over " + child + ": a symbolic link (never followed)"};
        } else if (S_ISREG(st.st_mode)) {
            if (!m_take(name)) continue;
            step = {Kind::File, {child, {top.folder, name}}, {}};
        } else if (!S_ISDIR(st.st_mode)) {
            step = {Kind::Note, {}, "passed over " + child + ": not a regular file"};
        } else if (m_oneFileSystem && st.st_dev != m_device) {
            step = {Kind::Note, {}, "passed over " + child + ": another file system (--one-file-system)"};
        } else {
            // Never through a link put in the folder's place since the look.
            const Folder parent = top.folder;  // top moves as the stack grows
            const Folder inner = Folder::OpenIn(parent, name.c_str());
            struct stat opened {};
            if (!inner.valid() || (m_keepOffRoot && ::fstat(inner.fd(), &opened) != 0)) {
                step = {Kind::Error, {}, child + ": " + ErrorText(errno)};
            } else if (KeptOff(opened, child)) {
                continue;  // a mount of / below the folder
            } else {
                Enter(inner, child, {parent, name});
                continue;
            }
        }
        return true;
    }
}

WalkResult WalkFolder(const std::string& root, const std::function<bool(const std::string&)>& take,
                      bool oneFileSystem) {
    WalkResult result;
    FolderWalker walker(root, take, oneFileSystem);
    FolderWalker::Step step;
    while (walker.Next(step)) {
        switch (step.kind) {
            case FolderWalker::Kind::File: result.files.push_back(std::move(step.found)); break;
            case FolderWalker::Kind::Folder: result.folders.push_back(std::move(step.found)); break;
            case FolderWalker::Kind::Note: result.notes.push_back(std::move(step.text)); break;
            case FolderWalker::Kind::Error: result.errors.push_back(std::move(step.text)); break;
        }
    }
    if (walker.opened() && hooks::afterWalk) hooks::afterWalk(root);
    return result;
}

FolderListing ListFolder(const std::string& root, const std::function<bool(const std::string&)>& take,
                         bool oneFileSystem) {
    WalkResult walk = WalkFolder(root, take, oneFileSystem);
    FolderListing listing;
    for (const Found& file : walk.files) listing.files.push_back(file.path);
    listing.notes = std::move(walk.notes);
    listing.errors = std::move(walk.errors);
    return listing;
}

bool RemoveFoundFolder(const Found& folder) {
    // The root, named by its path: only its last name was not found by the walk.
    if (!folder.at.valid()) return ::rmdir(folder.path.c_str()) == 0;
    return ::unlinkat(folder.at.folder.fd(), folder.at.name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace qv
