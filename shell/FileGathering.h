// SPDX-License-Identifier: MIT
// The files that names from outside the program stand for (the command line, a drop): each name
// as a full path written plainly, and each folder as the regular files found in it, walked as
// qvn -r walks (depth first, sorted, no symbolic link followed, other file systems entered).
#pragma once
#include <string>
#include <vector>

namespace qv {

// Which files of a folder are taken: those the command to run works on, as qvn -r takes them
// (TakenFromFolder), or every regular file.
enum class FolderFilter { AllFiles, ToEncrypt, ToDecrypt };

struct GatheredFiles {
    std::vector<std::string> files;    // full paths, in the order given and walked, each once
    std::vector<std::string> leftOut;  // one line for each thing passed over, and why
};

// The full path of name, taken from the current folder when relative, and written plainly: no
// "." or ".." and no doubled or trailing "/" (/tmp/../dev/shm/x.txt is /dev/shm/x.txt). Only
// the text changes: a symbolic link on the way stays in the path as it was written.
std::string PlainFullPath(const std::string& name);

// A name that is not a folder stands for itself (it need not exist: a command fails on it as on
// any file that vanished); a folder for the files found in it; a symbolic link to a folder is
// passed over.
GatheredFiles GatherFiles(const std::vector<std::string>& names, FolderFilter filter);

}  // namespace qv
