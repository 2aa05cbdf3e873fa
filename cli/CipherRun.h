// SPDX-License-Identifier: MIT
// qvn encrypt and qvn decrypt over their inputs: the password, then every file and stream in
// order, with the overwrite question on the terminal, the wipes behind and the summary.
#pragma once
#include "cli/Options.h"
#include "cli/Reporter.h"
#include "cli/Terminal.h"
#include "cli/WipeReach.h"

namespace qvn {

// The exit status (see Qvn.h).
int RunCipher(const Options& o, Terminal& terminal, Reporter& reporter, FileSystemProbe& probe);

}  // namespace qvn
