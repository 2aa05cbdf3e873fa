// SPDX-License-Identifier: MIT
#include "cli/CipherRun.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "cli/ByteProgress.h"
#include "cli/FailureReason.h"
#include "cli/Inputs.h"
#include "cli/Password.h"
#include "cli/Qvn.h"
#include "cli/RunReport.h"
#include "cli/StreamRun.h"
#include "cli/TerminalPrompter.h"
#include "container/CipherBatch.h"
#include "container/FileCipher.h"
#include "jobs/CipherJob.h"
#include "platform/base/Interruption.h"
#include "platform/base/Secrets.h"

namespace qvn {
namespace {

constexpr int kPasswordAttempts = 3;
// How many inputs a run takes before their turn: more than the work ahead reaches.
constexpr std::size_t kInputsAhead = 32;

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
    return qv::CipherBatch::DefaultThreads(o.tuning.processors);
}

// Containers are binary: not written to a terminal, nor read from one, unless forced. True after
// a message.
bool RefusedTerminal(const Options& o, const Inputs& inputs, Reporter& reporter) {
    if (o.overwrite == Overwrite::Force) return false;
    if (o.command == Command::Encrypt && inputs.toStandardOutput() && isatty(STDOUT_FILENO)) {
        reporter.Message("a container is not written to a terminal: redirect standard output, "
                         "or use -f to write it all the same");
        return true;
    }
    if (o.command == Command::Decrypt && inputs.fromStandardInput() && isatty(STDIN_FILENO)) {
        reporter.Message("a container is not read from a terminal: redirect standard input, "
                         "or use -f to read it all the same");
        return true;
    }
    return false;
}

// One run over the inputs, once the job is made: the inputs taken ahead of their turn (their
// files in the job's plan), the tally, and what the wipes behind and a signal leave to say.
class CipherRun {
public:
    CipherRun(const Options& o, Reporter& reporter, Inputs& inputs, qv::CipherJob& job,
              TerminalPrompter& prompter, FileInHand& inHand, WipeReachWarnings& reach,
              unsigned threads, Tally& tally)
        : m_o(o), m_reporter(reporter), m_inputs(inputs), m_job(job), m_prompter(prompter),
          m_inHand(inHand), m_reach(reach), m_threads(threads), m_tally(tally), m_count(inputs.count()) {}

    // Every input in turn, then the summary; the exit status. refusedFirst: the inputs refused
    // before the run (counted in the tally already).
    int Go(std::size_t refusedFirst);

private:
    // The next inputs, taken as the run goes; their files are in the job's plan, in turn (the
    // small ones are prepared ahead).
    void Take();
    // One input, in its turn i, of size bytes: standard input or output, or a file. A status:
    // the run ends with it.
    std::optional<int> Stream(const Input& input, std::size_t i, std::uint64_t size);
    std::optional<int> File(const Input& input, std::size_t i, std::uint64_t size);
    // What became of a file whose output is in place: its wipe, its record, the tally. A wipe
    // handed behind comes here when the job settles it, before anything of a later file is
    // said; a wipe stopped by a signal ends the batch, in these words.
    void Finished(const std::string& source, const qv::JobOutcome& outcome, std::uint64_t size);
    void Stopped(const std::string& what);
    // Ends the batch after a signal: what became of the files whose wipes were behind (they
    // came first), then of the file in hand (here), else that it ended after last.
    int EndInterrupted(const std::string& here, const std::string& last);
    void Settle() { m_job.SettleWipes(); }

