// SPDX-License-Identifier: MIT
#include "cli/Options.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "container/CipherBatch.h"
#include "container/age/AgeRules.h"
#include "crypto/Blowfish.h"
#include "platform/base/Decimal.h"

#ifndef QV_VERSION
// Used when the build defines no version. VersionText joins it to its neighbours as adjacent
// string literals, so a definition has to be a quoted literal too.
#define QV_VERSION "unknown"
#endif

namespace qvn {
namespace {

using Action = ParseResult::Action;

// The commands an option goes with, as bits.
constexpr unsigned kEncrypt = 1u << 0;
constexpr unsigned kDecrypt = 1u << 1;
constexpr unsigned kWipe = 1u << 2;
constexpr unsigned kCiphers = kEncrypt | kDecrypt;
constexpr unsigned kEvery = kCiphers | kWipe;

// Wipe leaves the switch and takes the return below it, so every path yields exactly one bit to
// test against a row's commands.
unsigned BitOf(Command command) {
    switch (command) {
        case Command::Encrypt: return kEncrypt;
        case Command::Decrypt: return kDecrypt;
        case Command::Wipe: break;
    }
    return kWipe;
}

// Gives the same words that Operand accepts, for messages such as "wipe does not take -p".
const char* NameOf(Command command) {
    switch (command) {
        case Command::Encrypt: return "encrypt";
        case Command::Decrypt: return "decrypt";
        case Command::Wipe: break;
    }
    return "wipe";
}

// What the options set, and what the checks after them need to know.
struct Parsed {
    Options options;
    // Needed because options.command starts out as Encrypt and so cannot show whether a command
    // was given.
    bool hasCommand = false;
    // Stays Run until the handler of --help or --version changes it, which makes the option loop
    // return at once.
    Action action = Action::Run;
    // Raw flags, judged only in Check, so that -f -n and -n -f are refused alike. toStdout records
    // -c alone, while options.toStandardOutput is also set by -o -.
    bool force = false, noClobber = false, wipe = false, keep = false, toStdout = false;
    // The two "given" flags tell a value the user chose from a default: formatGiven keeps
    // QV_FORMAT from being read, and workFactorGiven lets Check refuse --work-factor without the
    // age format.
    bool formatGiven = false, armor = false, workFactorGiven = false;
};

// One option as given: the name it was given under ("-p" or "--password-file"), its value ("" for
// an option without one), and the error its handler sets when it refuses the value.
struct Given {
    std::string name;
    std::string value;
    std::string error;

