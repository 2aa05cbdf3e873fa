// SPDX-License-Identifier: MIT
// The command line of qvn: what is accepted, and what is refused with which message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "cli/Options.h"

namespace qvn {
namespace {

using Action = ParseResult::Action;

// Words are split at whitespace, so runs of blanks and a trailing blank vanish, and an empty line
// gives no words at all. There is no quoting, so a table row cannot hold an argument with a space
// in it. The one special word is '' standing alone, which becomes an empty argument, since the
// stream itself can yield no empty word.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w == "''" ? "" : w);
    return words;
}

// One refused command line. The message is searched for as a substring, so a short part such as
// "not '16'" is enough where another row already holds the longer wording.
struct Refused {
    const char* args;
    const char* message;  // a part of the error text
};

// Holds no state of its own and serves to carry the row. The same name must stand in TEST_P and in
// INSTANTIATE_TEST_SUITE_P, or the rows are not tied to the test body.
class RefusedArguments : public ::testing::TestWithParam<Refused> {};

// Both checks are EXPECTs, so a line that is wrongly accepted still prints the error text it came
// with, and the args in the first message tell which row failed.
TEST_P(RefusedArguments, GiveAUsageError) {
    const ParseResult r = ParseArguments(Split(GetParam().args));
    EXPECT_EQ(r.action, Action::Error) << GetParam().args;
    EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << "got: " << r.error;
}

// Each row becomes a test of its own, numbered by its place, so a row put in the middle renumbers
// those after it. Several rows turn on what counts as a value: "--passes=" gives an empty one,
// refused as not a number, while "--passes" as the last word has none. "--threads a.txt" takes the
// file name as its value, and "encrypt -o a.txt" does the same and is left with no files.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedArguments,
    ::testing::Values(
        Refused{"", "no command given"},
        Refused{"-f -p pw", "no command given"},
        Refused{"scramble a.txt", "unknown command 'scramble'"},
        Refused{"-f scramble encrypt a.txt", "unknown command 'scramble'"},
        Refused{"-x encrypt a.txt", "unknown option '-x'"},
        Refused{"encrypt", "no files given"},
        Refused{"encrypt -p pw", "no files given"},
        Refused{"encrypt -f -n a.txt", "-f and -n cannot be used together"},
        Refused{"decrypt --force --no-clobber a.txt", "-f and -n cannot be used together"},
        Refused{"encrypt -fn a.txt", "-f and -n cannot be used together"},
        Refused{"encrypt --passes 0 a.txt", "--passes takes a whole number from 1 to 15, not '0'"},
        Refused{"encrypt --passes 16 a.txt", "not '16'"},
        Refused{"encrypt --passes abc a.txt", "not 'abc'"},
        Refused{"encrypt --passes -1 a.txt", "not '-1'"},
        Refused{"encrypt --passes 1x a.txt", "not '1x'"},
        Refused{"encrypt --passes= a.txt", "not ''"},
        Refused{"wipe --passes 999999999999 a.txt", "not '999999999999'"},
        Refused{"encrypt a.txt --passes", "option --passes needs a value"},
        Refused{"encrypt a.txt -p", "option -p needs a value"},
        Refused{"decrypt a.txt --password-file", "option --password-file needs a value"},
        Refused{"encrypt --password-file= a.txt", "needs a file name"},
        Refused{"encrypt -p one -p two a.txt", "option -p was given twice"},
        Refused{"encrypt -x a.txt", "unknown option '-x'"},
        Refused{"encrypt -wz a.txt", "unknown option '-z'"},
        Refused{"encrypt --wipes a.txt", "unknown option '--wipes'"},
        Refused{"encrypt --force=yes a.txt", "option --force takes no value"},
        Refused{"encrypt --forc=yes a.txt", "option --force takes no value"},
        Refused{"encrypt --pass=pw a.txt", "option '--pass' is ambiguous (--password-file, --passes)"},
        Refused{"encrypt --no a.txt",
                "option '--no' is ambiguous (--no-preserve-root, --no-clobber, --no-warn)"},
        Refused{"encrypt --threads a.txt", "--threads takes a whole number from 0 (automatic) to 64, not 'a.txt'"},
        Refused{"encrypt a.txt --threads", "option --threads needs a value"},
        Refused{"wipe -p pw a.txt", "wipe does not take -p: it asks for no password"},
        Refused{"wipe --password-f=pw a.txt", "wipe does not take --password-file"},
        Refused{"-w wipe a.txt", "wipe does not take -w: it always wipes"},
        Refused{"wipe -n a.txt", "wipe does not take -n"},
        Refused{"wipe -k a.txt", "wipe does not take -k"},
        Refused{"encrypt -k -w a.txt", "-k and -w cannot be used together"},
        Refused{"decrypt --wipe --keep a.txt", "-k and -w cannot be used together"},
        Refused{"encrypt --threads 65 a.txt", "not '65'"},
        Refused{"decrypt --threads=2x a.txt", "not '2x'"},
        Refused{"encrypt --threads=-1 a.txt", "not '-1'"},
        Refused{"wipe -f --threads 2 a.txt", "wipe does not take --threads"},
        Refused{"wipe -o x a.txt", "wipe does not take -o: it has no output"},
        Refused{"wipe -c a.txt", "wipe does not take -c: it has no output"},
        Refused{"-f -- encrypt", "no files given"},
        Refused{"encrypt a.txt ''", "an empty file name was given"},
        Refused{"encrypt -o a.txt", "no files given"},
        Refused{"encrypt -o x -o y a.txt", "option -o was given twice"},
        Refused{"encrypt -o x a b", "-o takes exactly one input"},
        Refused{"encrypt -o x -c a", "-o FILE and -c cannot be used together"},
        Refused{"encrypt -r -o x d", "-r cannot be used with -o or -c"},
        Refused{"decrypt -rc d", "-r cannot be used with -o or -c"},
        Refused{"encrypt -c a b", "containers cannot be joined"},
        Refused{"encrypt - a -", "can be read only once"},
        Refused{"decrypt -p - -", "the password cannot come from standard input"},
        Refused{"encrypt -w -", "-w cannot wipe standard input"},
        Refused{"decrypt -w -c a.qvn", "-w cannot be used when the output goes to standard output"},
        Refused{"encrypt -w -o - a", "-w cannot be used when the output goes to standard output"},
        Refused{"encrypt -r --remove-folders d", "encrypt does not take --remove-folders: it is for wipe -r"},
        Refused{"wipe --remove-folders a", "--remove-folders needs -r"},
        Refused{"encrypt --one-file-system d", "--one-file-system needs -r"},
        Refused{"encrypt --no-warn=1 a", "option --no-warn takes no value"}));

