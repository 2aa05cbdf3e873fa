#include "cli/Options.h"

#include <algorithm>
#include <cstddef>

#include "container/CipherBatch.h"
#include "crypto/Blowfish.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qvn {
namespace {

using Action = ParseResult::Action;

ParseResult Fail(std::string message) {
    ParseResult r;
    r.action = Action::Error;
    r.error = std::move(message);
    return r;
}

// A whole decimal number within [kMinPasses, kMaxPasses]; nothing else is accepted.
bool ParsePasses(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < kMinPasses || value > kMaxPasses) return false;
    out = static_cast<int>(value);
    return true;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : m_args(args) {}

    ParseResult Run() {
        if (m_args.empty()) return Fail("no command given");
        const std::string& first = m_args[0];
        if (first == "--help" || first == "-h") return Simple(Action::Help);
        if (first == "--version") return Simple(Action::Version);
        if (first == "encrypt") {
            m_result.options.command = Command::Encrypt;
        } else if (first == "decrypt") {
            m_result.options.command = Command::Decrypt;
        } else if (first == "wipe") {
            m_result.options.command = Command::Wipe;
        } else if (!first.empty() && first[0] == '-') {
            return Fail("unknown option '" + first + "' (a command comes first: encrypt, decrypt or wipe)");
        } else {
            return Fail("unknown command '" + first + "' (use encrypt, decrypt or wipe)");
        }

        bool onlyFiles = false;
        for (m_index = 1; m_index < m_args.size(); ++m_index) {
            const std::string& arg = m_args[m_index];
            if (onlyFiles || arg == "-" || arg.empty() || arg[0] != '-') {
                if (arg.empty()) return Fail("an empty file name was given");
                m_result.options.files.push_back(arg);
            } else if (arg == "--") {
                onlyFiles = true;
            } else if (arg.compare(0, 2, "--") == 0) {
                if (!LongOption(arg)) return m_failure;
                if (m_stop) return m_result;
            } else {
                if (!ShortOptions(arg)) return m_failure;
                if (m_stop) return m_result;
            }
        }
        return Check();
    }

private:
    ParseResult Simple(Action action) {
        ParseResult r;
        r.action = action;
        return r;
    }

    bool Error(std::string message) {
        m_failure = Fail(std::move(message));
        return false;
    }

    // The value of an option that takes one: the rest of the argument, or the next argument.
    bool TakeValue(const std::string& name, const std::string* inlineValue, std::string& value) {
        if (inlineValue) {
            value = *inlineValue;
        } else if (m_index + 1 < m_args.size()) {
            value = m_args[++m_index];
        } else {
            return Error("option " + name + " needs a value");
        }
        return true;
    }

    bool SetPasswordFile(const std::string& name, const std::string& value) {
        if (m_result.options.hasPasswordFile) return Error("option " + name + " was given twice");
        if (value.empty()) return Error("option " + name + " needs a file name");
        m_result.options.hasPasswordFile = true;
        m_result.options.passwordFile = value;
        return true;
    }

    bool SetThreads(const std::string& value) {
        m_result.options.threads = qv::CipherBatch::ParseThreads(value.c_str());
        if (m_result.options.threads == 0)
            return Error("--threads takes a whole number from 1 to " +
                         std::to_string(qv::CipherBatch::kMaxThreads) + ", not '" + value + "'");
        return true;
    }

    bool SetPasses(const std::string& value) {
        if (!ParsePasses(value, m_result.options.passes))
            return Error("--passes takes a whole number from 1 to 15, not '" + value + "'");
        return true;
    }

    bool SetOutput(const std::string& name, const std::string& value) {
        Options& o = m_result.options;
        if (o.hasOutput) return Error("option " + name + " was given twice");
        if (value.empty()) return Error("option " + name + " needs a file name");
        o.hasOutput = true;
        o.output = value;
        if (value == kStandardStream) o.toStandardOutput = true;
        return true;
    }