    // Returns false so that a handler can refuse in one return statement; the option loop then
    // makes the error text the result of the parse.
    bool Refuse(std::string why) {
        error = std::move(why);
        return false;
    }
};

// A whole decimal number within [kMinPasses, kMaxPasses], leading zeros included in its nine
// characters at the most; nothing else is accepted.
bool ParsePasses(const std::string& text, int& out) {
    // The length limit works on the text, not the value: "0000000015" has ten characters and is
    // refused although it means 15. out is written only on success, so a refused value leaves the
    // earlier setting as it was.
    std::uint64_t value = 0;
    if (text.size() > 9 || !qv::ParseDecimal(text, value) || value < kMinPasses || value > kMaxPasses)
        return false;
    out = static_cast<int>(value);
    return true;
}

// Unlike --passes or --threads, where a later value replaces an earlier one, a second password
// file is an error. An empty value, as in --password-file=, is refused here; "-" is taken, and
// Check later makes sure that the data do not come from standard input as well.
bool SetPasswordFile(Parsed& p, Given& g) {
    if (p.options.hasPasswordFile) return g.Refuse("option " + g.name + " was given twice");
    if (g.value.empty()) return g.Refuse("option " + g.name + " needs a file name");
    p.options.hasPasswordFile = true;
    p.options.passwordFile = g.value;
    return true;
}

bool SetOutput(Parsed& p, Given& g) {
    Options& o = p.options;
    if (o.hasOutput) return g.Refuse("option " + g.name + " was given twice");
    if (g.value.empty()) return g.Refuse("option " + g.name + " needs a file name");
    o.hasOutput = true;
    o.output = g.value;
    // p.toStdout is left alone on purpose: with it Check can let "-o - -c" pass, which names one
    // destination twice, and still refuse "-o FILE -c".
    if (g.value == kStandardStream) o.toStandardOutput = true;
    return true;
}

// The limits are written out in the message, so a change of kMinPasses or kMaxPasses has to be
// made here and in the help text as well.
bool SetPasses(Parsed& p, Given& g) {
    if (ParsePasses(g.value, p.options.passes)) return true;
    return g.Refuse(g.name + " takes a whole number from 1 to 15, not '" + g.value + "'");
}

// 0 is the default: QV_THREADS, else the processors available.
bool SetThreads(Parsed& p, Given& g) {
    if (qv::CipherBatch::ParseThreads(g.value, p.options.threads)) return true;
    return g.Refuse(NotAThreadCount(g.name, g.value));
}

// "age" or "qvn".
bool ParseFormat(const std::string& text, qv::Format& format) {
    // The match is exact and heeds case: "Age" is refused. format keeps its value on failure. Both
    // --format and QV_FORMAT are read through this function, so they accept the same words.
    if (text == "age")
        format = qv::Format::Age;
    else if (text == "qvn")
        format = qv::Format::Qvn;
    else
        return false;
    return true;
}

bool SetFormat(Parsed& p, Given& g) {
    if (!ParseFormat(g.value, p.options.format.format))
        return g.Refuse(g.name + " takes age or qvn, not '" + g.value + "'");
    p.formatGiven = true;
    return true;
}

// A whole decimal number within [kMinWorkFactor, greatest], without a leading zero.
bool ParseWorkFactor(const std::string& text, int greatest, int& out) {
    // greatest must not be negative, since the cast to an unsigned type would turn it into a huge
    // limit. With a limit of 22, "22" is accepted, while "23", "0" and "018" are refused.
    std::uint64_t value = 0;
    if (!qv::ParseDecimal(text, value, qv::FirstDigit::NonZero) || value < qv::kMinWorkFactor ||
        value > static_cast<std::uint64_t>(greatest))
        return false;
    out = static_cast<int>(value);
    return true;
}

// (the help below says them)
static_assert(qv::kMinWorkFactor == 1 && qv::kMaxWorkFactor == 30 && qv::kDefaultWorkFactor == 18 &&
                  qv::kDefaultMaxWorkFactor == 22 && qv::age::kGreatestWrittenWorkFactor == 22,
              "the work factors of --help");

// --work-factor up to the greatest that is written (what readers accept unless told), and
// --max-work-factor up to the greatest a reader may allow.
bool SetWorkFactor(Given& g, int greatest, int& out) {
    // The limit makes the difference between the two options: 23 is refused for --work-factor,
    // whose limit is 22, and accepted for --max-work-factor, whose limit is 30.
    if (ParseWorkFactor(g.value, greatest, out)) return true;
    return g.Refuse(g.name + " takes a whole number from " + std::to_string(qv::kMinWorkFactor) +
                    " to " + std::to_string(greatest) + ", not '" + g.value + "'");
}

// One row an option: its names, the commands that take it, what it does, why the other commands
// do not take it (if there is more to say than that they do not), and its line in --help, with
// the name of its value there ("\n" in the text continues it on the next line).
struct OptionRow {
    OptionName name;
    // Tested in Check and not when the option is met, because the command may come after its
    // options, as in "qvn -a encrypt FILE".
    unsigned commands;
    // Stores the option's effect in Parsed and returns true, or returns false with Given::error
    // set, usually through Refuse.
    bool (*apply)(Parsed&, Given&);
    const char* whyNot = nullptr;
    const char* help = nullptr;
    const char* value = nullptr;
};

// A row's place here is its identity: it gives the long option's getopt_long value, the index into
// m_seenAs, and the order in --help, in OptionsOf and in Check's refusals. The one-line handlers
// assign true and return the value of that assignment, so they report success.
const OptionRow kOptions[] = {
    {{"password-file", 'p', true}, kCiphers, SetPasswordFile, "it asks for no password",
     "the password is the first line of FILE (- reads\n"
     "standard input); else it is asked on the terminal",
     "FILE"},
    {{"output", 'o', true}, kCiphers, SetOutput, "it has no output",
     "write the output to FILE (one input; - standard output)", "FILE"},
    {{"stdout", 'c', false}, kCiphers,
     [](Parsed& p, Given&) { return p.options.toStandardOutput = p.toStdout = true; },
     "it has no output", "write the output to standard output"},
    {{"recursive", 'r', false}, kEvery,
     [](Parsed& p, Given&) { return p.options.recursive = true; }, nullptr,
     "walk each folder named; no symbolic link is followed"},
    {{"one-file-system", 0, false}, kEvery,
     [](Parsed& p, Given&) { return p.options.oneFileSystem = true; }, nullptr,
     "with -r: stay on the file system of each folder named"},
    {{"remove-folders", 0, false}, kWipe,
     [](Parsed& p, Given&) { return p.options.removeFolders = true; }, "it is for wipe -r",
     "wipe -r: remove the folders that the wipe emptied"},
    {{"no-preserve-root", 0, false}, kEvery,
     [](Parsed& p, Given&) { return p.options.noPreserveRoot = true; }, nullptr,
     "let wipe -r and -r -w walk the root folder /"},
    {{"wipe", 'w', false}, kCiphers, [](Parsed& p, Given&) { return p.options.wipe = p.wipe = true; },
     "it always wipes", "wipe each source after it was done successfully"},
    {{"keep", 'k', false}, kCiphers, [](Parsed& p, Given&) { return p.keep = true; },
     "it keeps nothing", "keep each source (the default)"},
    {{"passes", 0, true}, kEvery, SetPasses, nullptr, "wipe passes, 1 to 15 (default 1)", "N"},
    {{"force", 'f', false}, kEvery, [](Parsed& p, Given&) { return p.force = true; }, nullptr,
     "overwrite outputs without asking; wipe: do not ask"},
    {{"no-clobber", 'n', false}, kCiphers, [](Parsed& p, Given&) { return p.noClobber = true; },
     "it writes no output", "never overwrite: skip each file whose output exists"},
    {{"verbose", 'v', false}, kEvery, [](Parsed& p, Given&) { return p.options.verbose = true; },
     nullptr, "a line on standard error for each file done"},
    {{"quiet", 'q', false}, kEvery, [](Parsed& p, Given&) { return p.options.quiet = true; },
     nullptr, "no progress line, no notes on what a walk passed over"},
    {{"no-warn", 0, false}, kEvery, [](Parsed& p, Given&) { return p.options.noWarn = true; },
     nullptr, "no word about what a wipe may not reach"},
    {{"threads", 0, true}, kCiphers, SetThreads, nullptr,
     "threads, 1 to 64; 0 or none: QV_THREADS, else automatic", "N"},
    {{"format", 0, true}, kEncrypt, SetFormat, "it tells the format by the file's first bytes",
     "encrypt: qvn (default, or QV_FORMAT) or age (strong)", "F"},
    {{"armor", 'a', false}, kEncrypt, [](Parsed& p, Given&) { return p.armor = true; },
     "it reads both forms", "encrypt --format age: the file as text"},
    {{"work-factor", 0, true}, kEncrypt,
     [](Parsed& p, Given& g) {
         // The number alone would not do: a user may ask for the very value that is the default,
         // and Check still has to know that the option was used.
         p.workFactorGiven = true;
         return SetWorkFactor(g, qv::age::kGreatestWrittenWorkFactor, p.options.format.workFactor);
     },
     "use --max-work-factor", "encrypt --format age: scrypt's cost 2^N, 1 to 22 (18)", "N"},
    {{"max-work-factor", 0, true}, kDecrypt,
     [](Parsed& p, Given& g) { return SetWorkFactor(g, qv::kMaxWorkFactor, p.options.maxWorkFactor); },
     "use --work-factor", "decrypt: refuse age files above it, 1 to 30 (22)", "N"},
    {{"help", 'h', false}, kEvery,
     [](Parsed& p, Given&) {
         // No command or file is needed for this: the option loop returns before Check runs.
         p.action = Action::Help;
         return true;
     },
     nullptr, "show this summary"},
    {{"version", 0, false}, kEvery,
     [](Parsed& p, Given&) {
         p.action = Action::Version;
         return true;
     },
     nullptr, "show the version and this build's Blowfish kernel"},
};
// Also what RowOf returns when it finds no row, so it must not be used as an index.
constexpr std::size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
// getopt_long's value for the long form of row i (above every character).
constexpr int kLongBase = 256;

// The options in the result stay at their defaults and mean nothing, so a caller has to look at
// action first.
ParseResult Fail(std::string message) {
    ParseResult r;
    r.action = Action::Error;
    r.error = std::move(message);
    return r;
}

std::string ShortName(char c) { return std::string("-") + c; }
std::string LongName(std::size_t row) { return std::string("--") + kOptions[row].name.longName; }

// The row of a value that getopt_long gave back (a short option's character, or kLongBase + row).
std::size_t RowOf(int value) {
    // For example 269 is 256 + 13, the row of --quiet. Short options are plain characters and stay
    // below 256, so the two kinds cannot meet.
    if (value >= kLongBase) return static_cast<std::size_t>(value - kLongBase);
    // Rows without a short form hold 0 there, so 0 would match the first of them; callers pass
    // only values that stand for a real option.
    for (std::size_t i = 0; i < kOptionCount; ++i)
        if (kOptions[i].name.shortName == value) return i;
    return kOptionCount;
}

// Why an argument that getopt_long did not take is refused. word is the argument it was in.
std::string Unknown(const std::string& word, int option) {
    // A known long option gets here only when it was given a value it does not take: --quiet=1
    // arrives as 269 and is named --quiet.
    if (option >= kLongBase) return "option " + LongName(RowOf(option)) + " takes no value";
    // A character that is in no row, such as the z of -z; getopt_long leaves it in optopt. For a
    // long name that it cannot settle it leaves 0, which goes on to the search below.
    if (option != 0) return "unknown option '" + ShortName(static_cast<char>(option)) + "'";
    // A long option that is unknown, or the start of several.
    const std::string given = word.substr(2, word.find('=') == std::string::npos
                                                 ? std::string::npos
                                                 : word.find('=') - 2);
    // getopt_long reports unknown and ambiguous names in the same way, so the prefix search is
    // done again here to tell them apart. "--fo=1" is cut to "fo", which begins both force and
    // format, and the message lists --force and --format.
    std::string candidates;
    for (std::size_t i = 0; i < kOptionCount; ++i) {
        if (std::string(kOptions[i].name.longName).compare(0, given.size(), given) != 0) continue;
        candidates += (candidates.empty() ? "" : ", ") + LongName(i);
    }
    // No long name contains a comma, so a comma means that at least two names matched.
    if (candidates.find(',') != std::string::npos)
        return "option '--" + given + "' is ambiguous (" + candidates + ")";
    return "unknown option '--" + given + "'";
}

class Parser {
public:
    // Builds what getopt_long wants from the option table: an argv with a program name in front
    // and a null pointer at its end, the string of short options, and the array of long ones.
    explicit Parser(const std::vector<std::string>& args) {
        m_words.emplace_back("qvn");
        m_words.insert(m_words.end(), args.begin(), args.end());
        // Done only after every word is in m_words: a vector that grows moves its strings, and
        // pointers taken earlier could then dangle.
        for (std::string& w : m_words) m_argv.push_back(w.data());
        m_argv.push_back(nullptr);
        // "-": every operand comes back in its place (the command may stand anywhere among the
        // options); ":": a missing value is told apart from an unknown option.
        m_shorts = "-:";
        for (std::size_t i = 0; i < kOptionCount; ++i) {
            const OptionName& n = kOptions[i].name;
            if (n.shortName != 0) {
                // With the two leading characters the table gives "-:p:o:crwkfnvqah", where a
                // colon after a letter means that the option takes a value.
                m_shorts += n.shortName;
                if (n.takesValue) m_shorts += ':';
            }
            // The null pointer is the flag field: with it getopt_long returns the last field,
            // kLongBase + i, instead of storing it somewhere and returning 0.
            m_longs.push_back({n.longName, n.takesValue ? required_argument : no_argument, nullptr,
                               kLongBase + static_cast<int>(i)});
        }
        // getopt_long has no count of the long options; this row of zeros ends the array.
        m_longs.push_back({nullptr, 0, nullptr, 0});
    }

