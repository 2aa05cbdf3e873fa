// SPDX-License-Identifier: MIT
// Figures of the machine the program runs on, for the About box: the total physical memory and
// the free space of the file system that holds the current directory. POSIX, no Qt.
#pragma once
#include <cstdint>
#include <string>

namespace qv {

// Total physical memory in bytes; 0 when it cannot be found out.
std::uint64_t TotalPhysicalMemory();

struct FreeSpaceInfo {
    std::uint64_t bytesAvailable = 0;  // free space an unprivileged user may fill
    std::string mountPoint;            // where the file system is mounted, e.g. "/" or "/home"
};

// Free space of the file system holding the current directory. False when it cannot be found
// out (the current directory has vanished, statvfs fails); info is then left unspecified.
bool FreeSpaceOfCurrentDirectory(FreeSpaceInfo& info);

// The mount point of the file system that holds path (an absolute or relative path to an
// existing file or directory): from /proc/self/mountinfo, else by walking up the path while the
// device stays the same. Empty when neither works.
std::string MountPointOf(const std::string& path);

// Test seam: replaces the source of the figures; nullptr restores the real ones. Process-wide,
// as the figures are: the machine's, read by the About box wherever it is opened from.
struct SystemInfoSource {
    std::uint64_t (*totalPhysicalMemory)();
    bool (*freeSpaceOfCurrentDirectory)(FreeSpaceInfo& info);
};
void SetSystemInfoSourceForTesting(const SystemInfoSource* source);

}  // namespace qv
