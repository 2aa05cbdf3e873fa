// SPDX-License-Identifier: MIT
#include "platform/base/SystemInfo.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace qv {
namespace {

// Reports physical memory, the free space of the current directory and the mount point that holds
// a path. The first two come from g_source when one is set, otherwise from the system;
// MountPointOf does not consult it. That one resolves the path, takes its device number, searches
// mountinfo and, when nothing matches, climbs the parent directories. Failure shows as 0, false or
// an empty string.
const SystemInfoSource* g_source = nullptr;

std::uint64_t RealTotalPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

bool RealFreeSpace(FreeSpaceInfo& info) {
    struct statvfs fs {};
    if (statvfs(".", &fs) != 0) return false;
    // The block count is in units of f_frsize, with f_bsize standing in when that is zero: 1000
    // available blocks of 4096 give 4096000 bytes.
    const std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    info.bytesAvailable = static_cast<std::uint64_t>(fs.f_bavail) * unit;
    // May be left empty; the call still succeeds, since the byte count is known.
    info.mountPoint = MountPointOf(".");
    return true;
}

std::string CurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        // ERANGE means the buffer was too small, so it doubles and tries again. Any other error,
        // or a failure with more than 1 MiB, gives an empty string.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string Canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Turns \040 into a blank, octal 40 being 32. A backslash without three octal digits after
        // it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::strtol(digits.c_str(), nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Matches whole path components: /home contains /home and /home/a, but not /homework.
bool IsPathPrefix(const std::string& prefix, const std::string& path) {
    if (prefix == "/") return true;
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// The longest mount point in mountinfo that contains path and carries the path's device.
std::string FromMountInfo(const std::string& path, dev_t device) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return std::string();
    std::string best;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string mountId, parentId, majorMinor, root, mountPoint;
        if (!(fields >> mountId >> parentId >> majorMinor >> root >> mountPoint)) continue;
        const std::size_t colon = majorMinor.find(':');
        if (colon == std::string::npos) continue;
        const unsigned major = static_cast<unsigned>(std::strtoul(majorMinor.c_str(), nullptr, 10));
        const unsigned minor =
            static_cast<unsigned>(std::strtoul(majorMinor.c_str() + colon + 1, nullptr, 10));
        if (makedev(major, minor) != device) continue;
        mountPoint = Unescape(mountPoint);
        // At equal length the later line wins.
        if (IsPathPrefix(mountPoint, path) && mountPoint.size() >= best.size()) best = mountPoint;
    }
    return best;
}

// Walks up from path while the parent lies on the same device.
std::string ByWalkingUp(std::string path, dev_t device) {
    while (path != "/") {
        const std::size_t slash = path.find_last_of('/');
        // For /home the slash is at 0, where substr would give an empty string instead of the
        // root.
        const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
        struct stat st {};
        // A parent that cannot be examined ends the climb just like one on another device.
        if (stat(parent.c_str(), &st) != 0 || st.st_dev != device) return path;
        path = parent;
    }
    return path;
}

}  // namespace

std::uint64_t TotalPhysicalMemory() {
    return g_source ? g_source->totalPhysicalMemory() : RealTotalPhysicalMemory();
}

bool FreeSpaceOfCurrentDirectory(FreeSpaceInfo& info) {
    return g_source ? g_source->freeSpaceOfCurrentDirectory(info) : RealFreeSpace(info);
}

std::string MountPointOf(const std::string& path) {
    // The prefix test and the climb work on the text of the path, so links and dots must be
    // resolved first.
    const std::string absolute = Canonical(path == "." ? CurrentDirectory() : path);
    if (absolute.empty() || absolute[0] != '/') return std::string();
    struct stat st {};
    if (stat(absolute.c_str(), &st) != 0) return std::string();
    std::string found = FromMountInfo(absolute, st.st_dev);
    if (found.empty()) found = ByWalkingUp(absolute, st.st_dev);
    return found;
}

// The pointer is kept, not owned; null brings back the system's own figures.
void SetSystemInfoSourceForTesting(const SystemInfoSource* source) { g_source = source; }

}  // namespace qv