    // Takes the words from left to right. The first error ends the parse, and rules that depend on
    // more than one word wait for Check. It moves the options out at the end, so a Parser is good
    // for one call.
    ParseResult Run() {
        const int argc = static_cast<int>(m_words.size());
        // getopt_long keeps its place in global variables. Zero, not 1, makes glibc start over
        // completely, even when an earlier parse stopped in the middle of a word such as -rv.
        optind = 0;  // a fresh start for every parse
        opterr = 0;  // the messages are ours
        for (;;) {
            // Set anew each time round, since getopt_long writes it only for a long option; an old
            // index would make a following short option look like a long one.
            int longIndex = -1;
            const int c = getopt_long(argc, m_argv.data(), m_shorts.c_str(), m_longs.data(), &longIndex);
            if (c == -1) break;
            // 1 is what getopt_long returns for an operand when the option string starts with "-";
            // the word itself is in optarg.
            if (c == 1) {
                if (!Operand(optarg)) return m_failure;
                continue;
            }
            // For a long option getopt_long has already stepped past the word, so the word at
            // fault is the one before optind. Unknown looks at it only for long names.
            if (c == '?') return Fail(Unknown(m_words[static_cast<std::size_t>(optind) - 1], optopt));
            if (c == ':') {
                const std::size_t row = RowOf(optopt);
                return Fail("option " +
                            (optopt >= kLongBase ? LongName(row) : ShortName(static_cast<char>(optopt))) +
                            " needs a value");
            }
            const std::size_t row = RowOf(c);
            // The name is rebuilt from the table, so a shortened --out appears in messages as
            // --output. optarg is null for an option without a value, and a string cannot be made
            // from null.
            Given given{longIndex >= 0 ? LongName(row) : ShortName(static_cast<char>(c)),
                        optarg != nullptr ? optarg : "", ""};
            if (!kOptions[row].apply(m_parsed, given)) return Fail(given.error);
            // The first spelling is kept, so that Check can name the option in a form the user
            // gave.
            if (m_seenAs[row].empty()) m_seenAs[row] = given.name;
            if (m_parsed.action != Action::Run) {
                // --help and --version win over everything after them.
                ParseResult r;
                r.action = m_parsed.action;
                return r;
            }
        }
        // After "--", every argument is an operand.
        for (int i = optind; i < argc; ++i)
            if (!Operand(m_words[static_cast<std::size_t>(i)])) return m_failure;
        return Check();
    }

private:
    // The first operand is the command, the others are the files.
    bool Operand(const std::string& word) {
        // Only the first operand is read as a command: in "qvn wipe encrypt" the second word is
        // the name of a file to wipe.
        Options& o = m_parsed.options;
        if (m_parsed.hasCommand) {
            if (word.empty()) return Error("an empty file name was given");
            o.files.push_back(word);
            return true;
        }
        if (word == "encrypt") {
            o.command = Command::Encrypt;
        } else if (word == "decrypt") {
            o.command = Command::Decrypt;
        } else if (word == "wipe") {
            o.command = Command::Wipe;
        } else {
            return Error("unknown command '" + word + "' (use encrypt, decrypt or wipe)");
        }
        m_parsed.hasCommand = true;
        return true;
    }

