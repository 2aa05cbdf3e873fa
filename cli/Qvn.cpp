// SPDX-License-Identifier: MIT
#include "cli/Qvn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>

#include "cli/ByteProgress.h"
#include "cli/Escape.h"
#include "cli/FailureReason.h"
#include "cli/Inputs.h"
#include "cli/Password.h"
#include "cli/StreamRun.h"
#include "cli/TerminalPrompter.h"
#include "cli/WipeReach.h"
#include "container/CipherBatch.h"
#include "container/FileCipher.h"
#include "jobs/CipherJob.h"
#include "platform/base/ErrorText.h"
#include "platform/base/Interruption.h"
#include "platform/base/Secrets.h"

namespace qvn {
namespace {

constexpr int kPasswordAttempts = 3;
// How many inputs a run takes before their turn: more than the work ahead reaches.
constexpr std::size_t kInputsAhead = 32;

const char kWipeWarning[] =
    "Warning: The files you have selected are about to be wiped and there will be no way to "
    "recover them after the wipe is performed. Are you sure you want to wipe these files?";

// Reads, checks and (for encrypt, on the terminal) confirms the password. False after a message.
bool GetPassword(const Options& o, Terminal& terminal, Reporter& reporter, SecretText& password) {
    const qv::PasswordLimits limits = qv::PasswordLimitsFor(DirectionOf(o.command), o.format.format);
    if (o.hasPasswordFile) {
        std::string problem;
        if (o.passwordFile == "-" && isatty(STDIN_FILENO)) {
            // Typed at the terminal after all: without echo, and with a prompt.
            reporter.EndProgress();
            std::fputs("Password: ", stderr);
            std::fflush(stderr);
            EchoOff echoOff(STDIN_FILENO);
            problem = ReadPasswordFile(o.passwordFile, password);
        } else {
            problem = ReadPasswordFile(o.passwordFile, password);
        }
        if (problem.empty()) problem = CheckPassword(password, limits);
        if (problem.empty()) return true;
        reporter.Message(problem);
        return false;
    }
    if (!terminal.Available()) {
        reporter.Message("there is no terminal to ask for the password: use -p FILE "
                         "(-p - reads it from standard input)");
        return false;
    }
    for (int attempt = 0; attempt < kPasswordAttempts; ++attempt) {
        if (!terminal.ReadSecret("Password: ", password)) {
            reporter.Message("no password was entered");
            return false;
        }
        const std::string problem = CheckPassword(password, limits);
        if (!problem.empty()) {
            reporter.Message(problem);
            continue;
        }
        if (o.command != Command::Encrypt) return true;
        SecretText verify;
        if (!terminal.ReadSecret("Please verify password: ", verify)) {
            reporter.Message("no password was entered");
            return false;
        }
        if (password.Equals(verify)) return true;
        reporter.Message("Passwords do not match, please enter them again.");
    }
    password.Clear();
    reporter.Message("no valid password after three attempts");
    return false;
}

// Lets the reporter say why the file in hand failed, for as long as it lives.
class ExplainFailures {
public:
    ExplainFailures(Reporter& reporter, FileInHand& inHand) : m_reporter(reporter) {
        reporter.SetExplain([&inHand](const std::string& message) { return inHand.Explain(message); });
    }
    ~ExplainFailures() { m_reporter.SetExplain(nullptr); }
    ExplainFailures(const ExplainFailures&) = delete;
    ExplainFailures& operator=(const ExplainFailures&) = delete;

private:
    Reporter& m_reporter;
};

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// 128 + the signal that ended the batch, after saying what became of the file in hand.
int Interrupted(Reporter& reporter, const std::string& what) {
    reporter.Message("interrupted: " + what);
    return kExitSignal + qv::PendingInterrupt();
}

// False when the wipe did not destroy the file, after the reason the wipe gave ("qvn: FILE:
// reason", on the line after the core's "Could not wipe"); a signal is handled by the caller.
// afterJob: the wipe of a source that was just encrypted or decrypted (the Wipe command's
// refusal of a file with other names says why itself).
bool WipeSucceeded(qv::JobOutcome::Wipe wipe, const qv::WipeReason& reason, const std::string& path,
                   Reporter& reporter, bool afterJob) {
    using Wipe = qv::JobOutcome::Wipe;
    if (wipe == Wipe::Done) return true;
    if (wipe == Wipe::NotDeleted) {
        std::string text = kNotDeleted;
        text.replace(text.find("%s"), 2, path);
        reporter.Message(text);
    }
    if (wipe == Wipe::OtherNames && !afterJob) return false;
    const std::string why = WipeReasonText(reason, path);
    if (!why.empty()) reporter.Message(path + ": " + why);
    return false;
}

std::string SkipText(TerminalPrompter::Answer answer, const std::string& source,
                     const std::string& output) {
    using Answer = TerminalPrompter::Answer;
    switch (answer) {
        case Answer::Refused:
            return "skipped " + source + ": " + output + " exists (-n)";
        case Answer::NoTerminal:
            return "skipped " + source + ": " + output +
                   " exists and there is no terminal to ask (use -f to overwrite, -n to skip)";
        default:
            return "skipped " + source + ": " + output + " was not overwritten";
    }
}

// What a run did, for the summary line.
struct Tally {
    std::size_t done = 0, skipped = 0, failed = 0;
    std::uint64_t bytes = 0;

