// SPDX-License-Identifier: MIT
// What an overwrite in place can reach. On copy-on-write, log-structured, layered, network and
// in-memory file systems, on ext4 with data=journal, and on solid-state devices, the old blocks
// of a file may survive its wipe: qvn says so, once per run for each reason, and goes on.
#pragma once
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>

#include "cli/Reporter.h"

namespace qvn {

// Where the file-system facts come from; the tests give fixtures in place of the system's.
class FileSystemProbe {
public:
    // procRoot and sysRoot stand for /proc and /sys.
    explicit FileSystemProbe(std::string procRoot = "/proc", std::string sysRoot = "/sys")
        : m_proc(std::move(procRoot)), m_sys(std::move(sysRoot)) {}
    virtual ~FileSystemProbe() = default;

    // The file system's type number (statfs f_type) for path; false when it cannot be had.
    virtual bool FileSystemType(const std::string& path, unsigned long& type);
    // The device of path (stat st_dev); false when it cannot be had.
    virtual bool Device(const std::string& path, dev_t& device);
    // True when the ext4 file system on device is mounted with data=journal
    // (/proc/self/mountinfo).
    bool DataJournalled(dev_t device);
    // 1 when the block device under device turns (sysfs queue/rotational), 0 when it does not
    // (a solid-state device), -1 when it does not say.
    int Rotational(dev_t device);

private:
    std::string m_proc, m_sys;
};

// One line that tells why a wipe of path may not reach its old blocks, or "" when nothing is
// known against it. ssd receives whether the device is solid-state.
std::string FileSystemReason(FileSystemProbe& probe, const std::string& path, bool& ssd);

// Says each reason once per run, as a message.
class WipeReachWarnings {
public:
    WipeReachWarnings(FileSystemProbe& probe, Reporter& reporter, bool enabled)
        : m_probe(probe), m_reporter(reporter), m_enabled(enabled) {}

    // Looks at the file system and device of path (a file about to be wiped).
    // beforeSaying, when given, is called before each warning (what is due before it is said).
    void Check(const std::string& path, const std::function<void()>& beforeSaying = nullptr);

private:
    FileSystemProbe& m_probe;
    Reporter& m_reporter;
    bool m_enabled;
    std::set<std::string> m_said;
};

}  // namespace qvn
