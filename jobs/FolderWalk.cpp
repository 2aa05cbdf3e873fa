// SPDX-License-Identifier: MIT
#include "jobs/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/ErrorText.h"

namespace qv {

namespace hooks {
void (*afterWalk)(const std::string&) = nullptr;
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

class Walker {
public:
    Walker(const std::function<bool(const std::string&)>& take, bool oneFileSystem)
        : m_take(take), m_oneFileSystem(oneFileSystem) {}

    // Walks folder (entered as self in its parent), shown as path.
    void Walk(const Folder& folder, const std::string& path, const FileAt& self, dev_t device) {
        const int readFd = ::dup(folder.fd());
        DIR* dir = readFd >= 0 ? ::fdopendir(readFd) : nullptr;
        if (dir == nullptr) {
            Error(path, errno);
            if (readFd >= 0) ::close(readFd);
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
            errno = 0;
        }
        if (errno != 0) Error(path, errno);
        ::closedir(dir);
        std::sort(names.begin(), names.end());

        for (const std::string& name : names) {
            const std::string child = Join(path, name);
            struct stat st {};
            if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                Error(child, errno);
            } else if (S_ISLNK(st.st_mode)) {
                m_result.notes.push_back("passed over " + child + ": a symbolic link (never followed)");
            } else if (S_ISREG(st.st_mode)) {
                if (m_take(name)) m_result.files.push_back({child, {folder, name}});
            } else if (!S_ISDIR(st.st_mode)) {
                m_result.notes.push_back("passed over " + child + ": not a regular file");
            } else if (m_oneFileSystem && st.st_dev != device) {
                m_result.notes.push_back("passed over " + child +
                                         ": another file system (--one-file-system)");
            } else {
                // Never through a link put in the folder's place since the look.
                const Folder inner = Folder::OpenIn(folder, name.c_str());
                if (!inner.valid()) {
                    Error(child, errno);
                } else {
                    Walk(inner, child, {folder, name}, device);
                }
            }
        }
        m_result.folders.push_back({path, self});
    }

    void Error(const std::string& path, int error) {
        m_result.errors.push_back(path + ": " + ErrorText(error));
    }

    WalkResult m_result;

private:
    const std::function<bool(const std::string&)>& m_take;
    bool m_oneFileSystem;
};

}  // namespace

WalkResult WalkFolder(const std::string& root, const std::function<bool(const std::string&)>& take,
                      bool oneFileSystem) {
    RaiseOpenFileLimit();
    Walker walker(take, oneFileSystem);
    const Folder folder = Folder::Adopt(
        ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder.valid() || ::fstat(folder.fd(), &st) != 0) {
        walker.Error(root, errno);
        return walker.m_result;
    }
    walker.Walk(folder, root, FileAt{}, st.st_dev);
    if (hooks::afterWalk) hooks::afterWalk(root);
    return std::move(walker.m_result);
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