    // Keeps the failure for Run to return, because Operand itself can only answer true or false.
    bool Error(std::string message) {
        m_failure = Fail(std::move(message));
        return false;
    }

    // The rules that span several options, applied once everything is known. Their order matters:
    // the command comes first since the later checks depend on it, and the first rule broken is
    // the only one reported.
    ParseResult Check() {
        Parsed& p = m_parsed;
        Options& o = p.options;
        if (!p.hasCommand) return Fail("no command given (encrypt, decrypt or wipe)");
        for (std::size_t i = 0; i < kOptionCount; ++i) {
            // An option that was never given has an empty name here. When several do not fit the
            // command, the one that comes first in the table is reported, not the first one typed.
            if (m_seenAs[i].empty() || (kOptions[i].commands & BitOf(o.command)) != 0) continue;
            std::string text = std::string(NameOf(o.command)) + " does not take " + m_seenAs[i];
            if (kOptions[i].whyNot != nullptr) text += std::string(": ") + kOptions[i].whyNot;
            return Fail(text);
        }
        if (o.command == Command::Encrypt && !p.formatGiven) {
            // Read only for encrypt without --format, so a bad value in the environment cannot
            // make decrypt or wipe fail. Unset and empty both leave the default.
            const char* env = std::getenv("QV_FORMAT");
            if (env != nullptr && *env != '\0' && !ParseFormat(env, o.format.format))
                return Fail(std::string("QV_FORMAT takes age or qvn, not '") + env + "'");
        }
        o.format.armor = p.armor;
        // Has to follow the look at QV_FORMAT: with QV_FORMAT=age, -a is accepted without
        // --format. Decrypt and wipe cannot fail here, as the table check above has already
        // refused both options for them.
        if (o.format.format != qv::Format::Age && (p.armor || p.workFactorGiven))
            return Fail(std::string(p.armor ? "-a" : "--work-factor") + " is for --format age");
        if (p.force && p.noClobber) return Fail("-f and -n cannot be used together");
        if (p.keep && p.wipe)
            return Fail("-k and -w cannot be used together: -k keeps each source, -w wipes it");
        o.overwrite = p.force ? Overwrite::Force
                              : (p.noClobber ? Overwrite::NoClobber : Overwrite::Ask);
        if (o.files.empty()) return Fail("no files given");
        if (!o.recursive && (o.removeFolders || o.oneFileSystem))
            return Fail(std::string(o.removeFolders ? "--remove-folders" : "--one-file-system") +
                        " needs -r");
        // For wipe, "-" is a file of that name, as for rm.
        const std::size_t streams =
            o.command == Command::Wipe
                ? 0
                : static_cast<std::size_t>(std::count(o.files.begin(), o.files.end(), kStandardStream));
        if (o.hasOutput && p.toStdout && o.output != kStandardStream)
            return Fail("-o FILE and -c cannot be used together");
        // Counts for -o - too, so "decrypt -o - a.qvn b.qvn" is refused while "decrypt -c a.qvn
        // b.qvn" passes.
        if (o.hasOutput && o.files.size() != 1) return Fail("-o takes exactly one input");
        if (o.recursive && (o.hasOutput || o.toStandardOutput))
            return Fail("-r cannot be used with -o or -c: a folder gives one output per file");
        // Decrypt is left out: its outputs may follow one another on standard output.
        if (o.command == Command::Encrypt && o.toStandardOutput && o.files.size() != 1)
            return Fail("encrypt to standard output takes exactly one input: containers cannot "
                        "be joined");
        if (streams > 1) return Fail("standard input (-) can be read only once");
        // Both would read the same stream, and the first line of the data would be taken for the
        // password.
        if (streams > 0 && o.hasPasswordFile && o.passwordFile == kStandardStream)
            return Fail("the password cannot come from standard input (-p -) when the data do (-)");
        if (o.wipe && streams > 0) return Fail("-w cannot wipe standard input (-)");
        if (o.wipe && o.toStandardOutput)
            return Fail("-w cannot be used when the output goes to standard output: the output "
                        "cannot be made sure of before the source is wiped");
        ParseResult r;
        r.action = Action::Run;
        // Empties m_parsed.options, so nothing may read them through p or o after this.
        r.options = std::move(o);
        return r;
    }

