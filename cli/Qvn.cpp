// SPDX-License-Identifier: MIT
#include "cli/Qvn.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "cli/CipherRun.h"
#include "cli/Escape.h"
#include "cli/FailureReason.h"
#include "cli/Inputs.h"
#include "cli/RunReport.h"
#include "cli/TerminalPrompter.h"
#include "cli/WipeReach.h"
#include "container/FileCipher.h"
#include "jobs/CipherJob.h"
#include "platform/base/ErrorText.h"
#include "platform/base/Interruption.h"
#include "platform/base/Secrets.h"

namespace qvn {
namespace {

// Turns the command line into an exit code. Main parses the arguments, sets the process up and
// hands over to Run, which picks the wipe or the cipher run. A wipe lists its inputs first, then
// gives the reach warnings, then asks, and overwrites nothing before that question is answered or
// -f skips it. Each file then goes through FileCipher and into one Tally, which decides between
// success and failure at the end; a signal leaves early with its own code. Folders come last,
// because they can go only once their files are gone.
const char kWipeWarning[] =
    "Warning: The files you have selected are about to be wiped and there will be no way to "
    "recover them after the wipe is performed. Are you sure you want to wipe these files?";

// Removes the folders of a wipe -r that the wipe emptied, the deepest first. False when one
// could not be removed for another reason than what is still in it.
bool RemoveFolders(const std::vector<qv::Found>& folders, Reporter& reporter, bool verbose) {
    // One folder that stays does not stop the loop; the failure is remembered and the remaining
    // folders are still tried.
    bool ok = true;
    for (const qv::Found& folder : folders) {
        if (qv::RemoveFoundFolder(folder)) {
            if (verbose) reporter.Record(folder.path + ": folder removed");
            continue;
        }
        // POSIX lets rmdir report a folder with entries as either of these codes. It is not
        // counted as a failure: a file that could not be wiped keeps its folder and has been
        // counted itself.
        if (errno == ENOTEMPTY || errno == EEXIST) {
            reporter.Message("kept the folder " + folder.path + ": it is not empty");
        } else {
            reporter.Message("could not remove the folder " + folder.path + ": " +
                             qv::ErrorText(errno));
            ok = false;
        }
    }
    return ok;
}

int RunWipe(const Options& o, Terminal& terminal, Reporter& reporter, FileSystemProbe& probe) {
    // The reach is looked at for every file, and said after the walk's messages: said again for
    // the first file of each reason, the lines come out as they would for every file.
    std::vector<std::string> reachShown;
    // Holds reason texts and the marker for solid-state devices together. The marker starts with a
    // line break, which a one-line reason does not contain, so the two cannot collide.
    std::set<std::string> reasons;
    const auto look = [&](const Input& input) {
        if (o.noWarn) return;
        bool ssd = false;
        const std::string reason = FileSystemReason(probe, input.source, ssd);
        // insert().second is true just the first time a text is seen. Both tests run before the
        // push, so a first file with a new reason on a solid-state device is listed once, and a
        // second file like it not at all.
        const bool newReason = !reason.empty() && reasons.insert(reason).second;
        const bool newSsd = ssd && reasons.insert("\n(ssd)").second;
        if (newReason || newSsd) reachShown.push_back(input.source);
    };
    // look holds references to reachShown and reasons, so both are declared before inputs and
    // outlive it.
    Inputs inputs(o, reporter, look);
    Tally tally;
    // Inputs refused during listing count as failed at once, so that the early return below
    // already gives the right exit code. The number is kept to add just the later ones at the end:
    // 2 now and 3 then adds 1.
    const std::size_t refusedFirst = inputs.refused();
    tally.failed = refusedFirst;
    // With no file left, a run that removes folders still goes on if it walked some, since these
    // may be empty already.
    if (inputs.count() == 0 && (!o.removeFolders || !inputs.walkedFolders()))
        return tally.allDone() ? kExitSuccess : kExitFailure;

    // Said before the question, so that it can be answered knowing it.
    WipeReachWarnings reach(probe, reporter, !o.noWarn);
    for (const std::string& path : reachShown) reach.Check(path);

    if (o.overwrite != Overwrite::Force) {
        if (!terminal.Available()) {
            reporter.Message("wipe asks for confirmation on the terminal, and there is none: "
                             "use -f to wipe without asking");
            return kExitUsage;
        }
        const std::string question = std::string("qvn: ") + kWipeWarning + " (" +
                                     Plural(inputs.count(), "file", "files") + ", " +
                                     Plural(static_cast<std::size_t>(o.passes), "pass", "passes") +
                                     ") [y/N] ";
        if (!terminal.AskYesNo(question)) {
            reporter.Message("nothing was wiped");
            return kExitFailure;
        }
    }
    TerminalPrompter prompter(o.overwrite, terminal, reporter);
    // Declared before explain, whose destructor takes the callback out of the reporter; the other
    // order would leave the reporter with a reference to a dead object.
    FileInHand inHand;
    ExplainFailures explain(reporter, inHand);
    std::size_t count = inputs.count();
    Input input;
    for (std::size_t i = 0; inputs.Next(input); ++i) {
        // With 3 files counted, a fourth has i = 3 and raises count to 4, so the line reads [4/4]
        // and not [4/3].
        count = std::max(count, i + 1);  // (the tree grew since it was counted)
        const std::string& path = input.source;
        reporter.Progress(i + 1, count, path);
        inHand.Set(path, "", o.command);
        // Taken before the wipe, after which the name may no longer exist.
        const std::uint64_t size = SizeOf(input);
        qv::WipeOutcome result;
        {
            qv::InterruptibleWork work;
            const qv::FileAt& at = input.at;
            // An entry found by a walk is passed along with the folder it was found in; for a name
            // given directly the pointer is null and the path alone counts.
            result = FileCipher::WipeFile(path.c_str(), o.passes, nullptr, at.valid() ? &at : nullptr);
            prompter.SayWipe(path.c_str(), result, true);
        }
        if (result.result == qv::WipeResult::Interrupted)
            return Interrupted(reporter, path + " is partly overwritten");
        if (WipeSucceeded(qv::ToOutcome(result.result), result.reason, path, reporter, false)) {
            ++tally.done;
            tally.bytes += size;
            if (o.verbose) reporter.Record(path + ": wiped");
        } else {
            ++tally.failed;
        }
        // The signal came but this file was finished and tallied, so the run stops between files.
        // Folders and summary are skipped.
        if (qv::PendingInterrupt() != 0) return Interrupted(reporter, "after " + path);
    }
    // Messages from here on must not be explained with the last file's failure.
    inHand.Clear();
    reporter.EndProgress();
    tally.failed += inputs.refused() - refusedFirst;
    // Counts as one failure however many folders could not be removed.
    if (o.removeFolders && !RemoveFolders(inputs.folders(), reporter, o.verbose)) ++tally.failed;
    tally.Show(reporter, count + inputs.refused() > 1 || o.recursive);
    return tally.allDone() ? kExitSuccess : kExitFailure;
}

}  // namespace

int Run(const Options& options, Terminal& terminal, Reporter& reporter, FileSystemProbe* probe) {
    FileSystemProbe system;
    FileSystemProbe& used = probe != nullptr ? *probe : system;
    return options.command == Command::Wipe ? RunWipe(options, terminal, reporter, used)
                                            : RunCipher(options, terminal, reporter, used);
}

int Main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const ParseResult parsed = ParseArguments(args);
    switch (parsed.action) {
        case ParseResult::Action::Help:
            std::fputs(HelpText(), stdout);
            // The text may still sit in the buffer, so a full disk or closed output shows up at
            // the flush and becomes a failure code.
            return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
        case ParseResult::Action::Version:
            std::fputs(VersionText(), stdout);
            return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
        case ParseResult::Action::Error:
            std::fprintf(stderr, "qvn: %s\nTry 'qvn --help' for more information.\n",
                         EscapeControls(parsed.error).c_str());
            return kExitUsage;
        case ParseResult::Action::Run:
            break;
    }
    qv::MakeUndumpable();  // the password and key never reach a core dump
    // Installed before Run, so that a signal during the work is recorded for PendingInterrupt.
    qv::InstallInterruptHandlers();
    // A reader of standard output that goes away gives EPIPE, reported, rather than a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    TtyTerminal terminal;
    Reporter reporter(stderr, !parsed.options.quiet && isatty(STDERR_FILENO),
                      TermTakesEscapes(std::getenv("TERM")));
    return Run(parsed.options, terminal, reporter);
}

}  // namespace qvn
