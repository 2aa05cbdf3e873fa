// The walk of a folder given with -r: depth first, the entries of each folder sorted by name
// (byte order, as the C locale sorts), symbolic links never followed. Other file systems below
// the folder are entered unless oneFileSystem is set.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace qvn {

struct WalkResult {
    std::vector<std::string> files;    // regular files that take() accepted, in walk order
    std::vector<std::string> folders;  // every folder entered, each after the folders inside it
    std::vector<std::string> notes;    // what was passed over, one line each
    std::vector<std::string> errors;   // "PATH: reason" for a folder that could not be read
};

// Walks root (a folder). take(name) decides, by the file's own name, which regular files are
// listed.
WalkResult WalkFolder(const std::string& root, const std::function<bool(const std::string&)>& take,
                      bool oneFileSystem);

}  // namespace qvn