// A row lists every checked field, so those its command line does not mention show the defaults:
// one pass, Overwrite::Ask, no password file, not quiet.
TEST(ParseArguments, AcceptsEveryOptionInEveryForm) {
    struct Accepted {
        const char* args;
        Command command;
        // Null differs from "-", which is a value given on the command line like any other name.
        const char* passwordFile;  // nullptr: none
        bool wipe;
        int passes;
        Overwrite overwrite;
        bool quiet;
        std::vector<std::string> files;
    };
    // What "--" means depends on where it stands. In "-- wipe -f" it ends the options, yet the
    // next word is still the command and -f becomes a file. In "encrypt -p -- a" it is the value
    // of -p. After a first "--", a second one is a plain file name. In the cluster "-wqp - a", w
    // and q are flags and p takes the next word, so the files are just a.
    const Accepted table[] = {
        {"encrypt a.txt", Command::Encrypt, nullptr, false, 1, Overwrite::Ask, false, {"a.txt"}},
        {"decrypt -p pw x.qvn y.qvn", Command::Decrypt, "pw", false, 1, Overwrite::Ask, false,
         {"x.qvn", "y.qvn"}},
        {"encrypt --password-file=pw -w --passes 15 -f -q a", Command::Encrypt, "pw", true, 15,
         Overwrite::Force, true, {"a"}},
        {"encrypt -ppw --passes=3 --wipe --no-clobber a", Command::Encrypt, "pw", true, 3,
         Overwrite::NoClobber, false, {"a"}},
        {"decrypt -wqp - a", Command::Decrypt, "-", true, 1, Overwrite::Ask, true, {"a"}},
        {"decrypt a -n b --quiet", Command::Decrypt, nullptr, false, 1, Overwrite::NoClobber, true,
         {"a", "b"}},
        {"wipe -f --passes 007 a b", Command::Wipe, nullptr, false, 7, Overwrite::Force, false,
         {"a", "b"}},
        {"wipe --force -- -f --passes -", Command::Wipe, nullptr, false, 1, Overwrite::Force, false,
         {"-f", "--passes", "-"}},
        {"encrypt - ", Command::Encrypt, nullptr, false, 1, Overwrite::Ask, false, {"-"}},
        // Options before the command, shortened long options, and "--".
        {"-f -p pw encrypt a", Command::Encrypt, "pw", false, 1, Overwrite::Force, false, {"a"}},
        {"--passw=pw --passe 4 --no-c --qu decrypt a", Command::Decrypt, "pw", false, 4,
         Overwrite::NoClobber, true, {"a"}},
        {"-wq encrypt --passes=2 a --forc b", Command::Encrypt, nullptr, true, 2, Overwrite::Force,
         true, {"a", "b"}},
        {"decrypt -k a -- -n --passes --", Command::Decrypt, nullptr, false, 1, Overwrite::Ask,
         false, {"a", "-n", "--passes", "--"}},
        {"-- wipe -f", Command::Wipe, nullptr, false, 1, Overwrite::Ask, false, {"-f"}},
        {"encrypt -p -- a", Command::Encrypt, "--", false, 1, Overwrite::Ask, false, {"a"}},
    };
    for (const Accepted& c : table) {
        SCOPED_TRACE(c.args);
        const ParseResult r = ParseArguments(Split(c.args));
        // An ASSERT, because the options of a line that was not accepted have nothing to compare.
        // It leaves the whole test, so the rows after such a failure are not tried, whereas a
        // failed EXPECT below lets the loop go on.
        ASSERT_EQ(r.action, Action::Run) << r.error;
        const Options& o = r.options;
        EXPECT_EQ(o.command, c.command);
        EXPECT_EQ(o.hasPasswordFile, c.passwordFile != nullptr);
        // The value is compared only where the row has one, since a null pointer is no string to
        // compare with.
        if (c.passwordFile) {
            EXPECT_EQ(o.passwordFile, c.passwordFile);
        }
        EXPECT_EQ(o.wipe, c.wipe);
        EXPECT_EQ(o.passes, c.passes);
        EXPECT_EQ(o.overwrite, c.overwrite);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.files, c.files);
    }
}

