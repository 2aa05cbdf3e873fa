// SPDX-License-Identifier: MIT
// The plan of a run of Encrypt or Decrypt, made before it touches anything: which of its files
// it refuses, so that no output replaces a file the run made (an earlier file's output) nor
// another of its inputs. Both front ends plan their lists by it, and hand the work ahead only
// the files it keeps.
//
// Files are told apart by their folder, as it was opened (device and inode), and their name in
// it, never by how a path spells them: "a" and "./a" are one file, and so are a file that a
// folder walk found and the same file named by its path.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/Folder.h"

namespace qv {

// A file as the plan knows it. A key without a name is not known (its folder could not be
// opened): it is the same as no other, and such a file fails in its turn as it would anyway.
struct FileKey {
    dev_t device = 0;
    ino_t folder = 0;
    std::string name;

    bool known() const { return !name.empty(); }
    bool operator==(const FileKey& other) const {
        return device == other.device && folder == other.folder && name == other.name;
    }
};
struct FileKeyHash {
    std::size_t operator()(const FileKey& key) const;
};

// The key of a file found in its folder (not known when at is invalid).
FileKey KeyOf(const FileAt& at);

// One file of a run: its source and its output. A file the plan has no say on (a stream) has
// neither known.
struct PlanEntry {
    FileKey source;
    FileKey output;
};

// The keys of a source and its output: the source where found says (a walk's), else its
// path's folder, opened by finder; the output beside the source when its path says so, else in
// its own path's folder. Opens folders; holds none.
PlanEntry PlanEntryOf(const std::string& source, const std::string& output, const FileAt* found,
                      FolderFinder& finder);

// A file the plan refuses, and the file it meets.
struct Refusal {
    enum class Why {
        Again,          // its source is other's: the same file was named twice
        SameOutput,     // its output is other's, a file this run makes first
        ReplacesInput,  // its output is other's source
    };
    std::size_t index = 0;  // of the file refused, in the list
    std::size_t other = 0;  // of the file it meets
    Why why = Why::Again;
};

// The files of a run (in the order the run takes them) that it refuses, in that order. Going
// through the list, a file is refused when
//   - its source is an earlier file's source (Again; other is the first of them);
//   - else its output is the source of another file of the list (ReplacesInput; other is the
//     first such file after it, else the first before it): of two files where the output of
//     one is the other's input, the one whose output would replace the other's input is
//     refused, the other done. An earlier input is kept too: it may have failed, and a file
//     that failed stays as it was;
//   - else its output is the output of an earlier file not refused (SameOutput): of two files
//     that give the same output the first is done, the second refused.
// A file whose output is its own source is left to its turn, which refuses it. A refused file
// is not to be touched at all: neither done nor wiped.
std::vector<Refusal> RefusalsOf(const std::vector<PlanEntry>& files);

}  // namespace qv