    bool Flag(char c) {
        Options& o = m_result.options;
        switch (c) {
            case 'w': o.wipe = true; m_sawWipe = true; return true;
            case 'f': m_sawForce = true; return true;
            case 'n': m_sawNoClobber = true; return true;
            case 'q': o.quiet = true; return true;
            case 'c': o.toStandardOutput = true; m_sawStdout = true; return true;
            case 'r': o.recursive = true; return true;
            default: return false;
        }
    }

    bool LongOption(const std::string& arg) {
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const std::string* inlineValue = hasValue ? &value : nullptr;
        if (name == "--password-file") {
            std::string v;
            return TakeValue(name, inlineValue, v) && SetPasswordFile(name, v);
        }
        if (name == "--passes") {
            std::string v;
            return TakeValue(name, inlineValue, v) && SetPasses(v);
        }
        if (name == "--threads") {
            std::string v;
            return TakeValue(name, inlineValue, v) && SetThreads(v);
        }
        if (name == "--output") {
            std::string v;
            return TakeValue(name, inlineValue, v) && SetOutput(name, v);
        }
        static const struct {
            const char* name;
            char flag;
        } kFlags[] = {{"--wipe", 'w'},  {"--force", 'f'},  {"--no-clobber", 'n'}, {"--quiet", 'q'},
                      {"--stdout", 'c'}, {"--recursive", 'r'}};
        for (const auto& f : kFlags) {
            if (name == f.name) {
                if (hasValue) return Error("option " + name + " takes no value");
                return Flag(f.flag);
            }
        }
        static const struct {
            const char* name;
            bool Options::*field;
        } kLongOnly[] = {{"--no-warn", &Options::noWarn},
                         {"--remove-folders", &Options::removeFolders},
                         {"--one-file-system", &Options::oneFileSystem}};
        for (const auto& f : kLongOnly) {
            if (name == f.name) {
                if (hasValue) return Error("option " + name + " takes no value");
                m_result.options.*f.field = true;
                return true;
            }
        }
        if (name == "--help" || name == "--version") {
            if (hasValue) return Error("option " + name + " takes no value");
            m_result.action = name == "--help" ? Action::Help : Action::Version;
            m_stop = true;
            return true;
        }
        return Error("unknown option '" + name + "'");
    }

    // One or more single-letter options: -w, -wfq, -p FILE, -pFILE.
    bool ShortOptions(const std::string& arg) {
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const char c = arg[i];
            if (c == 'p' || c == 'o') {
                const std::string rest = arg.substr(i + 1);
                const std::string name = std::string("-") + c;
                std::string v;
                if (!TakeValue(name, rest.empty() ? nullptr : &rest, v)) return false;
                return c == 'p' ? SetPasswordFile(name, v) : SetOutput(name, v);
            }
            if (c == 'h') {
                m_result.action = Action::Help;
                m_stop = true;
                return true;
            }
            if (!Flag(c)) return Error(std::string("unknown option '-") + c + "'");
        }
        return true;
    }

    ParseResult Check() {
        Options& o = m_result.options;
        if (m_sawForce && m_sawNoClobber) return Fail("-f and -n cannot be used together");
        o.overwrite = m_sawForce ? Overwrite::Force
                                 : (m_sawNoClobber ? Overwrite::NoClobber : Overwrite::Ask);
        if (o.files.empty()) return Fail("no files given");
        // For wipe, "-" is a file of that name, as for rm.
        const std::size_t streams =
            o.command == Command::Wipe
                ? 0
                : static_cast<std::size_t>(std::count(o.files.begin(), o.files.end(), kStandardStream));
        if (o.command == Command::Wipe) {
            if (o.hasPasswordFile) return Fail("wipe takes no password (-p)");
            if (m_sawWipe) return Fail("wipe does not take -w: it always wipes");
            if (m_sawNoClobber) return Fail("wipe does not take -n");
            if (o.hasOutput || m_sawStdout) return Fail("wipe has no output (-o, -c)");
            if (o.threads != 0) return Fail("wipe does not take --threads");
        } else if (o.removeFolders) {
            return Fail("--remove-folders is for wipe -r");
        }
        if (!o.recursive && (o.removeFolders || o.oneFileSystem))
            return Fail(std::string(o.removeFolders ? "--remove-folders" : "--one-file-system") +
                        " needs -r");
        if (o.hasOutput && m_sawStdout && o.output != kStandardStream)
            return Fail("-o FILE and -c cannot be used together");
        if (o.hasOutput && o.files.size() != 1) return Fail("-o takes exactly one input");
        if (o.recursive && (o.hasOutput || o.toStandardOutput))
            return Fail("-r cannot be used with -o or -c: a folder gives one output per file");
        if (o.command == Command::Encrypt && o.toStandardOutput && o.files.size() != 1)
            return Fail("encrypt to standard output takes exactly one input: containers cannot "
                        "be joined");
        if (streams > 1) return Fail("standard input (-) can be read only once");
        if (streams > 0 && o.hasPasswordFile && o.passwordFile == kStandardStream)
            return Fail("the password cannot come from standard input (-p -) when the data do (-)");
        if (o.wipe && streams > 0) return Fail("-w cannot wipe standard input (-)");
        if (o.wipe && o.toStandardOutput)
            return Fail("-w cannot be used when the output goes to standard output: the output "
                        "cannot be made sure of before the source is wiped");
        m_result.action = Action::Run;
        return m_result;
    }

    const std::vector<std::string>& m_args;
    std::size_t m_index = 0;
    ParseResult m_result;
    ParseResult m_failure;
    bool m_stop = false;
    bool m_sawForce = false;
    bool m_sawNoClobber = false;
    bool m_sawWipe = false;
    bool m_sawStdout = false;
};

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& args) { return Parser(args).Run(); }

