// SPDX-License-Identifier: MIT
// What qvn's runs (encrypt and decrypt, wipe) say about their files as they go and at the end:
// why the file in hand failed, what a wipe's outcome says, the end after a signal, and the
// summary line with the sizes it counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/FailureReason.h"
#include "cli/Inputs.h"
#include "cli/Reporter.h"
#include "jobs/CipherJob.h"

namespace qvn {

// Lets the reporter say why the file in hand failed, for as long as it lives.
class ExplainFailures {
public:
    ExplainFailures(Reporter& reporter, FileInHand& inHand);
    ~ExplainFailures();
    ExplainFailures(const ExplainFailures&) = delete;
    ExplainFailures& operator=(const ExplainFailures&) = delete;

private:
    Reporter& m_reporter;
};

// "1 file", "3 files".
std::string Plural(std::size_t n, const char* one, const char* many);

// 128 + the signal that ended the batch, after saying what became of the file in hand.
int Interrupted(Reporter& reporter, const std::string& what);

// False when the wipe did not destroy the file, after the reason the wipe gave ("qvn: FILE:
// reason", on the line after the core's "Could not wipe"); a signal is handled by the caller.
// afterJob: the wipe of a source that was just encrypted or decrypted (the Wipe command's
// refusal of a file with other names says why itself).
bool WipeSucceeded(qv::JobOutcome::Wipe wipe, const qv::WipeReason& reason, const std::string& path,
                   Reporter& reporter, bool afterJob);

// What a run did, for the summary line.
struct Tally {
    std::size_t done = 0, skipped = 0, failed = 0;
    std::uint64_t bytes = 0;

    bool allDone() const { return skipped == 0 && failed == 0; }

    // "qvn: 3 files done, 1 skipped, 0 failed, 12.5 MiB", on a terminal, after a run of more
    // than one file.
    void Show(Reporter& reporter, bool severalFiles) const;
};

// The size of a source, for the progress line and the summary: of the entry a walk found, in
// the folder it was found in, else of the name given; never of what a symbolic link leads to.
std::uint64_t SizeOf(const Input& input);

}  // namespace qvn