// A count of 0 given as "--threads 0" or "--threads=00" ends up the same as no --threads at all,
// so the parsed options do not tell the two apart. The row with 64 is the upper end of the range;
// 65 is among the refused lines.
TEST(ParseArguments, ThreadCountVerboseAndKeep) {
    const struct {
        const char* args;
        unsigned threads;  // 0: the default
        bool verbose;
    } table[] = {
        {"encrypt a", 0, false},
        {"encrypt --threads 1 a", 1, false},
        {"decrypt --threads=64 -v a", 64, true},
        {"encrypt --threads 0 a", 0, false},
        {"--threads=00 --verb encrypt -k a", 0, true},
        {"wipe -vf a", 0, true},
        {"wipe --verbose --quiet a", 0, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.args);
        const ParseResult r = ParseArguments(Split(c.args));
        ASSERT_EQ(r.action, Action::Run) << r.error;
        EXPECT_EQ(r.options.threads, c.threads);
        EXPECT_EQ(r.options.verbose, c.verbose);
        // The wipe flag stands for -w and not for the wipe command, so it stays false even in the
        // rows that run that command.
        EXPECT_FALSE(r.options.wipe);
    }
}

// Standard output can be asked for in two ways that leave different traces: "-o -" sets output to
// "-" and toStandardOutput as well, while -c or --stdout sets toStandardOutput and leaves
// hasOutput false. Two inputs with --stdout are accepted for decrypt, though encrypt refuses them.
TEST(ParseArguments, AcceptsTheStreamAndFolderOptions) {
    const struct {
        const char* args;
        const char* output;  // nullptr: none given
        bool toStandardOutput, recursive, removeFolders, oneFileSystem, noWarn;
        // The default lets a row stop after noWarn; the rows that do give the option add a last
        // true.
        bool noPreserveRoot = false;
    } table[] = {
        {"encrypt -o out.qvn a", "out.qvn", false, false, false, false, false},
        {"decrypt --output=plain -w x", "plain", false, false, false, false, false},
        {"decrypt -oplain -", "plain", false, false, false, false, false},
        {"encrypt -o - a", "-", true, false, false, false, false},
        {"decrypt --stdout a.qvn b.qvn", nullptr, true, false, false, false, false},
        {"encrypt -qc -", nullptr, true, false, false, false, false},
        {"encrypt -r --one-file-system d", nullptr, false, true, false, true, false},
        {"wipe -rf --remove-folders --no-warn d", nullptr, false, true, true, false, true},
        {"wipe --recursive -", nullptr, false, true, false, false, false},
        {"wipe -r --no-preserve-root /", nullptr, false, true, false, false, false, true},
        {"decrypt -rw --no-pre d", nullptr, false, true, false, false, false, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.args);
        const ParseResult r = ParseArguments(Split(c.args));
        ASSERT_EQ(r.action, Action::Run) << r.error;
        EXPECT_EQ(r.options.hasOutput, c.output != nullptr);
        if (c.output) {
            EXPECT_EQ(r.options.output, c.output);
        }
        EXPECT_EQ(r.options.toStandardOutput, c.toStandardOutput);
        EXPECT_EQ(r.options.recursive, c.recursive);
        EXPECT_EQ(r.options.removeFolders, c.removeFolders);
        EXPECT_EQ(r.options.oneFileSystem, c.oneFileSystem);
        EXPECT_EQ(r.options.noWarn, c.noWarn);
        EXPECT_EQ(r.options.noPreserveRoot, c.noPreserveRoot);
    }
}