#define QVN_USAGE                                                                                  \
    "usage: qvn encrypt [-p FILE] [-w] [--passes N] [-f | -n] [-q]\n"                             \
    "                   [-r] [-o FILE | -c] [--threads N] FILE...\n"                               \
    "       qvn decrypt [-p FILE] [-w] [--passes N] [-f | -n] [-q]\n"                             \
    "                   [-r] [-o FILE | -c] [--threads N] FILE...\n"                               \
    "       qvn wipe    [--passes N] [-f] [-r [--remove-folders]] [-q] FILE...\n"                   \
    "       qvn --help | --version\n"                                                             \
    "A FILE of - is standard input (for encrypt and decrypt).\n"

const char* UsageText() { return QVN_USAGE; }

const char* VersionText() {
    static const std::string text = std::string("qvn (Quillvane) " QV_VERSION "\nBlowfish kernel: ") +
                                    BlowfishCipher::KernelName() + "\n";
    return text.c_str();
}

const char* HelpText() {
    return "qvn - encrypt, decrypt and securely wipe files (Quillvane on the command line)\n"
           "\n" QVN_USAGE
           "\n"
           "Commands:\n"
           "  encrypt   write each FILE as the container FILE.qvn (a.txt gives a.txt.qvn)\n"
           "  decrypt   turn each container back into the plain file: the name must end in\n"
           "            .qvn, which it loses (a.txt.qvn gives a.txt); any other name is\n"
           "            refused before the password is asked, unless -o names the output\n"
           "  wipe      overwrite each FILE over its whole length with 0xAA, 0x55 and 0x00\n"
           "            per pass, each written through to the disk, then delete it; only\n"
           "            regular files: a symbolic link is refused, never followed\n"
           "\n"
           "Options:\n"
           "  -p, --password-file FILE  read the password from the first line of FILE (its\n"
           "                 line end, LF or CRLF, is not part of it); '-' reads standard\n"
           "                 input. Without -p the password is asked on the terminal, without\n"
           "                 echo: twice for encrypt, once for decrypt. The password is never\n"
           "                 taken from an argument, which every user of the machine can see.\n"
           "                 It cannot come from standard input when the data do (-).\n"
           "  -o, --output FILE  write the output to FILE (one input only); '-o -' is\n"
           "                 standard output\n"
           "  -c, --stdout   write the output to standard output (encrypt: one input only);\n"
           "                 a container is not written to a terminal unless -f is given\n"
           "  -r, --recursive  walk each folder named: depth first, sorted by name,\n"
           "                 symbolic links never followed; encrypt takes every regular\n"
           "                 file not ending in .qvn, decrypt every file ending in .qvn,\n"
           "                 wipe every regular file\n"
           "      --one-file-system  with -r: do not enter other file systems below a folder\n"
           "                 (they are entered by default)\n"
           "      --remove-folders  wipe -r: remove the folders that the wipe emptied\n"
           "  -w, --wipe     wipe each source after it was encrypted or decrypted\n"
           "                 successfully (never after a failure or a skip; not with\n"
           "                 standard input or output)\n"
           "      --passes N number of wipe passes, 1 to 15 (default 1)\n"
           "  -f, --force    overwrite existing outputs without asking; for wipe: do not ask\n"
           "                 for confirmation\n"
           "  -n, --no-clobber  never overwrite: skip each file whose output exists\n"
           "  -q, --quiet    no progress line (messages about failures, and the word about\n"
           "                 what a wipe may not reach, are still shown)\n"
           "      --no-warn  no word about what a wipe may not reach\n"
           "      --threads N  threads that encipher a large file and work ahead on the\n"
           "                 small files that follow, 1 to 64; 1 does all the work on\n"
           "                 one thread, file by file. Default: the environment variable\n"
           "                 QV_THREADS, else the processors available, at most 8. The\n"
           "                 output is the same for every count.\n"
           "  -h, --help     show this text\n"
           "      --version  show the version and the Blowfish kernel of this build\n"
           "\n"
           "Without -f or -n an existing output is asked about on the terminal; with no\n"
           "terminal the answer is no and the file is skipped. wipe without -f asks once for\n"
           "all files, and refuses to run without a terminal. Standard input (-) is written\n"
           "to standard output unless -o names a file; decrypt does not read a container from\n"
           "a terminal unless -f is given.\n"
           "\n"
           "What a wipe can and cannot do:\n"
           "  A wipe overwrites the file where it lies and then deletes it. That reaches the\n"
           "  old data only where the file system writes in place. On copy-on-write and\n"
           "  log-structured file systems (btrfs, ZFS, bcachefs, NILFS, F2FS), overlays,\n"
           "  network file systems (NFS, CIFS), FUSE, tmpfs (swap) and ext4 with\n"
           "  data=journal, copies of the old blocks may survive; on a solid-state device\n"
           "  the flash translation layer may keep them too. So may backups, snapshots and\n"
           "  copies that programs made. qvn says so once per run when a file lies on such a\n"
           "  file system or device (--no-warn silences it) and wipes it all the same.\n"
           "\n"
           "Password and key:\n"
           "  A password has 5 to 56 bytes. The key is only its first four bytes: a 32-bit key\n"
           "  with 4,294,967,296 possible values. Every container begins with the MD5 digest\n"
           "  of the key, so an ordinary computer can try all of them within minutes: this\n"
           "  keeps out a casual reader, not a determined attacker.\n"
           "  Characters after the fourth byte add no strength at all: passwords that begin\n"
           "  with the same four bytes open the same files. Non-ASCII characters count in\n"
           "  bytes of UTF-8.\n"
           "\n"
           "Container: the 16-byte MD5 digest of the key (a wrong password is recognised\n"
           "before anything is written), the file in independent 8-byte Blowfish blocks, and\n"
           "one trailer byte giving the length of the last block. Files must be smaller than\n"
           "4 GiB.\n"
           "\n"
           "Messages go to standard error, prefixed \"qvn: \"; where qvn knows why a file\n"
           "fails (missing, permission refused, a folder), it says so first. When standard\n"
           "error is a terminal, a progress line shows the file in hand (file i of n over\n"
           "the whole run, and the MiB done for files of 16 MiB or more), and a summary\n"
           "ends a run of several files. With TERM unset or dumb the line uses no escape\n"
           "sequences.\n"
           "\n"
           "Exit status: 0 every file succeeded; 1 any file failed or was skipped; 2 usage or\n"
           "password error (no file was touched); 128 + N after signal N (the file in hand\n"
           "was left as it was).\n";
}

}  // namespace qvn
