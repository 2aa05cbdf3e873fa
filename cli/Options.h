// SPDX-License-Identifier: MIT
// The command line of qvn: what to do, with which files and settings.
#pragma once
#include <string>
#include <vector>

#include "container/Direction.h"
#include "jobs/CipherJob.h"

namespace qvn {

enum class Command { Encrypt, Decrypt, Wipe };

// The way encrypt and decrypt take a file (wipe has none: asked only of those two).
qv::Direction DirectionOf(Command command);

// What happens when an output exists already (for wipe: whether to ask for confirmation).
enum class Overwrite { Ask, Force, NoClobber };

struct Options {
    Command command = Command::Encrypt;
    bool hasPasswordFile = false;
    std::string passwordFile;  // "-" is standard input
    bool wipe = false;         // wipe each source after it was processed successfully
    int passes = 1;            // 1..15
    Overwrite overwrite = Overwrite::Ask;
    bool quiet = false;
    bool verbose = false;      // one line a file done, on standard error
    bool noWarn = false;       // no word about what a wipe may not reach
    bool hasOutput = false;    // -o FILE (one input only)
    std::string output;        // "-" is standard output
    bool toStandardOutput = false;  // -c, --stdout or -o -
    bool recursive = false;    // -r: folders are walked
    bool removeFolders = false;     // wipe -r: remove the folders it emptied
    bool oneFileSystem = false;     // -r: stay on the file system of each folder named
    bool noPreserveRoot = false;    // -r: wipe -r and -r -w may walk the root folder
    unsigned threads = 0;           // --threads; 0 (or --threads 0): QV_THREADS, else the processors (at most 8)
    qv::FormatChoice format;        // encrypt: --format (else QV_FORMAT), -a, --work-factor
    int maxWorkFactor = qv::kDefaultMaxWorkFactor;  // decrypt: --max-work-factor
    qv::JobOptions tuning;          // tests only: the job's processors and threshold (0: its own)
    std::vector<std::string> files;  // "-" is standard input
};

// The name of standard input and output on the command line.
constexpr const char* kStandardStream = "-";

struct ParseResult {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Error;
    Options options;
    std::string error;  // for Action::Error: one line, without the "qvn: " prefix
};

using qv::kMaxPasses;
using qv::kMinPasses;

// Parses the arguments after the program name. Options may come before or after the command,
// long ones may be shortened to any unambiguous prefix and take their value as --opt=value or
// in the next argument, and "--" ends the options.
ParseResult ParseArguments(const std::vector<std::string>& args);

// An option as the command line knows it.
struct OptionName {
    const char* longName;  // without the dashes
    char shortName;        // 0: none
    bool takesValue;
};

// Why text (of --threads, or of QV_THREADS: name) is no count of threads.
std::string NotAThreadCount(const std::string& name, const std::string& text);

// The options that command takes, in the order of the table.
std::vector<OptionName> OptionsOf(Command command);

// The text of --help, and of --version.
const char* HelpText();
const char* VersionText();

}  // namespace qvn