    const Options& m_o;
    Reporter& m_reporter;
    Inputs& m_inputs;
    qv::CipherJob& m_job;
    TerminalPrompter& m_prompter;  // qvn's voice: the job's and the streams' messages and question
    FileInHand& m_inHand;
    WipeReachWarnings& m_reach;
    const unsigned m_threads;
    Tally& m_tally;
    std::size_t m_count;  // the inputs, as far as they are known
    std::deque<Input> m_next;
    std::string m_wipeInterrupted;
    std::deque<std::uint64_t> m_behindSizes;  // of the files whose wipes are behind, in order
    bool m_outputBroken = false;
    std::string m_lastSource;  // of the last input taken
};

void CipherRun::Take() {
    Input taken;
    while (m_next.size() < kInputsAhead && m_inputs.Next(taken)) {
        if (taken.source != kStandardStream && taken.output != kStandardStream)
            m_job.Extend({taken.source, taken.output, taken.at});
        m_next.push_back(std::move(taken));
    }
}

void CipherRun::Stopped(const std::string& what) {
    m_wipeInterrupted += (m_wipeInterrupted.empty() ? "" : "; ") + what;
}

void CipherRun::Finished(const std::string& source, const qv::JobOutcome& outcome, std::uint64_t size) {
    if (outcome.result != qv::JobOutcome::Result::Done) {  // its sync behind failed (reported)
        ++m_tally.failed;
        return;
    }
    if (outcome.wipe == qv::JobOutcome::Wipe::Interrupted) {
        Stopped(outcome.output + " is complete, and " + source + " is partly overwritten");
        return;
    }
    if (m_o.wipe && outcome.wipe == qv::JobOutcome::Wipe::NotAsked && qv::PendingInterrupt() != 0) {
        // A wipe not begun when the signal came.
        Stopped(outcome.output + " is complete, and " + source + " was kept");
        return;
    }
    const bool wiped = m_o.wipe && WipeSucceeded(outcome.wipe, outcome.wipeReason, source, m_reporter, true);
    // The output is in place even when the wipe after it failed.
    if (m_o.verbose)
        m_reporter.Record(source + " -> " + outcome.output + (wiped ? ", source wiped" : ""));
    if (m_o.wipe && !wiped) {
        ++m_tally.failed;
    } else {
        ++m_tally.done;
        m_tally.bytes += size;
    }
}

int CipherRun::EndInterrupted(const std::string& here, const std::string& last) {
    Settle();
    std::string what = m_wipeInterrupted;
    if (!here.empty()) what += (what.empty() ? "" : "; ") + here;
    return Interrupted(m_reporter, what.empty() ? "after " + last : what);
}

int CipherRun::Go(std::size_t refusedFirst) {
    Take();
    m_job.SetWipeBehind([this](const std::string& source, const qv::JobOutcome& outcome) {
        const std::uint64_t size = m_behindSizes.empty() ? 0 : m_behindSizes.front();
        if (!m_behindSizes.empty()) m_behindSizes.pop_front();
        Finished(source, outcome, size);
    });
    for (std::size_t i = 0; !m_next.empty(); ++i) {
        const Input input = std::move(m_next.front());
        m_next.pop_front();
        Take();
        m_count = std::max(m_count, i + 1);  // (the tree grew since it was counted)
        const std::string& source = input.source;
        m_lastSource = source;
        m_reporter.Progress(i + 1, m_count, ShownName(source, false));
        m_inHand.Set(source, input.output, m_o.command);
        const std::uint64_t size = m_reporter.showsProgress() ? SizeOf(input) : 0;  // for the progress line
        const bool stream = source == kStandardStream || input.output == kStandardStream;
        if (const std::optional<int> status = stream ? Stream(input, i, size) : File(input, i, size)) return *status;
        if (m_outputBroken) break;
    }
    Settle();
    if (qv::PendingInterrupt() != 0) return EndInterrupted("", m_lastSource);
    m_inHand.Clear();
    m_reporter.EndProgress();
    m_tally.failed += m_inputs.refused() - refusedFirst;
    m_tally.Show(m_reporter, m_count + m_inputs.refused() > 1 || m_o.recursive);
    return m_tally.allDone() ? kExitSuccess : kExitFailure;
}

std::optional<int> CipherRun::Stream(const Input& input, std::size_t i, std::uint64_t size) {
    const std::string& source = input.source;
    Settle();
    if (qv::PendingInterrupt() != 0) return EndInterrupted("", source);
    std::atomic<std::uint64_t> read{0};
    StreamRunResult run;
    {
        ByteProgress bytes(m_reporter, i + 1, m_count, ShownName(source, false), read, size);
        run = RunStream(DirectionOf(m_o.command), input, m_job.codecs(), m_reporter, m_prompter, &read,
                        m_threads, m_o.tuning);
    }
    switch (run.outcome) {
        case StreamOutcome::Interrupted:
            return Interrupted(m_reporter, "standard input gave no output; " + input.output + " was left as it was");
        case StreamOutcome::Declined:
            m_reporter.Message(SkipText(m_prompter.lastAnswer(), ShownName(source, false), input.output));
            ++m_tally.skipped;
            break;
        case StreamOutcome::OutputBroken:
            // Nothing more can be written there: the rest is not tried.
            m_tally.failed += m_count - i;
            m_outputBroken = true;
            break;
        case StreamOutcome::Failed:
            ++m_tally.failed;
            break;
        case StreamOutcome::Done:
            ++m_tally.done;
            m_tally.bytes += run.bytes;
            if (m_o.verbose) m_reporter.Record(ShownName(source, false) + " -> " + ShownName(input.output, true));
            break;
    }
    return std::nullopt;
}

std::optional<int> CipherRun::File(const Input& input, std::size_t i, std::uint64_t size) {
    using Result = qv::JobOutcome::Result;
    const std::string& source = input.source;
    if (m_o.wipe) m_reach.Check(source, [this] { Settle(); });
    qv::JobOutcome outcome;
    {
        ByteProgress bytes(m_reporter, i + 1, m_count, source, m_job.bytesDone(), size);
        outcome = m_job.Run(source, input.output, &input.at);
    }
    switch (outcome.result) {
        case Result::Interrupted:
            return EndInterrupted(source + " was left as it was; no output was written", source);
        case Result::Declined:
            m_reporter.Message(SkipText(m_prompter.lastAnswer(), source, outcome.output));
            ++m_tally.skipped;
            break;
        case Result::Failed:
            ++m_tally.failed;
            break;
        case Result::Done:
            if (outcome.wipe == qv::JobOutcome::Wipe::Behind) {
                m_behindSizes.push_back(size);
            } else {
                Finished(source, outcome, size);
            }
            break;
    }
    if (qv::PendingInterrupt() != 0) return EndInterrupted("", source);
    return std::nullopt;
}

}  // namespace

