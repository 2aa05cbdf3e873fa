// SPDX-License-Identifier: MIT
#include "cli/WipeReach.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace qvn {
namespace {

// Warns when overwriting a file in place may leave its old data behind. Check calls
// FileSystemReason, which asks the probe for the device, its rotation flag and the file system
// type, then looks the type up in kKinds or, for ext, checks the journal mode. A query that fails
// gives no warning. m_said remembers what was already said, so a run over many files does not
// repeat it.
constexpr unsigned long kExt4 = 0xEF53;  // ext2, ext3 and ext4 share it

struct Kind {
    unsigned long type;  // statfs f_type
    const char* name;
    const char* why;
};

// The file systems on which an overwrite in place may leave the old blocks readable.
const Kind kKinds[] = {
    {0x9123683E, "btrfs", "copy-on-write: changes go to new blocks, and snapshots keep old ones"},
    {0x2FC12FC1, "ZFS", "copy-on-write: changes go to new blocks, and snapshots keep old ones"},
    {0xCA451A4E, "bcachefs", "copy-on-write: changes go to new blocks, and snapshots keep old ones"},
    {0x3434, "NILFS", "log-structured: every write goes to a new place, the old one stays until cleaned"},
    {0xF2F52010, "F2FS", "log-structured: every write goes to a new place, the old one stays until cleaned"},
    {0x794C7630, "overlay", "a copy of the file may remain in a lower layer"},
    {0x6969, "NFS", "the server decides where the data go and may keep copies or snapshots"},
    {0xFF534D42, "CIFS", "the server decides where the data go and may keep copies or snapshots"},
    {0xFE534D42, "SMB", "the server decides where the data go and may keep copies or snapshots"},
    {0x65735546, "FUSE", "the program behind it decides where the data go"},
    {0x01021994, "tmpfs", "the file lives in memory, and parts of it may have been swapped out"},
};

}  // namespace

bool FileSystemProbe::FileSystemType(const std::string& path, unsigned long& type) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return false;
    type = static_cast<unsigned long>(st.f_type);
    return true;
}

bool FileSystemProbe::Device(const std::string& path, dev_t& device) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    device = st.st_dev;
    return true;
}

bool FileSystemProbe::DataJournalled(dev_t device) {
    // Each line: ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPEROPTIONS
    std::ifstream in(m_proc + "/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, word;
        // The numbers are compared as whole words, so device 8:1 does not match a line for 8:10.
        if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
        // The count of tags varies from line to line, so words are skipped up to the lone "-",
        // after which the fields have fixed places. Without a "-" the next extraction fails and
        // the line is passed over.
        while (fields >> word && word != "-") {
        }
        std::string type, source, options;
        if (!(fields >> type >> source >> options)) continue;
        // A prefix, because ext2, ext3 and ext4 share the type number that led here.
        if (type.compare(0, 3, "ext") != 0) continue;
        // Options are compared whole: "rw,data=journal" splits into "rw" and "data=journal", and
        // the second one matches.
        std::istringstream list(options);
        for (std::string option; std::getline(list, option, ',');)
            if (option == "data=journal") return true;
    }
    return false;
}

int FileSystemProbe::Rotational(dev_t device) {
    const std::string base = m_sys + "/dev/block/" + std::to_string(major(device)) + ":" +
                             std::to_string(minor(device));
    // A partition has no queue of its own: its disk's is one folder up.
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        // For a disk 8:0 the first path exists. For its partition 8:1 it does not, and
        // "8:1/../queue/rotational" is read: the kernel follows the link 8:1 before it applies
        // "..", which therefore leads to the disk's folder.
        std::ifstream in(base + queue);
        int value = -1;
        // A missing file or another value moves on to the next path and in the end to -1, which
        // FileSystemReason does not take for solid-state.
        if (in >> value && (value == 0 || value == 1)) return value;
    }
    return -1;
}

// Gives two independent results: ssd is settled before the type is looked at, so it holds even
// when the returned reason is empty.
std::string FileSystemReason(FileSystemProbe& probe, const std::string& path, bool& ssd) {
    ssd = false;
    dev_t device = 0;
    const bool haveDevice = probe.Device(path, device);
    // Major number 0 is for file systems without a block device of their own, such as tmpfs or
    // NFS, so there is no rotation flag to read.
    if (haveDevice && major(device) != 0) ssd = probe.Rotational(device) == 0;

    unsigned long type = 0;
    if (!probe.FileSystemType(path, type)) return "";
    for (const Kind& kind : kKinds)
        if (kind.type == type) return std::string(kind.name) + " (" + kind.why + ")";
    // The mount table is read only for this type, since the type number alone does not show the
    // journal mode.
    if (type == kExt4 && haveDevice && probe.DataJournalled(device))
        return "ext4 with data=journal (file data also go through the journal, which keeps "
               "copies for a while)";
    return "";
}

void WipeReachWarnings::Check(const std::string& path, const std::function<void()>& beforeSaying) {
    if (!m_enabled) return;
    bool ssd = false;
    const std::string reason = FileSystemReason(m_probe, path, ssd);
    // beforeSaying runs only when a warning is really about to be printed, once before each.
    const auto say = [&](const std::string& text) {
        if (beforeSaying) beforeSaying();
        m_reporter.Message(text);
    };
    // The key is the reason, not the path: a hundred files on btrfs give one warning, which names
    // the first of them. insert reports true only for a new key.
    if (!reason.empty() && m_said.insert(reason).second)
        say("warning: " + path + " is on " + reason +
            ": overwriting in place may not reach the old blocks there");
    // Not an alternative to the warning above: the first file on F2FS on a solid-state disk can
    // bring both.
    if (ssd && m_said.insert("ssd").second)
        say("warning: " + path + " is on a solid-state device (it does not rotate): its flash "
            "translation layer may keep copies of the old data that no overwrite reaches");
}

}  // namespace qvn
