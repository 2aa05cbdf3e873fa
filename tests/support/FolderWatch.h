// SPDX-License-Identifier: MIT
// What happens in one folder, as the kernel tells it (inotify): every open, read, write,
// creation, removal or change of the folder itself or of an entry in it. Looking at a file's
// status (stat) is not seen.
#pragma once
#include <string>
#include <vector>

namespace qvtest {

class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool valid() const { return m_fd >= 0; }
    // What was seen since the last call, one "event name" a line ("open c.txt", "open ." for the
    // folder itself).
    std::vector<std::string> Seen();

private:
    int m_fd = -1;
};

}  // namespace qvtest
