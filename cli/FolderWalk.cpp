/*
 * Walks a directory tree depth first and gathers files, folders, notes and errors in one
 * WalkResult. WalkFolder opens the root and hands its descriptor to Walk, which calls itself for
 * each subfolder it enters. Entries are looked at and opened relative to the descriptor of their
 * parent; the path strings serve the lists and messages. The root's device number is passed down
 * unchanged, so a subfolder is compared with the root, not with its parent. A failure adds an
 * error line and the walk goes on with the rest.
 */
#include "cli/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/ErrorText.h"

namespace qvn {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
    // A root of / gives /etc here, not //etc.
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
public:
    Walker(const std::function<bool(const std::string&)>& take, bool oneFileSystem)
        : m_take(take), m_oneFileSystem(oneFileSystem) {}

    // Walks the folder open at fd (which it takes over), shown as path.
    void Walk(int fd, const std::string& path, dev_t device) {
        DIR* dir = ::fdopendir(fd);
        // Once fdopendir succeeds, the stream owns fd and closedir closes it; on failure fd is
        // still ours to close.
        if (dir == nullptr) {
            Error(path, errno);
            ::close(fd);
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
            // readdir returns null both at the end and on failure, and errno alone tells them
            // apart, so it must be 0 before each call.
            errno = 0;
        }
        // The names read before the failure are still walked.
        if (errno != 0) Error(path, errno);
        std::sort(names.begin(), names.end());

        for (const std::string& name : names) {
            const std::string child = Join(path, name);
            struct stat st {};
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                Error(child, errno);
            } else if (S_ISLNK(st.st_mode)) {
                m_result.notes.push_back("passed over " + child + ": a symbolic link (never followed)");
            } else if (S_ISREG(st.st_mode)) {
                if (m_take(name)) m_result.files.push_back(child);
            } else if (!S_ISDIR(st.st_mode)) {
                m_result.notes.push_back("passed over " + child + ": not a regular file");
            } else if (m_oneFileSystem && st.st_dev != device) {
                m_result.notes.push_back("passed over " + child +
                                         ": another file system (--one-file-system)");
            } else {
                // O_NOFOLLOW: a link put in the folder's place since the look is not followed.
                const int childFd = ::openat(::dirfd(dir), name.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFd < 0) {
                    Error(child, errno);
                } else {
                    Walk(childFd, child, device);
                }
            }
        }
        ::closedir(dir);
        m_result.folders.push_back(path);
    }

    void Error(const std::string& path, int error) {
        m_result.errors.push_back(path + ": " + qv::ErrorText(error));
    }

    WalkResult m_result;

private:
    const std::function<bool(const std::string&)>& m_take;
    bool m_oneFileSystem;
};

}  // namespace

WalkResult WalkFolder(const std::string& root, const std::function<bool(const std::string&)>& take,
                      bool oneFileSystem) {
    Walker walker(take, oneFileSystem);
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // Recorded before close, which could change errno.
        walker.Error(root, errno);
        if (fd >= 0) ::close(fd);
        return walker.m_result;
    }
    walker.Walk(fd, root, st.st_dev);
    return walker.m_result;
}

}  // namespace qvn
