// SPDX-License-Identifier: MIT
#include "shell/FileGathering.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "container/ContainerName.h"
#include "jobs/FolderWalk.h"

namespace qv {
namespace {

bool Takes(FolderFilter filter, const std::string& name) {
    switch (filter) {
    case FolderFilter::ToEncrypt: return TakenFromFolder(Direction::Encrypt, name);
    case FolderFilter::ToDecrypt: return TakenFromFolder(Direction::Decrypt, name);
    case FolderFilter::AllFiles: break;
    }
    return true;
}

}  // namespace

std::string PlainFullPath(const std::string& name) {
    // Without this an empty name would resolve to the current folder, and GatherFiles would list
    // everything in it.
    if (name.empty()) return name;
    std::string path = name;
    if (path.front() != '/') {
        std::string folder(4096, '\0');
        // If the current folder can't be read or its path doesn't fit the buffer, the name comes
        // back still relative.
        if (!::getcwd(folder.data(), folder.size())) return name;
        folder.resize(std::strlen(folder.c_str()));
        path = folder + "/" + path;
    }
    std::vector<std::string> parts;
    // Splits at each "/" and rebuilds from the parts kept: "/tmp/../dev//x" pushes tmp, drops it
    // at "..", then keeps dev and x, giving "/dev/x".
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();  // above the root is the root
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string plain;
    for (const std::string& part : parts) plain += "/" + part;
    return plain.empty() ? "/" : plain;
}

GatheredFiles GatherFiles(const std::vector<std::string>& names, FolderFilter filter) {
    GatheredFiles gathered;
    const auto take = [filter](const std::string& name) { return Takes(filter, name); };
    // A file given twice (by itself and in its folder) is listed once, where it came first.
    std::set<std::string> seen;
    const auto add = [&](std::string path) {
        // insert copies path into the set, so moving it afterwards leaves the set's key intact.
        if (seen.insert(path).second) gathered.files.push_back(std::move(path));
    };
    for (const std::string& name : names) {
        const std::string path = PlainFullPath(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            struct stat target {};
            // Reached for anything lstat doesn't call a folder. A missing name leaves st zeroed
            // and so fails the link test; it is added, as is a link to a file or a broken link.
            if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
                gathered.leftOut.push_back(path + ": a symbolic link to a folder (never followed)");
                continue;
            }
            add(path);
            continue;
        }
        FolderListing listing = ListFolder(path, take, false);
        // A folder that yields neither files nor messages still gets a line, so it doesn't vanish
        // without a word.
        if (listing.files.empty() && listing.notes.empty() && listing.errors.empty())
            gathered.leftOut.push_back(path + ": no file in it to list");
        for (std::string& file : listing.files) add(std::move(file));
        gathered.leftOut.insert(gathered.leftOut.end(), listing.errors.begin(), listing.errors.end());
        for (std::string& note : listing.notes) {
            if (note.compare(0, 12, "passed over ") == 0) note.erase(0, 12);
            gathered.leftOut.push_back(std::move(note));
        }
    }
    return gathered;
}

}  // namespace qv