    bool allDone() const { return skipped == 0 && failed == 0; }

    // "qvn: 3 files done, 1 skipped, 0 failed, 12.5 MiB", on a terminal, after a run of more
    // than one file.
    void Show(Reporter& reporter, bool severalFiles) const {
        if (!reporter.showsProgress() || !severalFiles) return;
        char mib[32];
        std::snprintf(mib, sizeof mib, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
        reporter.Message(Plural(done, "file", "files") + " done, " + std::to_string(skipped) +
                         " skipped, " + std::to_string(failed) + " failed, " + mib);
    }
};

// The size of a source, for the progress line and the summary: of the entry a walk found, in
// the folder it was found in, else of the name given; never of what a symbolic link leads to.
std::uint64_t SizeOf(const Input& input) {
    if (input.source == kStandardStream) return 0;
    struct stat st {};
    const bool seen = input.at.valid()
                          ? ::fstatat(input.at.folder.fd(), input.at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                          : ::lstat(input.source.c_str(), &st) == 0;
    return seen && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Removes the folders of a wipe -r that the wipe emptied, the deepest first. False when one
// could not be removed for another reason than what is still in it.
bool RemoveFolders(const std::vector<qv::Found>& folders, Reporter& reporter, bool verbose) {
    bool ok = true;
    for (const qv::Found& folder : folders) {
        if (qv::RemoveFoundFolder(folder)) {
            if (verbose) reporter.Record(folder.path + ": folder removed");
            continue;
        }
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
    std::set<std::string> reasons;
    const auto look = [&](const Input& input) {
        if (o.noWarn) return;
        bool ssd = false;
        const std::string reason = FileSystemReason(probe, input.source, ssd);
        const bool newReason = !reason.empty() && reasons.insert(reason).second;
        const bool newSsd = ssd && reasons.insert("\n(ssd)").second;
        if (newReason || newSsd) reachShown.push_back(input.source);
    };
    Inputs inputs(o, reporter, look);
    Tally tally;
    const std::size_t refusedFirst = inputs.refused();
    tally.failed = refusedFirst;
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
    ScopedPrompter installed(&prompter);
    FileInHand inHand;
    ExplainFailures explain(reporter, inHand);
    FileCipher cipher;
    std::size_t count = inputs.count();
    Input input;
    for (std::size_t i = 0; inputs.Next(input); ++i) {
        count = std::max(count, i + 1);  // (the tree grew since it was counted)
        const std::string& path = input.source;
        reporter.Progress(i + 1, count, path);
        inHand.Set(path, "", o.command);
        const std::uint64_t size = SizeOf(input);
        qv::WipeOutcome result;
        {
            qv::InterruptibleWork work;
            const qv::FileAt& at = input.at;
            result = cipher.WipeFile(path.c_str(), o.passes, nullptr, at.valid() ? &at : nullptr);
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
        if (qv::PendingInterrupt() != 0) return Interrupted(reporter, "after " + path);
    }
    inHand.Clear();
    reporter.EndProgress();
    tally.failed += inputs.refused() - refusedFirst;
    if (o.removeFolders && !RemoveFolders(inputs.folders(), reporter, o.verbose)) ++tally.failed;
    tally.Show(reporter, count + inputs.refused() > 1 || o.recursive);
    return tally.allDone() ? kExitSuccess : kExitFailure;
}

// --threads, else QV_THREADS, else the processors (at most 8); 0 after a message about a bad
// QV_THREADS.
unsigned ThreadCount(const Options& o, Reporter& reporter) {
    if (o.threads != 0) return o.threads;
    // Empty, or 0 as for --threads, is the default.
    unsigned count = 0;
    std::string text;
    if (!qv::CipherBatch::ThreadsFromEnvironment(count, text)) {
        reporter.Message(NotAThreadCount("QV_THREADS", text));
        return 0;
    }
    return qv::CipherBatch::DefaultThreads();
}

int RunCipher(const Options& o, Terminal& terminal, Reporter& reporter, FileSystemProbe& probe) {
    const unsigned threads = ThreadCount(o, reporter);
    if (threads == 0) return kExitUsage;
    Inputs inputs(o, reporter);
    Tally tally;
    const std::size_t refusedFirst = inputs.refused();
    tally.failed = refusedFirst;
    if (inputs.count() == 0) return tally.allDone() ? kExitSuccess : kExitFailure;
    const bool toStandardOutput = inputs.toStandardOutput();
    const bool fromStandardInput = inputs.fromStandardInput();
    // Containers are binary: not written to a terminal, nor read from one, unless forced.
    if (o.overwrite != Overwrite::Force) {
        if (o.command == Command::Encrypt && toStandardOutput && isatty(STDOUT_FILENO)) {
            reporter.Message("a container is not written to a terminal: redirect standard output, "
                             "or use -f to write it all the same");
            return kExitUsage;
        }
        if (o.command == Command::Decrypt && fromStandardInput && isatty(STDIN_FILENO)) {
            reporter.Message("a container is not read from a terminal: redirect standard input, "
                             "or use -f to read it all the same");
            return kExitUsage;
        }
    }

    SecretText password;
    if (!GetPassword(o, terminal, reporter, password)) return kExitUsage;
    const qv::Direction direction = DirectionOf(o.command);
    qv::CipherJob job(direction, password.data(), password.kept(), o.wipe, o.passes, threads,
                      o.format);
    job.SetMaxWorkFactor(o.maxWorkFactor);
    password.Clear();

    TerminalPrompter prompter(o.overwrite, terminal, reporter);
    ScopedPrompter installed(&prompter);
    FileInHand inHand;
    ExplainFailures explain(reporter, inHand);
    WipeReachWarnings reach(probe, reporter, o.wipe && !o.noWarn);
    std::size_t count = inputs.count();
    // The next inputs, taken as the run goes; their files are in the job's plan, in turn (the
    // small ones are prepared ahead).
    std::deque<Input> next;
    const auto take = [&] {
        Input taken;
        while (next.size() < kInputsAhead && inputs.Next(taken)) {
            if (taken.source != kStandardStream && taken.output != kStandardStream)
                job.Extend({taken.source, taken.output, taken.at});
            next.push_back(std::move(taken));
        }
    };
    take();
    // What became of a file whose output is in place: its wipe, its record, the tally. A wipe
    // handed behind comes here when the job settles it, before anything of a later file is
    // said; a wipe stopped by a signal ends the batch, in these words.
    std::string wipeInterrupted;
    const auto stopped = [&](const std::string& what) {
        wipeInterrupted += (wipeInterrupted.empty() ? "" : "; ") + what;
    };
    const auto finish = [&](const std::string& source, const qv::JobOutcome& outcome, std::uint64_t size) {
        if (outcome.result != qv::JobOutcome::Result::Done) {  // its sync behind failed (reported)
            ++tally.failed;
            return;
        }
        if (outcome.wipe == qv::JobOutcome::Wipe::Interrupted) {
            stopped(outcome.output + " is complete, and " + source + " is partly overwritten");
            return;
        }
        if (o.wipe && outcome.wipe == qv::JobOutcome::Wipe::NotAsked && qv::PendingInterrupt() != 0) {
            // A wipe not begun when the signal came.
            stopped(outcome.output + " is complete, and " + source + " was kept");
            return;
        }
        const bool wiped = o.wipe && WipeSucceeded(outcome.wipe, outcome.wipeReason, source, reporter, true);
        // The output is in place even when the wipe after it failed.
        if (o.verbose)
            reporter.Record(source + " -> " + outcome.output + (wiped ? ", source wiped" : ""));
        if (o.wipe && !wiped) {
            ++tally.failed;
        } else {
            ++tally.done;
            tally.bytes += size;
        }
    };
    std::deque<std::uint64_t> behindSizes;  // of the files whose wipes are behind, in order
    job.SetWipeBehind([&](const std::string& source, const qv::JobOutcome& outcome) {
        const std::uint64_t size = behindSizes.empty() ? 0 : behindSizes.front();
        if (!behindSizes.empty()) behindSizes.pop_front();
        finish(source, outcome, size);
    });
    const auto settle = [&job] { job.SettleWipes(); };
    // Ends the batch after a signal: what became of the files whose wipes were behind (they
    // came first), then of the file in hand (here), else that it ended after last.
    const auto interrupted = [&](const std::string& here, const std::string& last) {
        settle();
        std::string what = wipeInterrupted;
        if (!here.empty()) what += (what.empty() ? "" : "; ") + here;
        return Interrupted(reporter, what.empty() ? "after " + last : what);
    };
    bool outputBroken = false;
    std::string lastSource;  // of the last input taken
    for (std::size_t i = 0; !next.empty(); ++i) {
        using Result = qv::JobOutcome::Result;
        const Input input = std::move(next.front());
        next.pop_front();
        take();
        count = std::max(count, i + 1);  // (the tree grew since it was counted)
        const std::string& source = input.source;
        lastSource = source;
        reporter.Progress(i + 1, count, ShownName(source, false));
        inHand.Set(source, input.output, o.command);
        const std::uint64_t size = reporter.showsProgress() ? SizeOf(input) : 0;  // for the progress line

        if (source == kStandardStream || input.output == kStandardStream) {
            settle();
            if (qv::PendingInterrupt() != 0) return interrupted("", source);
            std::atomic<std::uint64_t> read{0};
            StreamRunResult run;
            {
                ByteProgress bytes(reporter, i + 1, count, ShownName(source, false), read, size);
                run = RunStream(direction, input, job.codecs(), reporter, &read, threads);
            }
            switch (run.outcome) {
                case StreamOutcome::Interrupted:
                    return Interrupted(reporter, "standard input gave no output; " + input.output +
                                                     " was left as it was");
                case StreamOutcome::Declined:
                    reporter.Message(SkipText(prompter.lastAnswer(), ShownName(source, false),
                                              input.output));
                    ++tally.skipped;
                    continue;
                case StreamOutcome::OutputBroken:
                    // Nothing more can be written there: the rest is not tried.
                    tally.failed += count - i;
                    outputBroken = true;
                    break;
                case StreamOutcome::Failed:
                    ++tally.failed;
                    continue;
                case StreamOutcome::Done:
                    ++tally.done;
                    tally.bytes += run.bytes;
                    if (o.verbose)
                        reporter.Record(ShownName(source, false) + " -> " + ShownName(input.output, true));
                    continue;
            }
            if (outputBroken) break;
        }

        if (o.wipe) reach.Check(source, settle);
        qv::JobOutcome outcome;
        {
            ByteProgress bytes(reporter, i + 1, count, source, job.bytesDone(), size);
            outcome = job.Run(source, input.output, &input.at);
        }
        switch (outcome.result) {
            case Result::Interrupted:
                return interrupted(source + " was left as it was; no output was written", source);
            case Result::Declined:
                reporter.Message(SkipText(prompter.lastAnswer(), source, outcome.output));
                ++tally.skipped;
                break;
            case Result::Failed:
                ++tally.failed;
                break;
            case Result::Done:
                if (outcome.wipe == qv::JobOutcome::Wipe::Behind) {
                    behindSizes.push_back(size);
                } else {
                    finish(source, outcome, size);
                }
                break;
        }
        if (qv::PendingInterrupt() != 0) return interrupted("", source);
    }
    settle();
    if (qv::PendingInterrupt() != 0) return interrupted("", lastSource);
    inHand.Clear();
    reporter.EndProgress();
    tally.failed += inputs.refused() - refusedFirst;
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
    qv::InstallInterruptHandlers();
    // A reader of standard output that goes away gives EPIPE, reported, rather than a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    TtyTerminal terminal;
    Reporter reporter(stderr, !parsed.options.quiet && isatty(STDERR_FILENO),
                      TermTakesEscapes(std::getenv("TERM")));
    return Run(parsed.options, terminal, reporter);
}

}  // namespace qvn
