// SPDX-License-Identifier: MIT
// qvn's commands over a list of files: the same FileCipher operations, texts and output names as
// the desktop program's batch commands, with the terminal in place of the dialogs.
#pragma once
#include <string>

#include "cli/Options.h"
#include "cli/Reporter.h"
#include "cli/Terminal.h"
#include "cli/WipeReach.h"

namespace qvn {

constexpr int kExitSuccess = 0;  // every file succeeded
constexpr int kExitFailure = 1;  // a file failed or was skipped
constexpr int kExitUsage = 2;    // usage or password error: nothing was touched
constexpr int kExitSignal = 128; // + the signal that ended the run (the file in hand left as it was)

// Runs a parsed command: lists the files (walking folders under -r), gets the password, then
// processes every file in order. probe tells about file systems (null: the system's).
int Run(const Options& options, Terminal& terminal, Reporter& reporter,
        FileSystemProbe* probe = nullptr);

// The program: parses argv, prints help, version or usage errors, and runs the command on the
// controlling terminal with messages on standard error.
int Main(int argc, char** argv);

}  // namespace qvn