// Options after the command are options even where the environment asks getopt for the POSIX
// order (which would stop at the first word that is not an option).
TEST(ParseArguments, OptionsAfterTheCommandWhateverTheEnvironment) {
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // The variable is unset right after this call and before any ASSERT, because a failed ASSERT
    // returns from the test and would leave it set for the tests that follow in the same process.
    const ParseResult r = ParseArguments(Split("encrypt a -f"));
    ::unsetenv("POSIXLY_CORRECT");
    ASSERT_EQ(r.action, Action::Run) << r.error;
    EXPECT_EQ(r.options.overwrite, Overwrite::Force);
    // Under the POSIX order -f would have been left among the files, as {"a", "-f"}, and overwrite
    // would not be Force, so either check would show it.
    EXPECT_EQ(r.options.files, std::vector<std::string>{"a"});
}

// Help also wins over lines that would otherwise be refused: "encrypt -f -n --help" holds two
// options that exclude each other, and in "-fh encrypt --bogus" the h comes before the unknown
// option. Shortened forms such as --he count too.
TEST(ParseArguments, HelpAndVersionWinOverEverythingAfterTheCommand) {
    const struct {
        const char* args;
        Action action;
    } table[] = {
        {"--help", Action::Help},          {"-h", Action::Help},
        {"--version", Action::Version},    {"encrypt --help", Action::Help},
        {"wipe -f -h", Action::Help},      {"decrypt --version", Action::Version},
        {"encrypt -f -n --help", Action::Help},
        {"--he", Action::Help},            {"--vers wipe", Action::Version},
        {"-fh encrypt --bogus", Action::Help},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(ParseArguments(Split(c.args)).action, c.action);
    }
}

