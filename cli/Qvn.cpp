#include "cli/Qvn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/ByteProgress.h"
#include "cli/Password.h"
#include "cli/TerminalPrompter.h"
#include "container/FileCipher.h"
#include "jobs/CipherJob.h"
#include "platform/base/Interruption.h"
#include "platform/base/Secrets.h"

namespace qvn {
namespace {

constexpr int kPasswordAttempts = 3;

const char kWipeWarning[] =
    "Warning: The files you have selected are about to be wiped and there will be no way to "
    "recover them after the wipe is performed. Are you sure you want to wipe these files?";

// Reads, checks and (for encrypt, on the terminal) confirms the password. False after a message.
bool GetPassword(const Options& o, Terminal& terminal, Reporter& reporter, SecretText& password) {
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
        if (problem.empty()) problem = CheckPassword(password);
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
        const std::string problem = CheckPassword(password);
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

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// 128 + the signal that ended the batch, after saying what became of the file in hand.
int Interrupted(Reporter& reporter, const std::string& what) {
    reporter.Message("interrupted: " + what);
    return kExitSignal + qv::PendingInterrupt();
}

// False after a message when the wipe did not destroy the file; a signal is handled by the caller.
bool WipeSucceeded(qv::JobOutcome::Wipe wipe, const std::string& path, Reporter& reporter) {
    using Wipe = qv::JobOutcome::Wipe;
    if (wipe == Wipe::NotDeleted) reporter.Message(path + " was overwritten but could not be deleted");
    return wipe == Wipe::Done;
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

int RunWipe(const Options& o, Terminal& terminal, Reporter& reporter) {
    if (o.overwrite != Overwrite::Force) {
        if (!terminal.Available()) {
            reporter.Message("wipe asks for confirmation on the terminal, and there is none: "
                             "use -f to wipe without asking");
            return kExitUsage;
        }
        const std::string question = std::string("qvn: ") + kWipeWarning + " (" +
                                     Plural(o.files.size(), "file", "files") + ", " +
                                     Plural(static_cast<std::size_t>(o.passes), "pass", "passes") +
                                     ") [y/N] ";
        if (!terminal.AskYesNo(question)) {
            reporter.Message("nothing was wiped");
            return kExitFailure;
        }
    }
    TerminalPrompter prompter(o.overwrite, terminal, reporter);
    ScopedPrompter installed(&prompter);
    FileCipher cipher;
    bool allDone = true;
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        const std::string& path = o.files[i];
        reporter.Progress(i + 1, o.files.size(), path);
        qv::WipeResult result;
        {
            qv::InterruptibleWork work;
            result = cipher.WipeFile(path.c_str(), o.passes, nullptr);
        }
        if (result == qv::WipeResult::Interrupted)
            return Interrupted(reporter, path + " is partly overwritten");
        if (!WipeSucceeded(qv::ToOutcome(result), path, reporter)) allDone = false;
        if (qv::PendingInterrupt() != 0) return Interrupted(reporter, "after " + path);
    }
    reporter.EndProgress();
    return allDone ? kExitSuccess : kExitFailure;
}

int RunCipher(const Options& o, Terminal& terminal, Reporter& reporter) {
    SecretText password;
    if (!GetPassword(o, terminal, reporter, password)) return kExitUsage;
    const qv::Direction direction =
        o.command == Command::Encrypt ? qv::Direction::Encrypt : qv::Direction::Decrypt;
    qv::CipherJob job(direction, password.data(), password.kept(), o.wipe, o.passes);
    password.Clear();

    TerminalPrompter prompter(o.overwrite, terminal, reporter);
    ScopedPrompter installed(&prompter);
    bool allDone = true;
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        using Result = qv::JobOutcome::Result;
        const std::string& source = o.files[i];
        reporter.Progress(i + 1, o.files.size(), source);
        qv::JobOutcome outcome;
        {
            struct stat st {};
            const std::uint64_t size =
                stat(source.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
            ByteProgress bytes(reporter, i + 1, o.files.size(), source, job.bytesDone(), size);
            outcome = job.Run(source);
        }
        switch (outcome.result) {
            case Result::Interrupted:
                return Interrupted(reporter, source + " was left as it was; no output was written");
            case Result::Declined:
                reporter.Message(SkipText(prompter.lastAnswer(), source, outcome.output));
                allDone = false;
                continue;
            case Result::Failed:
                allDone = false;
                continue;
            case Result::Done:
                break;
        }
        if (outcome.wipe == qv::JobOutcome::Wipe::Interrupted)
            return Interrupted(reporter, outcome.output + " is complete, and " + source +
                                             " is partly overwritten");
        if (o.wipe && !WipeSucceeded(outcome.wipe, source, reporter)) allDone = false;
        if (qv::PendingInterrupt() != 0) return Interrupted(reporter, "after " + source);
    }
    reporter.EndProgress();
    return allDone ? kExitSuccess : kExitFailure;
}

}  // namespace

int Run(const Options& options, Terminal& terminal, Reporter& reporter) {
    return options.command == Command::Wipe ? RunWipe(options, terminal, reporter)
                                            : RunCipher(options, terminal, reporter);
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
            std::fprintf(stderr, "qvn: %s\n%sTry 'qvn --help' for more information.\n",
                         parsed.error.c_str(), UsageText());
            return kExitUsage;
        case ParseResult::Action::Run:
            break;
    }
    qv::MakeUndumpable();  // the password and key never reach a core dump
    qv::InstallInterruptHandlers();
    TtyTerminal terminal;
    Reporter reporter(stderr, !parsed.options.quiet && isatty(STDERR_FILENO));
    return Run(parsed.options, terminal, reporter);
}

}  // namespace qvn
