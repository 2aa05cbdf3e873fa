#include "cli/Qvn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/ByteProgress.h"
#include "cli/Password.h"
#include "cli/TerminalPrompter.h"
#include "container/CipherBatch.h"
#include "container/FileCipher.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Scrub.h"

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

// Wipes path; true only when the core reported nothing and the file is gone.
bool WipeOne(FileCipher& cipher, const std::string& path, int passes, Reporter& reporter) {
    const std::size_t before = reporter.messageCount();
    cipher.WipeFile(path.c_str(), passes);
    if (reporter.messageCount() != before) return false;
    if (qv::PathExists(path.c_str())) {
        reporter.Message(path + " was overwritten but could not be deleted");
        return false;
    }
    return true;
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
        reporter.Progress(i + 1, o.files.size(), o.files[i]);
        if (!WipeOne(cipher, o.files[i], o.passes, reporter)) allDone = false;
    }
    reporter.EndProgress();
    return allDone ? kExitSuccess : kExitFailure;
}

// --threads, else QV_THREADS, else the default; 0 after a message about a bad QV_THREADS.
unsigned ThreadCount(const Options& o, Reporter& reporter) {
    if (o.threads != 0) return o.threads;
    const char* fromEnvironment = std::getenv("QV_THREADS");
    if (fromEnvironment != nullptr && qv::CipherBatch::ParseThreads(fromEnvironment) == 0) {
        reporter.Message("QV_THREADS takes a whole number from 1 to " +
                         std::to_string(qv::CipherBatch::kMaxThreads) + ", not '" + fromEnvironment + "'");
        return 0;
    }
    return qv::CipherBatch::DefaultThreads();
}

int RunCipher(const Options& o, Terminal& terminal, Reporter& reporter) {
    const unsigned threads = ThreadCount(o, reporter);
    if (threads == 0) return kExitUsage;
    SecretText password;
    if (!GetPassword(o, terminal, reporter, password)) return kExitUsage;
    // The key buffer holds the password's bytes; the key is the first kKeyLength of them. It is
    // wiped on every way out, an exception included.
    struct KeyBuffer {
        unsigned char bytes[kMaxPasswordBytes] = {};
        ~KeyBuffer() { qv::SecureScrub(bytes, sizeof bytes); }
    } keyBuffer;
    unsigned char* const key = keyBuffer.bytes;
    std::memcpy(key, password.data(), password.kept() < sizeof keyBuffer.bytes ? password.kept()
                                                                               : sizeof keyBuffer.bytes);
    password.Clear();

    const bool encrypt = o.command == Command::Encrypt;
    TerminalPrompter prompter(o.overwrite, terminal, reporter);
    ScopedPrompter installed(&prompter);
    FileCipher cipher;
    qv::CipherBatch batch(threads);
    bool allDone = true;
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        const std::string& source = o.files[i];
        reporter.Progress(i + 1, o.files.size(), source);
        const std::string output = encrypt ? EncryptOutputPath(source) : DecryptOutputPath(source);
        if (!cipher.ConfirmOverwrite(output.c_str())) {
            reporter.Message(SkipText(prompter.lastAnswer(), source, output));
            allDone = false;
            continue;
        }
        int result = 0;
        {
            struct stat st {};
            const std::uint64_t size = reporter.showsProgress() && stat(source.c_str(), &st) == 0
                                           ? static_cast<std::uint64_t>(st.st_size)
                                           : 0;
            ByteProgress bytes(reporter, i + 1, o.files.size(), source, output, size);
            // With -w the output must be on the device before its source is destroyed.
            result = encrypt ? cipher.EncryptFile(source.c_str(), output.c_str(), key, kKeyLength,
                                                  o.wipe, &batch)
                             : cipher.DecryptFile(source.c_str(), output.c_str(), key, kKeyLength,
                                                  o.wipe, &batch);
        }
        if (result != 1) {
            allDone = false;
            continue;
        }
        if (o.wipe && !WipeOne(cipher, source, o.passes, reporter)) allDone = false;
    }
    reporter.EndProgress();
    return allDone ? kExitSuccess : kExitFailure;
}

}  // namespace

std::string EncryptOutputPath(const std::string& source) { return source + ".qvn"; }

std::string DecryptOutputPath(const std::string& source) {
    static const std::string kSuffix = ".qvn";
    if (source.size() >= kSuffix.size() &&
        source.compare(source.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
        return source.substr(0, source.size() - kSuffix.size());
    return source;
}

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
    TtyTerminal terminal;
    Reporter reporter(stderr, !parsed.options.quiet && isatty(STDERR_FILENO));
    return Run(parsed.options, terminal, reporter);
}

}  // namespace qvn
