// SPDX-License-Identifier: MIT
#include "platform/base/Folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv {
namespace {

// Opens folders as shared descriptors and splits paths, so that a file is reached as a name in an
// open folder. Both ways of opening end in Adopt, which alone creates the shared record and also
// takes the -1 of a failed open. The reason for a failed open travels in errno, so cleanup must
// not disturb it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

void Split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        // The root keeps its slash: "/a" gives "/" and "a", while "x/a" gives "x" and "a". A path
        // ending in a slash gives an empty name.
        folder = path.substr(0, slash == 0 ? 1 : slash);
        name = path.substr(slash + 1);
    }
}

}  // namespace

Folder::Held::~Held() { ::close(fd); }

Folder Folder::Adopt(int fd) {
    Folder folder;
    if (fd < 0) return folder;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // close may change errno, and the caller is to see why fstat failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return folder;
    }
    folder.m_held = std::make_shared<const Held>(fd, st.st_dev, st.st_ino);
    return folder;
}

Folder Folder::Open(const char* path) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return {};
    }
    return Adopt(::open(path, kFolderFlags));
}

Folder Folder::OpenIn(const Folder& parent, const char* name) {
    if (!parent.valid()) {
        errno = EBADF;
        return {};
    }
    return Adopt(::openat(parent.fd(), name, kFolderFlags | O_NOFOLLOW));
}

bool Folder::SameAs(const Folder& other) const {
    return valid() && other.valid() && m_held->device == other.m_held->device &&
           m_held->inode == other.m_held->inode;
}

std::string FolderOf(const std::string& path) {
    std::string folder, name;
    Split(path, folder, name);
    return folder;
}

std::string LastNameOf(const std::string& path) {
    std::string folder, name;
    Split(path, folder, name);
    return name;
}

bool IsSelfOrParent(std::string_view name) {
    return name == "." || name == "..";
}

bool Locate(const std::string& path, FileAt& at) {
    std::string folder;
    Split(path, folder, at.name);
    if (at.name.empty() || IsSelfOrParent(at.name)) {
        // Chosen before at is reset, because the reset clears the name it depends on.
        errno = at.name.empty() ? EISDIR : EINVAL;
        at = {};
        return false;
    }
    at.folder = Folder::Open(folder.c_str());
    if (!at.folder.valid()) {
        const int error = errno;
        at = {};
        errno = error;
        return false;
    }
    return true;
}

FileAt FolderFinder::Find(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!m_last.valid() || folder != m_lastPath) {
        m_last = Folder::Open(folder.c_str());
        // After a failed open the path is forgotten and m_last is invalid, so the next Find tries
        // the folder again.
        m_lastPath = m_last.valid() ? folder : std::string();
        if (!m_last.valid()) return {};
    }
    FileAt at{m_last, LastNameOf(path)};
    if (at.name.empty() || IsSelfOrParent(at.name)) return {};
    return at;
}

}  // namespace qv
