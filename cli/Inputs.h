// SPDX-License-Identifier: MIT
// The files that a qvn command works on: the names given, with folders walked under -r, each with
// its output; and what qvn can tell about a file before the core tries it.
#pragma once
#include <string>
#include <vector>

#include "cli/Options.h"
#include "cli/Reporter.h"
#include "jobs/FolderWalk.h"

namespace qvn {

struct Input {
    std::string source;  // kStandardStream: standard input
    std::string output;  // kStandardStream: standard output; empty for wipe
    qv::FileAt at;       // where a folder walk found the source (invalid for a name given)
};

struct InputList {
    std::vector<Input> inputs;
    std::vector<qv::Found> folders;  // walked, each after the folders inside it
    std::size_t refused = 0;           // names refused with a message (they count as failed)
};

// Lists the inputs of a parsed command in order. Refuses, each with a message: a folder without
// -r; for decrypt, a name that does not end in .qvn unless -o names the output; folders that
// cannot be read. Notes what a walk passed over unless quiet.
InputList ListInputs(const Options& options, Reporter& reporter);

// Why path cannot be processed, when qvn can tell before trying ("" when it cannot): the
// system's text for a missing file, a permission refused, what it is when it is not a regular
// file, and the like.
std::string SourceProblem(const std::string& path, Command command);

// What the messages call standard input and output.
std::string ShownName(const std::string& path, bool isOutput);

}  // namespace qvn