    std::vector<std::string> m_words;
    // Points into the strings of m_words, which must not be changed or moved while a parse runs.
    std::vector<char*> m_argv;
    std::string m_shorts;
    std::vector<option> m_longs;
    Parsed m_parsed;
    // Indexed by row of kOptions; empty for an option that was not given.
    std::string m_seenAs[kOptionCount];  // the name each option was first given under
    ParseResult m_failure;
};

}  // namespace

// Takes the name as an argument because the same text serves --threads and QV_THREADS. The upper
// limit comes from CipherBatch, so the message follows it.
std::string NotAThreadCount(const std::string& name, const std::string& text) {
    return name + " takes a whole number from 0 (automatic) to " +
           std::to_string(qv::CipherBatch::kMaxThreads) + ", not '" + text + "'";
}

// Everything but Encrypt gives Decrypt, Wipe included, so a caller has to rule out wipe first.
qv::Direction DirectionOf(Command command) {
    return command == Command::Encrypt ? qv::Direction::Encrypt : qv::Direction::Decrypt;
}

// Each call has a Parser of its own, but getopt_long's variables belong to the whole process, so
// two threads must not parse at the same time.
ParseResult ParseArguments(const std::vector<std::string>& args) { return Parser(args).Run(); }

std::vector<OptionName> OptionsOf(Command command) {
    std::vector<OptionName> names;
    for (const OptionRow& row : kOptions)
        if ((row.commands & BitOf(command)) != 0) names.push_back(row.name);
    return names;
}

const char* VersionText() {
    // Built at the first call and kept until the process ends, which is why the pointer returned
    // stays valid for the caller.
    static const std::string text = std::string("qvn (Quillvane) " QV_VERSION "\nBlowfish kernel: ") +
                                    BlowfishCipher::KernelName() + "\n";
    return text.c_str();
}

// The options of --help, one row each: "  -p, --password-file FILE  the password ...", the
// texts in a column of their own.
std::string OptionLines() {
    constexpr std::size_t kColumn = 24;
    std::string lines;
    for (const OptionRow& row : kOptions) {
        const OptionName& n = row.name;
        // Both beginnings are eight characters wide, so the long names line up whether or not
        // there is a short form.
        std::string left = n.shortName != 0 ? std::string("  -") + n.shortName + ", --" : "      --";
        left += n.longName;
        if (row.value != nullptr) left += std::string(" ") + row.value;
        // "  -h, --help" has 12 characters and gets 12 spaces. "  -p, --password-file FILE" has
        // 26, more than the column allows, so its text follows after two spaces.
        left += left.size() < kColumn ? std::string(kColumn - left.size(), ' ') : "  ";
        std::string text = row.help != nullptr ? row.help : "";
        // Indents each continued line to the column. The search goes on behind the newline just
        // handled, so no newline is found twice.
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            text.insert(at + 1, kColumn, ' ');
        lines += left + text + "\n";
    }
    return lines;
}

const char* HelpText() {
    static const std::string text =
        "qvn - encrypt, decrypt and wipe files with a password (Quillvane)\n"
        "\n"
        "usage: qvn encrypt [-p FILE] [-o FILE | -c] [-rwkfnvqa] [--passes N]\n"
        "                   [--threads N] [--format F] [--work-factor N] FILE...\n"
        "       qvn decrypt [-p FILE] [-o FILE | -c] [-rwkfnvq] [--passes N]\n"
        "                   [--threads N] [--max-work-factor N] FILE...\n"
        "       qvn wipe [-rfvq] [--passes N] [--remove-folders] FILE...\n"
        "       qvn --help | --version\n"
        "encrypt writes a.txt as a.txt.qvn (or .age), decrypt either as a.txt; wipe\n"
        "overwrites each FILE and deletes it. A FILE of - is standard input.\n"
        "Options may come before or after the command; -- ends them.\n"
        "\n" +
        OptionLines() +
        "\n"
        "The .qvn key is the password's first four bytes: 4,294,967,296 keys, tried in\n"
        "minutes; it keeps out a casual reader, not a determined attacker. age: strong.\n"
        "Exit status: 0 all done; 1 a file failed or was skipped; 2 usage or password\n"
        "error (nothing touched); 128+N ended by signal N. The manual: man qvn\n";
    return text.c_str();
}

}  // namespace qvn