// The summary names every option that a command takes, with its short form, and points to the
// manual for the rest.
TEST(HelpText, NamesEveryOptionAndTheKeyWarning) {
    const std::string help = HelpText();
    for (Command command : {Command::Encrypt, Command::Decrypt, Command::Wipe}) {
        // The options come from OptionsOf, so one added there without a line in the help fails
        // here with no change to this test.
        for (const OptionName& option : OptionsOf(command)) {
            // The newline ties the match to the start of a line. An option without a letter is
            // indented by six blanks, the width of "  -f, ", so that the long names line up in one
            // column.
            std::string shown = "\n      --" + std::string(option.longName);
            if (option.shortName != 0)
                shown = std::string("\n  -") + option.shortName + ", --" + option.longName;
            // The added blank keeps a name from matching as the beginning of a longer one.
            const std::size_t at = help.find(shown + " ");
            ASSERT_NE(at, std::string::npos) << shown;
            // The rest of its line: the value's name (in capitals) where it takes one, then what
            // it does.
            const std::size_t from = at + shown.size();
            // If no newline follows, find gives npos and substr cuts the length at the end of the
            // text, so an option on the very last line works as well.
            std::istringstream rest(help.substr(from, help.find('\n', from) - from));
            std::string word;
            // For an option with a value this uses up the value's name, so the read after the
            // block must find a second word; without a value that read takes the first. The cast
            // is needed because isupper is undefined for negative char values.
            if (option.takesValue) {
                ASSERT_TRUE(rest >> word) << shown;
                EXPECT_TRUE(std::isupper(static_cast<unsigned char>(word[0]))) << shown << " " << word;
            }
            EXPECT_TRUE(rest >> word) << shown << " is not described";
        }
    }
    // Phrases the help has to keep word for word; rewording the help there means changing this
    // list too.
    for (const char* part : {"first four bytes", "4,294,967,296", "determined attacker",
                             "Exit status", "man qvn", "QV_THREADS"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // Keeps the summary short: newlines are counted, and 40 is still allowed.
    EXPECT_LE(std::count(help.begin(), help.end(), '\n'), 40);
}

// Each command's usage form names every option the command takes, by its letter where it has one
// (alone or in a cluster such as [-rwkfnvq]).
TEST(HelpText, EachUsageFormNamesTheOptionsOfItsCommand) {
    const std::string help = HelpText();
    const struct {
        Command command;
        const char* form;
    } forms[] = {{Command::Encrypt, "qvn encrypt "}, {Command::Decrypt, "qvn decrypt "},
                 {Command::Wipe, "qvn wipe "}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        const std::size_t start = help.find(f.form);
        ASSERT_NE(start, std::string::npos);
        // The form ends before the first "FILE..." after its start, so an option named only later,
        // in the option list, does not count as named here.
        const std::string form = help.substr(start, help.find("FILE...", start) - start);
        std::string cluster;
        const std::size_t open = form.find("[-", 0);
        // Collects the letters of bracketed clusters. In "[-rwkfnvq]" the closing bracket is at 9,
        // so 9 - 0 - 2 = 7 letters are taken from position 2. A bracket with a second dash, or
        // with a blank before its end as in "[-p X]", is passed over and left to the search by
        // word below.
        for (std::size_t at = open; at != std::string::npos; at = form.find("[-", at + 1))
            if (form[at + 2] != '-' && form.find(' ', at) > form.find(']', at))
                cluster += form.substr(at + 2, form.find(']', at) - at - 2);
        for (const OptionName& o : OptionsOf(f.command)) {
            // A std::string, so that the comparisons below are of text whatever the type of
            // longName.
            const std::string name = o.longName;
            if (name == "help" || name == "version" || name == "one-file-system" || name == "no-warn" ||
                name == "no-preserve-root")
                continue;  // in the summary's own form and the option list
            // An option that has a letter must be shown by it; its long name in the form would not
            // do.
            const std::string word = o.shortName != 0 ? std::string("-") + o.shortName : "--" + name;
            bool named = o.shortName != 0 && cluster.find(o.shortName) != std::string::npos;
            // Goes on to the next match until one stands as a whole word, and is skipped when a
            // cluster already held the letter.
            for (std::size_t at = form.find(word); !named && at != std::string::npos;
                 at = form.find(word, at + 1)) {
                // What follows the match decides: "-p" is also found inside "--passes", but there
                // the next character is 'a', so it does not count. A letter, a digit or a dash
                // means a longer name. The end of the form is treated as a blank.
                const char next = at + word.size() < form.size() ? form[at + word.size()] : ' ';
                named = !std::isalnum(static_cast<unsigned char>(next)) && next != '-';
            }
            EXPECT_TRUE(named) << name;
        }
    }
}

}  // namespace
}  // namespace qvn
