// SPDX-License-Identifier: MIT
#include "tests/support/ScratchFolder.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace qvtest {
namespace {

// Makes a uniquely named temporary folder and removes it with its contents on destruction. Removal
// takes two walks: OpenUp restores access from the top down, then RemoveEntry deletes from the
// bottom up. Links are not followed, so their targets stay.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    // FTW_DP is a folder whose entries were already visited, so it should be empty by now.
    if (type == FTW_DP) {
        ::chmod(path, 0700);
        return ::rmdir(path);
    }
    return ::unlink(path);
}

// Makes every folder below root writable and searchable, so that its entries can go.
int OpenUp(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) ::chmod(path, 0700);
    // Zero keeps nftw walking; another value would stop it.
    return 0;
}

}  // namespace

ScratchFolder::ScratchFolder(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    ::chmod(m_path.c_str(), 0700);
    ::nftw(m_path.c_str(), OpenUp, 16, FTW_PHYS);
    ::nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qvtest