int RunCipher(const Options& o, Terminal& terminal, Reporter& reporter, FileSystemProbe& probe) {
    const unsigned threads = ThreadCount(o, reporter);
    if (threads == 0) return kExitUsage;
    Inputs inputs(o, reporter);
    Tally tally;
    const std::size_t refusedFirst = inputs.refused();
    tally.failed = refusedFirst;
    if (inputs.count() == 0) return tally.allDone() ? kExitSuccess : kExitFailure;
    if (RefusedTerminal(o, inputs, reporter)) return kExitUsage;

    SecretText password;
    if (!GetPassword(o, terminal, reporter, password)) return kExitUsage;
    const qv::Direction direction = DirectionOf(o.command);
    qv::CipherJob job(direction, password.data(), password.kept(), o.wipe, o.passes, threads,
                      o.format, o.tuning);
    job.SetMaxWorkFactor(o.maxWorkFactor);
    password.Clear();

    TerminalPrompter prompter(o.overwrite, terminal, reporter);
    job.SetVoice(prompter);
    FileInHand inHand;
    ExplainFailures explain(reporter, inHand);
    WipeReachWarnings reach(probe, reporter, o.wipe && !o.noWarn);
    CipherRun run(o, reporter, inputs, job, prompter, inHand, reach, threads, tally);
    return run.Go(refusedFirst);
}

}  // namespace qvn
