// SPDX-License-Identifier: MIT
#include "cli/RunReport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "cli/Qvn.h"
#include "platform/base/Interruption.h"

namespace qvn {

// Supplies the reporting steps that a run strings together: an explanation hooked into the
// reporter for as long as a guard object lives, the wording of wipe results and signals, and the
// closing totals. The hook keeps a reference to the FileInHand, which therefore has to outlive the
// guard.
ExplainFailures::ExplainFailures(Reporter& reporter, FileInHand& inHand) : m_reporter(reporter) {
    reporter.SetExplain([&inHand](const std::string& message) { return inHand.Explain(message); });
}

ExplainFailures::~ExplainFailures() { m_reporter.SetExplain(nullptr); }

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Call it while the signal is still pending, as its number goes into the exit code: SIGINT is 2
// and gives 130.
int Interrupted(Reporter& reporter, const std::string& what) {
    reporter.Message("interrupted: " + what);
    return kExitSignal + qv::PendingInterrupt();
}

bool WipeSucceeded(qv::JobOutcome::Wipe wipe, const qv::WipeReason& reason, const std::string& path,
                   Reporter& reporter, bool afterJob) {
    using Wipe = qv::JobOutcome::Wipe;
    if (wipe == Wipe::Done) return true;
    if (wipe == Wipe::NotDeleted) {
        std::string text = kNotDeleted;
        // Relies on the text containing %s; without it find returns npos and replace throws.
        text.replace(text.find("%s"), 2, path);
        reporter.Message(text);
    }
    if (wipe == Wipe::OtherNames && !afterJob) return false;
    const std::string why = WipeReasonText(reason, path);
    if (!why.empty()) reporter.Message(path + ": " + why);
    return false;
}

void Tally::Show(Reporter& reporter, bool severalFiles) const {
    if (!reporter.showsProgress() || !severalFiles) return;
    char mib[32];
    // 13107200 bytes show as 12.5 MiB.
    std::snprintf(mib, sizeof mib, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    reporter.Message(Plural(done, "file", "files") + " done, " + std::to_string(skipped) +
                     " skipped, " + std::to_string(failed) + " failed, " + mib);
}

std::uint64_t SizeOf(const Input& input) {
    if (input.source == kStandardStream) return 0;
    struct stat st {};
    const bool seen = input.at.valid()
                          ? ::fstatat(input.at.folder.fd(), input.at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                          : ::lstat(input.source.c_str(), &st) == 0;
    // A source that cannot be looked at or is no regular file adds 0 to the total.
    return seen && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace qvn
