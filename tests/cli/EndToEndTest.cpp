// SPDX-License-Identifier: MIT
// The real qvn binary, run as a user would run it from a script: in its own session (so without
// a controlling terminal), with standard input and standard error redirected to files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "CliTestSupport.h"

namespace qvn {
namespace {

using qvtest::ReadFile;
using qvtest::ScratchFolder;
using qvtest::WriteFile;

// Runs the real program as a child process and compares its exit status, its two output streams
// and the files it leaves. StartQvn prepares the standard input and forks, FinishQvn waits and
// collects the captured streams, and RunQvn joins the two; the interrupt test uses the halves
// apart, to act on the child in between. Samples makes containers with the program itself, and two
// tables of cases are played against folders filled from them. In those tables the captured
// streams and the passwords lie beside the work folder, so that a listing of it shows what qvn did
// and nothing else.
struct Result {
    int status = -1;
    std::string out, err;
};

// Starts qvn with args (split at blanks) in dir; input is its standard input. Returns its pid.
// unprivileged: as nobody when the test runs as root (as some other user it runs as that user).
pid_t StartQvn(const std::string& dir, const std::string& args, const std::string& input,
               const std::string& scratch, bool unprivileged = false) {
    // The names are fixed, so one scratch folder serves one running qvn at a time: a second start
    // would cut the files of the first.
    const std::string in = scratch + "/stdin", out = scratch + "/stdout", err = scratch + "/stderr";
    // The input is complete before the fork, so nobody has to feed a pipe and a large input cannot
    // block. It also makes standard input a regular file with a length, which the case
    // DamagedFileAsStandardInputWritesNothing relies on.
    WriteFile(in, input);
    std::vector<std::string> words{QVN_PATH};
    // There is no quoting: a name with a blank would become two words, and an empty args gives qvn
    // no argument at all.
    std::istringstream split(args);
    for (std::string w; split >> w;) words.push_back(w);
    // The pointers lead into the strings of words, which must not change or go away before execv.
    // The list ends in a null pointer, as execv requires.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // A failed fork returns -1 to the caller as it is, and FinishQvn turns that into status -1.
    const pid_t pid = fork();
    if (pid == 0) {
        // No controlling terminal: /dev/tty cannot be opened, as under cron or CI.
        setsid();
        // Opened while the child is still the test's own user: after the switch below, nobody
        // could not create files in a scratch folder that root owns. The open descriptors stay
        // usable after the switch.
        const int fin = open(in.c_str(), O_RDONLY);
        const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 127 marks a child that never became qvn, so a failed preparation cannot pass for one of
        // the statuses 0, 1 and 2 that the tables expect.
        if (fin < 0 || fout < 0 || ferr < 0 || dup2(fin, 0) < 0 || dup2(fout, 1) < 0 ||
            dup2(ferr, 2) < 0)
            _exit(127);
        // The order matters: the groups go first and the user last, because after setuid the
        // process no longer has the right to change its groups. When the test is not root, the
        // condition is false and the child keeps its user.
        if (unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                                               setuid(65534) != 0))
            _exit(127);
        // This comes after the switch of user, so the folder must be open to nobody in an
        // unprivileged run; otherwise the child ends with 127.
        if (chdir(dir.c_str()) != 0) _exit(127);
        execv(QVN_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the qvn that StartQvn started; its exit status (-1 when it did not exit).
Result FinishQvn(pid_t pid, const std::string& scratch) {
    // The status stays -1 after a failed fork, a failed wait or an end by a signal, which keeps a
    // crash apart from an exit status.
    Result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    // Read after the wait, when qvn has written what it will write.
    r.out = ReadFile(scratch + "/stdout");
    r.err = ReadFile(scratch + "/stderr");
    return r;
}

Result RunQvn(const std::string& dir, const std::string& args, const std::string& input,
              const std::string& scratch, bool unprivileged = false) {
    // Blocks until qvn has ended, without a time limit. The next run with the same scratch folder
    // overwrites the captured streams, but the returned Result holds its own copy.
    return FinishQvn(StartQvn(dir, args, input, scratch, unprivileged), scratch);
}

// File contents by name; the tokens stand for the plain file, an unrelated old file and the
// plain file's container under the password "secret1".
const std::string kPlain = "PLAIN", kOld = "OLD", kContainer = "CONTAINER", kDamaged = "DAMAGED";
// A container longer than a stream's first read, with one byte too many.
const std::string kLongDamaged = "LONG-DAMAGED";

// One run of the table. The contents in before and after, the input and the expected output go
// through Samples::Bytes, so they may be tokens or literal text. Names in before may lie in
// subfolders, such as d/x, while after lists the top level of the folder and gives a folder an
// empty content.
struct Case {
    const char* name;
    std::map<std::string, std::string> before;
    const char* args;
    std::string input;
    int status;
    const char* message;  // a part of standard error; "" for none at all
    std::map<std::string, std::string> after;  // exactly the files left in the folder
    std::string out = "";  // standard output
    bool exact = false;    // message is the whole of standard error
};

// The plain file and its container, made once by the real program.
class Samples : public ::testing::Test {
protected:
    // Runs once for EndToEnd and once again for FailureReasons, since each derived fixture is a
    // suite of its own. The encryptions here must succeed before a table can mean anything, so
    // they are asserted.
    static void SetUpTestSuite() {
        // The length is not a multiple of 8, so the container has to fill up its last block.
        s_plain = qvtest::Pattern(10007);
        ScratchFolder dir;
        WriteFile(dir / "a", s_plain);
        WriteFile(dir / "pw", "secret1\n");
        const Result r = RunQvn(dir.path(), "encrypt -q -p pw a", "", dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        s_container = ReadFile(dir / "a.qvn");
        // The container is 16 bytes, the plain bytes rounded up to blocks of 8, and one last byte.
        // 10007 bytes take 1251 blocks, or 10008 bytes, which makes 16 + 10008 + 1 = 10025.
        ASSERT_EQ(s_container.size(), 16u + 8u * ((10007u + 7u) / 8u) + 1u);
        WriteFile(dir / "long", qvtest::Pattern(300000));
        ASSERT_EQ(RunQvn(dir.path(), "encrypt -q -p pw long", "", dir.path()).status, 0);
        // 300000 bytes are exactly 37500 blocks, so the container has 300017 bytes. The byte added
        // here makes 300018, which is not of the form 17 + 8k, so the length alone gives the
        // damage away.
        s_longDamaged = ReadFile(dir / "long.qvn") + '\x01';
    }

    // Turns a token into its bytes and returns other text unchanged. This is why a row can give a
    // password as its input, and why OLD is simply a file with those three letters.
    static std::string Bytes(const std::string& token) {
        if (token == kPlain) return s_plain;
        if (token == kContainer) return s_container;
        // Exchanges the last byte and keeps the length at 10025, which still fits 17 + 8k. The
        // refusal must therefore come from the check of the last byte, not from that of the
        // length.
        if (token == kDamaged) return s_container.substr(0, s_container.size() - 1) + '\x09';
        if (token == kLongDamaged) return s_longDamaged;
        return token;
    }

    // Static, because the suite's set-up has no fixture object and each test gets a new one; the
    // samples outlive them.
    static std::string s_plain, s_container, s_longDamaged;
};

std::string Samples::s_plain, Samples::s_container, Samples::s_longDamaged;

class EndToEnd : public Samples, public ::testing::WithParamInterface<Case> {};

TEST_P(EndToEnd, Runs) {
    const Case& c = GetParam();
    ScratchFolder root;
    // qvn runs in this subfolder and reaches the password files as ../pw and ../bad, so they do
    // not appear among the files it left.
    const std::string work = root / "work";
    std::filesystem::create_directory(work);
    WriteFile(root / "pw", "secret1\n");
    // Differs from secret1 within the first four bytes, which is what makes it wrong: a password
    // that begins with "secr" would open the container, as OnlyTheFirstFourBytesAreTheKey shows.
    WriteFile(root / "bad", "wrong12\r\n");
    for (const auto& [name, token] : c.before) {
        // Makes the folder d for a name such as d/x. For a.txt the parent is the work folder
        // itself, which already exists, and the call does nothing.
        std::filesystem::create_directories(std::filesystem::path(work + "/" + name).parent_path());
        WriteFile(work + "/" + name, Bytes(token));
    }

    const Result r = RunQvn(work, c.args, Bytes(c.input), root.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    // There are three strengths of comparison: the whole text, a part of it, or silence. An empty
    // message is a real expectation, so an unexpected warning fails the case even when the status
    // is right.
    if (c.exact) {
        EXPECT_EQ(r.err, c.message);
    } else if (*c.message) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    // Compared inside EXPECT_TRUE so that a failure prints the name of the token and not thousands
    // of binary bytes.
    EXPECT_TRUE(r.out == Bytes(c.out)) << "standard output is not " << c.out;

    // The listing includes names that begin with a dot, so a hidden temporary file left behind
    // would show up here.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work))
        left.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const auto& [name, token] : c.after) {
        expected.insert(name);
        // A folder is checked by its name alone; its empty token is not compared with anything.
        if (std::filesystem::is_directory(work + "/" + name)) continue;
        EXPECT_TRUE(ReadFile(work + "/" + name) == Bytes(token)) << name << " is not " << token;
    }
    // Comparing the two sets finds files that are missing as well as files that nobody expected.
    EXPECT_EQ(left, expected);
}

const std::map<std::string, std::string> kOnlyPlain{{"a.txt", kPlain}};
const std::map<std::string, std::string> kOnlyContainer{{"a.txt.qvn", kContainer}};
const std::map<std::string, std::string> kBoth{{"a.txt", kPlain}, {"a.txt.qvn", kContainer}};
// The starting point of the overwrite cases: a refused overwrite must leave this state, and a
// permitted one must end in kBoth, with OLD replaced by the container.
const std::map<std::string, std::string> kPlainAndOld{{"a.txt", kPlain}, {"a.txt.qvn", kOld}};

// The statuses expected are 0 when the work is done, 1 when a file failed or was skipped, and 2
// when qvn refuses the command line, the password or a wipe that it cannot ask about. The name of
// a row becomes part of the test's name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, EndToEnd,
    ::testing::Values(
        Case{"Encrypt", kOnlyPlain, "encrypt -p ../pw a.txt", "", 0, "", kBoth},
        Case{"Decrypt", kOnlyContainer, "decrypt -p ../pw a.txt.qvn", "", 0, "", kBoth},
        Case{"PasswordFromStandardInputWithCRLF", kOnlyPlain, "encrypt -p - a.txt", "secret1\r\n",
             0, "", kBoth},
        Case{"OnlyTheFirstFourBytesAreTheKey", kOnlyContainer, "decrypt -p - a.txt.qvn",
             "secrets are longer than four bytes\n", 0, "", kBoth},
        Case{"EncryptAndWipe", kOnlyPlain, "encrypt -w --no-warn --passes 2 -p ../pw a.txt", "", 0, "",
             kOnlyContainer},
        Case{"DecryptAndWipe", kOnlyContainer, "decrypt -q --wipe --no-warn -p ../pw a.txt.qvn", "", 0, "",
             kOnlyPlain},
        Case{"WrongPasswordWritesNothingAndWipesNothing", kOnlyContainer,
             "decrypt -w -p ../bad a.txt.qvn", "", 1,
             "qvn: Password for a.txt.qvn is wrong or the file may be corrucpted.\n",
             kOnlyContainer},
        Case{"NoClobberSkipsAndDoesNotWipe", kPlainAndOld, "encrypt -n -w -p ../pw a.txt", "", 1,
             "qvn: skipped a.txt: a.txt.qvn exists (-n)\n", kPlainAndOld},
        Case{"WithoutATerminalTheOverwriteIsRefused", kPlainAndOld, "encrypt -p ../pw a.txt", "",
             1, "there is no terminal to ask", kPlainAndOld},
        Case{"ForceOverwrites", kPlainAndOld, "encrypt -f -p ../pw a.txt", "", 0, "", kBoth},
        Case{"DecryptOfANameWithoutQvnIsRefusedBeforeThePassword", {{"b", kContainer}},
             "decrypt -f -w b", "", 1, "qvn: b: the name does not end in .qvn", {{"b", kContainer}}},
        Case{"OneFailureDoesNotStopTheBatch", kOnlyPlain, "encrypt -p ../pw missing a.txt", "", 1,
             "qvn: Could not open missing for writing, moving to next file.\n", kBoth},
        Case{"ShortPasswordTouchesNothing", kPlainAndOld, "encrypt -f -p - a.txt", "abcd\n", 2,
             "too short", kPlainAndOld},
        Case{"EmptyPasswordFile", kOnlyPlain, "encrypt -p - a.txt", "", 2, "too short", kOnlyPlain},
        Case{"NoTerminalForThePassword", kOnlyPlain, "encrypt a.txt", "", 2,
             "there is no terminal to ask for the password", kOnlyPlain},
        Case{"UsageErrorTouchesNothing", kOnlyPlain, "encrypt -f -n -p ../pw a.txt", "", 2,
             "qvn: -f and -n cannot be used together\n", kOnlyPlain},
        Case{"WipeWithoutForceAndNoTerminalRefuses", kOnlyPlain, "wipe a.txt", "y\n", 2,
             "use -f to wipe without asking", kOnlyPlain},
        Case{"WipeForceRemoves", kPlainAndOld, "wipe -f --no-warn --passes 3 a.txt a.txt.qvn", "", 0,
             "", {}},
        Case{"WipeOfAMissingFileFails", kOnlyPlain, "wipe -f gone a.txt", "", 1,
             "qvn: Could not wipe gone, moving to next file.\nqvn: gone: No such file or directory\n",
             {}},
        Case{"AMissingFileIsSaidWhy", {}, "encrypt -p ../pw nonexist", "", 1,
             "qvn: Could not open nonexist for writing, moving to next file.\n"
             "qvn: nonexist: cannot read the source: No such file or directory\n",
             {}},
        // Streams: the container of standard input is that of the file of the same bytes.
        Case{"EncryptStandardInput", {}, "encrypt -p ../pw -", kPlain, 0, "", {}, kContainer},
        Case{"DecryptStandardInput", {}, "decrypt -p ../pw -", kContainer, 0, "", {}, kPlain},
        Case{"DecryptToStandardOutput", kOnlyContainer, "decrypt -p ../pw --stdout a.txt.qvn", "", 0,
             "", kOnlyContainer, kPlain},
        Case{"EncryptStandardInputToAFile", {}, "encrypt -p ../pw -o b.qvn -", kPlain, 0, "",
             {{"b.qvn", kContainer}}},
        Case{"EncryptToANamedOutput", kOnlyPlain, "encrypt -p ../pw -o x a.txt", "", 0, "",
             {{"a.txt", kPlain}, {"x", kContainer}}},
        Case{"DecryptANameWithoutQvnToANamedOutput", {{"b", kContainer}}, "decrypt -p ../pw -o c b",
             "", 0, "", {{"b", kContainer}, {"c", kPlain}}},
        Case{"NamedOutputIsAskedAboutLikeAnyOther", {{"b", kOld}}, "encrypt -n -p ../pw -o b -",
             kPlain, 1, "qvn: skipped standard input: b exists (-n)\n", {{"b", kOld}}},
        Case{"WrongPasswordOnStandardInputWritesNothing", {}, "decrypt -p ../bad -", kContainer, 1,
             "qvn: Password for standard input is wrong or the file may be corrucpted.\n", {}},
        Case{"DamagedStandardInputIsRefused", {}, "decrypt -p ../pw -o p -", "DAMAGED", 1,
             "qvn: standard input: damaged: its key fits, but its last byte is not one a .qvn container "
             "ends with\n", {}},
        // A regular file tells its length first: nothing reaches standard output.
        Case{"DamagedFileToStandardOutputWritesNothing", {{"a.txt.qvn", kLongDamaged}},
             "decrypt -p ../pw -c a.txt.qvn", "", 1,
             "qvn: a.txt.qvn: damaged: its key fits, but its length is not one of a .qvn container (17 + 8k bytes)\n",
             {{"a.txt.qvn", kLongDamaged}}, "", true},
        Case{"DamagedFileAsStandardInputWritesNothing", {}, "decrypt -p ../pw -", kLongDamaged, 1,
             "qvn: standard input: damaged: its key fits, but its length is not one of a .qvn container (17 + 8k "
             "bytes)\n", {}, "",
             true},
        Case{"PasswordAndDataCannotBothBeStandardInput", {}, "encrypt -p - -", "secret1\n", 2,
             "the password cannot come from standard input", {}},
        Case{"StandardInputCannotBeWiped", {}, "encrypt -w -p ../pw -", "", 2,
             "-w cannot wipe standard input", {}},
        Case{"AFolderNeedsR", {{"d/x", kPlain}}, "encrypt -p ../pw d", "", 1,
             "qvn: d is a folder (use -r)\n", {{"d", ""}}},
        // The folder qvn runs in is emptied and kept (the one it is in cannot be removed).
        Case{"WipeEmptiesTheCurrentFolderAndKeepsIt", {{"a.txt", kPlain}, {"d/x", kPlain}},
             "wipe -rf --no-warn --remove-folders .", "", 0, "", {}},
        // Where the options stand, and how they are spelt.
        Case{"OptionsBeforeTheCommand", kPlainAndOld, "-f -p ../pw encrypt a.txt", "", 0, "", kBoth},
        Case{"LongOptionsCutShortWithValues", kPlainAndOld, "encrypt --passw=../pw --forc a.txt", "",
             0, "", kBoth},
        Case{"DoubleDashEndsTheOptions", {{"-n", kPlain}}, "encrypt -p ../pw -- -n", "", 0, "",
             {{"-n", kPlain}, {"-n.qvn", kContainer}}},
        Case{"KeepIsTheDefault", kOnlyPlain, "encrypt -k -p ../pw a.txt", "", 0, "", kBoth},
        Case{"ThreadsZeroIsAutomatic", kOnlyContainer, "decrypt --threads 0 -p ../pw a.txt.qvn", "",
             0, "", kBoth},
        // -v: a line a file, also when standard error is no terminal.
        Case{"VerboseEncrypt", kOnlyPlain, "encrypt -v -p ../pw a.txt", "", 0,
             "a.txt -> a.txt.qvn\n", kBoth, "", true},
        Case{"VerboseDecryptAndWipe", kOnlyContainer, "decrypt --verbose -w --no-warn -p ../pw a.txt.qvn",
             "", 0, "a.txt.qvn -> a.txt, source wiped\n", kOnlyPlain, "", true},
        Case{"VerboseWipe", kPlainAndOld, "wipe -vf --no-warn a.txt a.txt.qvn", "", 0,
             "a.txt: wiped\na.txt.qvn: wiped\n", {}, "", true},
        Case{"VerboseStream", {}, "encrypt -v -p ../pw -", kPlain, 0,
             "standard input -> standard output\n", {}, kContainer, true},
        Case{"VerboseSaysNothingOfAFailure", kOnlyContainer, "decrypt -v -p ../bad a.txt.qvn", "", 1,
             "qvn: Password for a.txt.qvn is wrong or the file may be corrucpted.\n", kOnlyContainer,
             "", true}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(EndToEndHelp, GoesToStandardOutput) {
    ScratchFolder root;
    const Result help = RunQvn(root.path(), "--help", "", root.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("4,294,967,296"), std::string::npos);
    // Help that was asked for is output and not an error, so standard error must stay empty.
    EXPECT_EQ(help.err, "");
    const Result version = RunQvn(root.path(), "--version", "", root.path());
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 looks at the start of the text alone, so this demands that the output
    // begins with the name.
    EXPECT_EQ(version.out.rfind("qvn (Quillvane) ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\nBlowfish kernel: "), std::string::npos) << version.out;
}

// Everything in a folder, by relative name: each file's type and content, each link's target.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> seen;
    // The iterator goes into folders but not through symbolic links to folders, so nothing outside
    // the folder is recorded and a link cannot lead it in a circle.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Relative names keep the path of the scratch folder out of the map, so a snapshot can be
        // compared with a literal one.
        const std::string name = fs::relative(entry.path(), folder).string();
        // The entry itself is examined, not what it points to: otherwise a link would be taken for
        // its target, and replacing one by the other would go unnoticed.
        const fs::file_status st = entry.symlink_status();
        if (fs::is_symlink(st)) {
            seen[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(st)) {
            seen[name] = "file " + ReadFile(entry.path().string());
        } else {
            // Folders, FIFOs and the like are noted by type and not opened; reading a FIFO that
            // has no writer would block the test.
            seen[name] = "other " + std::to_string(static_cast<int>(st.type()));
        }
    }
    return seen;
}

// A usage error is one line and a pointer to --help; nothing is touched.
TEST(EndToEndUsage, OneLineAndAPointerToHelp) {
    // The rows hold the middle part of the first line. The "qvn: " before it and the pointer to
    // --help after it are the same for the whole table and are added in the comparison.
    const struct {
        const char* args;
        const char* line;
    } table[] = {
        {"", "no command given (encrypt, decrypt or wipe)"},
        {"scramble a.txt", "unknown command 'scramble' (use encrypt, decrypt or wipe)"},
        {"encrypt --bogus a.txt", "unknown option '--bogus'"},
        {"-z encrypt a.txt", "unknown option '-z'"},
        {"encrypt a.txt -p", "option -p needs a value"},
        {"encrypt a.txt --passes", "option --passes needs a value"},
        {"--pass=../pw encrypt a.txt", "option '--pass' is ambiguous (--password-file, --passes)"},
        {"encrypt --force=yes a.txt", "option --force takes no value"},
        {"encrypt -k -w -p ../pw a.txt",
         "-k and -w cannot be used together: -k keeps each source, -w wipes it"},
        {"wipe -f -p ../pw a.txt", "wipe does not take -p: it asks for no password"},
        {"encrypt --threads 65 a.txt",
         "--threads takes a whole number from 0 (automatic) to 64, not '65'"},
    };
    ScratchFolder root;
    const std::string work = root / "work";
    std::filesystem::create_directory(work);
    WriteFile(root / "pw", "secret1\n");
    WriteFile(work + "/a.txt", "plain");
    for (const auto& c : table) {
        SCOPED_TRACE(c.args);
        const Result r = RunQvn(work, c.args, "", root.path());
        EXPECT_EQ(r.status, 2);
        // The whole text is compared, so a second message or a repeated one fails the row.
        EXPECT_EQ(r.err, std::string("qvn: ") + c.line + "\nTry 'qvn --help' for more information.\n");
        EXPECT_EQ(r.out, "");
        // The rows share one folder, so it is checked after each run; a change then shows at the
        // row that made it and not at a later one.
        EXPECT_EQ(Snapshot(work), (std::map<std::string, std::string>{{"a.txt", "file plain"}}));
    }
}

// Every failure names what failed and why: the program's own message, then "qvn: FILE: reason".
// Nothing in the folder changes.
struct Reason {
    const char* name;
    // A plain function pointer: it takes the helpers below and lambdas that capture nothing. It is
    // given the sample container because some cases need one and the lambdas cannot reach the
    // fixture.
    void (*setup)(const std::string& work, const std::string& container);
    const char* args;
    bool unprivileged;  // run as nobody when the test is root
    const char* err;    // the whole of standard error
    const char* input = "";
    bool overwrites = false;  // a wipe overwrote a file it could not delete: only the names stay
};

class FailureReasons : public Samples, public ::testing::WithParamInterface<Reason> {};

// This helper and the two after it have the signature of Reason::setup, so a row can name one
// directly or call it from a lambda; the unnamed parameter is there for that.
void PlainFile(const std::string& work, const std::string&) { WriteFile(work + "/a.txt", "plain"); }
// The name has no .qvn ending, so the rows that decrypt this file have to name the output with -o.
void Container(const std::string& work, const std::string& container) {
    WriteFile(work + "/b", container);
}
void ReadOnlyFolder(const std::string& work, const std::string&) {
    std::filesystem::create_directory(work + "/ro");
    // The file must be written before the folder loses its write permission, or a test that does
    // not run as root could not create it. Mode 0555 still lets qvn enter the folder and read the
    // file.
    WriteFile(work + "/ro/a.txt", "plain");
    ::chmod((work + "/ro").c_str(), 0555);
}

TEST_P(FailureReasons, AreSaid) {
    const Reason& c = GetParam();
    ScratchFolder root;
    const std::string work = root / "work";
    std::filesystem::create_directory(work);
    WriteFile(root / "pw", "secret1\n");
    // Open to the unprivileged user: the folders, and the password file.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    // chmod is not cut down by the umask, as the mode of a new folder is. With 0777 nobody may
    // create files here, so a refusal comes from what the setup did and not from the work folder.
    ASSERT_EQ(::chmod(work.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((root / "pw").c_str(), 0644), 0);
    // The setup runs before the first snapshot, so what it makes counts as the state that must be
    // kept.
    c.setup(work, s_container);
    auto before = Snapshot(work);

    const Result r = RunQvn(work, c.args, c.input, root.path(), c.unprivileged);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    auto after = Snapshot(work);
    // Empties the contents on both sides and leaves the names, so the comparison below still fails
    // if a file vanished or a new one appeared. Without this flag the contents must be equal too.
    if (c.overwrites) {
        for (auto* names : {&after, &before})
            for (auto& entry : *names) entry.second.clear();
    }
    EXPECT_EQ(after, before);
}

// The rows about permissions ask for an unprivileged run because root passes the permission
// checks: as root, the read-only folder and the unreadable source would not stop qvn. Messages are
// compared whole, so a row holds both the general line and the one with the reason.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureReasons,
    ::testing::Values(
        Reason{"OutputFolderWithoutWritePermission", ReadOnlyFolder, "encrypt -p ../pw ro/a.txt", true,
               "qvn: Could not open ro/a.txt.qvn for writing, moving to next file.\n"
               "qvn: ro/a.txt.qvn: cannot write in the folder ro: Permission denied\n"},
        Reason{"StreamIntoAFolderWithoutWritePermission", ReadOnlyFolder,
               "encrypt -p ../pw -o ro/x -", true,
               "qvn: Could not open ro/x for writing, moving to next file.\n"
               "qvn: ro/x: cannot write in the folder ro: Permission denied\n",
               "plain"},
        Reason{"OutputFolderMissing", PlainFile, "encrypt -p ../pw -o none/a.qvn a.txt", false,
               "qvn: Could not open none/a.qvn for writing, moving to next file.\n"
               "qvn: none/a.qvn: cannot write in the folder none: No such file or directory\n"},
        Reason{"OutputIsASymbolicLink",
               [](const std::string& work, const std::string&) {
                   PlainFile(work, "");
                   WriteFile(work + "/victim", "precious");
                   // The target is relative to the folder of the link, so it means the victim
                   // written just above. The command has both -f and -w: neither may get the
                   // victim overwritten or the source wiped, and the snapshots compare the content
                   // of both files.
                   std::filesystem::create_symlink("victim", work + "/a.txt.qvn");
               },
               "encrypt -f -w -p ../pw a.txt", false,
               "qvn: Could not open a.txt.qvn for writing, moving to next file.\n"
               "qvn: a.txt.qvn: the output is a symbolic link, which qvn does not follow\n"},
        Reason{"OutputIsAFolder",
               [](const std::string& work, const std::string&) {
                   PlainFile(work, "");
                   // Even -f must not replace this folder; the option covers existing files.
                   std::filesystem::create_directory(work + "/a.txt.qvn");
               },
               "encrypt -f -p ../pw a.txt", false,
               "qvn: Could not open a.txt.qvn for writing, moving to next file.\n"
               "qvn: a.txt.qvn: the output is a folder, which qvn does not replace\n"},
        Reason{"OutputIsTheSourceItself", Container, "decrypt -f -w -p ../pw -o b b", false,
               "qvn: Could not open b for writing\n"
               "qvn: b: the output would be the source itself\n"},
        Reason{"OutputIsAnotherNameOfTheSource",
               [](const std::string& work, const std::string& container) {
                   Container(work, container);
                   // Both names lead to the same file, so comparing the two paths would not reveal
                   // that source and output are one.
                   std::filesystem::create_hard_link(work + "/b", work + "/c");
               },
               "decrypt -f -p ../pw -o c b", false,
               "qvn: Could not open c for writing\n"
               "qvn: c: the output is another name of the source (a hard link)\n"},
        Reason{"SourceCannotBeRead",
               [](const std::string& work, const std::string&) {
                   PlainFile(work, "");
                   ::chmod((work + "/a.txt").c_str(), 0);
               },
               "encrypt -p ../pw a.txt", true,
               "qvn: Could not open a.txt for writing, moving to next file.\n"
               "qvn: a.txt: cannot read the source: Permission denied\n"},
        Reason{"SourceIsAFifo",
               [](const std::string& work, const std::string&) {
                   // Nothing writes to this FIFO, so a qvn that opened it in the ordinary blocking
                   // way would wait for ever, and the test with it. The refusal has to come from
                   // its type.
                   ASSERT_EQ(::mkfifo((work + "/fifo").c_str(), 0644), 0);
               },
               "encrypt -p ../pw fifo", false,
               "qvn: fifo: not a regular file (a FIFO): use - to read a pipe or a device\n"},
        Reason{"WipeThatCannotDelete",
               [](const std::string& work, const std::string&) {
                   ReadOnlyFolder(work, "");
                   // In a run as root the file belongs to root, and nobody could not overwrite it.
                   // Giving it to user 65534 lets the overwrite succeed, while the folder stays
                   // read-only for that user; deleting needs write permission on the folder, so
                   // just that step fails.
                   if (::geteuid() == 0) {
                       ASSERT_EQ(::chown((work + "/ro/a.txt").c_str(), 65534, 65534), 0);
                   }
               },
               "wipe -f --no-warn ro/a.txt", true,
               "qvn: ro/a.txt was overwritten but could not be deleted\n"
               "qvn: ro/a.txt: cannot write in the folder ro: Permission denied\n",
               "", true},
        Reason{"WipeOfASymbolicLink",
               [](const std::string& work, const std::string&) {
                   PlainFile(work, "");
                   std::filesystem::create_symlink("a.txt", work + "/l");
               },
               "wipe -f --no-warn l", false,
               "qvn: l: a symbolic link, which wipe never follows\n"},
        Reason{"NameThatIsOnlyTheSuffix",
               [](const std::string& work, const std::string& container) {
                   WriteFile(work + "/.qvn", container);
               },
               "decrypt -p ../pw .qvn", false,
               "qvn: .qvn: the name is nothing but .qvn, so the plain file would have no name (use -o "
               "FILE to give one)\n"},
        Reason{"SuffixInCapitals",
               [](const std::string& work, const std::string& container) {
                   // The comparison of endings minds capitals: .QVN is not taken for .qvn, and qvn
                   // must say that it has no name for the output.
                   WriteFile(work + "/C.QVN", container);
               },
               "decrypt -p ../pw C.QVN", false,
               "qvn: C.QVN: the name does not end in .qvn or .age, so there is no name for the "
               "plain file (use -o FILE to give one)\n"},
        Reason{"SourceThatDoesNotHoldItsLength", PlainFile, "encrypt -p ../pw -o v.qvn /proc/version", false,
               "qvn: /proc/version changed while it was read, moving to next file.\n"
               "qvn: /proc/version: another program wrote to it, cut it or replaced it while qvn read it, or "
               "it does not hold the length it tells (as the files of /proc); it was left as it is\n"}),
    [](const ::testing::TestParamInfo<Reason>& p) { return std::string(p.param.name); });

// Runs a shell command line in dir with QVN naming the program; returns the shell's status.
int Shell(const std::string& dir, const std::string& line) {
    // A failed cd stops the chain before the line runs. QVN is a variable of this shell, which
    // expands "$QVN" itself, so it need not be exported. The single quotes allow blanks in the
    // paths but not a single quote.
    const std::string command = "cd '" + dir + "' && QVN='" QVN_PATH "' && " + line;
    const int status = std::system(command.c_str());
    // A shell that was ended by a signal gives -1, and so does a failure of system itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EndToEndPipes, AFilterRoundTripsAndABrokenPipeIsAFailure) {
    ScratchFolder root;
    // Larger than a pipe holds (qvn asks for about 1 MiB), so that the early reader below is gone
    // before everything is written.
    const std::string plain = qvtest::Pattern(3000007);
    WriteFile(root / "a", plain);
    WriteFile(root / "pw", "secret1\n");
    EXPECT_EQ(Shell(root.path(),
                    "\"$QVN\" encrypt -p pw - < a | \"$QVN\" decrypt -p pw - | cat > b"), 0);
    // The status of a pipeline is that of its last command, here cat, so a failure of either qvn
    // would not show there. The comparison of the content is the real check of the round trip.
    EXPECT_TRUE(ReadFile(root / "b") == plain);
    // Makes a.qvn, the source of the broken pipe below.
    EXPECT_EQ(Shell(root.path(), "\"$QVN\" encrypt -q -p pw a"), 0);

    // A reader that stops early: qvn says so and fails, it does not report the file done.
    EXPECT_EQ(Shell(root.path(),
                    "{ \"$QVN\" decrypt -p pw -c a.qvn 2> err; echo $? > status; } | head -c 10 > /dev/null"),
              0);
    // The status is saved to a file inside the braces because the pipeline reports that of head.
    // The value 1 also tells that qvn handled the failed write: if SIGPIPE had ended it, the shell
    // would have written 141, which is 128 + 13.
    EXPECT_EQ(ReadFile(root / "status"), "1\n");
    EXPECT_NE(ReadFile(root / "err").find("qvn: standard output: Broken pipe"), std::string::npos)
        << ReadFile(root / "err");
}

// A symbolic link planted at the output is refused: its target keeps its content, and the
// source is not wiped.
TEST(EndToEndOutputs, LinkAtTheOutputIsNotFollowed) {
    ScratchFolder root;
    WriteFile(root / "pw", "secret-pass\n");
    WriteFile(root / "victim", "precious\n");
    WriteFile(root / "a.txt", "data\n");
    // A relative target, found in the folder of the link; qvn runs in that folder and is given
    // both -f and -w.
    ASSERT_EQ(symlink("victim", (root / "a.txt.qvn").c_str()), 0);
    const Result r = RunQvn(root.path(), "encrypt -f -w -p pw a.txt", "", root.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qvn: Could not open a.txt.qvn for writing, moving to next file.\n"),
              std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(root / "victim"), "precious\n");
    EXPECT_EQ(ReadFile(root / "a.txt"), "data\n");
    // The link itself must survive as well: keeping the victim whole but putting a new file in
    // place of the link would fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(root / "a.txt.qvn"));
}

// SIGINT during a long encryption: no output is left (not even the hidden new file), the source
// is whole, and qvn ends with 128 + 2 after saying which file was left as it was.
TEST(EndToEndSignals, InterruptLeavesNoOutputAndTheSourceWhole) {
    ScratchFolder root;
    const std::string work = root / "work";
    std::filesystem::create_directory(work);
    WriteFile(root / "pw", "secret-pass\n");
    // The shift is done in uintmax_t because 2 << 30 is 2,147,483,648, one more than a 32-bit int
    // can hold.
    const std::uintmax_t size = std::uintmax_t{2} << 30;  // sparse: takes no room
    { std::ofstream(work + "/big.bin"); }
    // Growing the empty file leaves a hole that reads as zeros, so qvn has 2 GiB to encrypt and
    // can be caught at work.
    std::filesystem::resize_file(work + "/big.bin", size);

    // The run is started and finished separately so that the signal can be sent in between. With
    // -w, a run that was taken for complete would also wipe the source.
    const pid_t pid = StartQvn(work, "encrypt -w -p ../pw big.bin", "", root.path());
    ASSERT_GT(pid, 0);
    // Wait until qvn has spent a fifth of a second of processor time: only the encryption takes
    // that long, and its new output has no name to watch for. (Its status stays readable to the
    // test, undumpable as qvn makes itself.)
    bool started = false;
    // The times in /proc/PID/stat are counted in these ticks.
    const long ticks = sysconf(_SC_CLK_TCK);
    // Looks up to 6000 times with pauses of 10 ms, so it gives up after about a minute.
    for (int i = 0; i < 6000 && !started; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The second field is the program's name in parentheses, which may itself hold blanks or a
        // parenthesis. Counting therefore starts after the last ')': the + 2 passes it and the
        // blank, and the first word read is field 3.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long userTime = 0, systemTime = 0;
        // Passes over fields 3 to 13, so that the next two reads give field 14, the user time, and
        // field 15, the system time.
        for (int f = 3; f <= 13 && fields >> field; ++f) {
        }
        // Multiplying avoids a division that rounds: with 100 ticks a second, 20 ticks are enough,
        // since 20 * 5 = 100.
        if (fields >> userTime >> systemTime && (userTime + systemTime) * 5 >= ticks) started = true;
        if (!started) usleep(10000);
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    const Result r = FinishQvn(pid, root.path());

    // FinishQvn gives a status just for a process that exits. So 130 means that qvn caught the
    // signal and ended by itself; being killed by SIGINT would give -1.
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("qvn: interrupted: big.bin was left as it was"), std::string::npos) << r.err;
    // The listing shows dot files too, so a hidden new file would make it longer than the one
    // name.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.bin"});
    // Comparing the length shows that the source was not cut, without reading 2 GiB.
    EXPECT_EQ(std::filesystem::file_size(work + "/big.bin"), size);
}

// While qvn holds the password, it cannot leave a core dump.
TEST(EndToEndSecrets, NoCoreDumpWhileThePasswordIsHeld) {
    ScratchFolder root;
    // A pipe and not the input file of StartQvn: a file would reach its end at once, while a pipe
    // whose writing end stays open keeps qvn waiting as long as the test needs to look at it.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(input[0], 0);
        dup2(open("/dev/null", O_WRONLY), 2);
        // The child must give up its copy of the writing end. If it kept it, closing the parent's
        // end would not bring an end of input, and qvn and the test would wait for each other.
        close(input[1]);
        chdir(root.path().c_str());
        execl(QVN_PATH, QVN_PATH, "decrypt", "-q", "-p", "-", "x.qvn", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    // qvn now waits for the password on its standard input; its core limit must be zero.
    bool zero = false;
    // The limit has to be watched for, because the new process first has the one it inherited. A
    // thousand looks with pauses of 10 ms give it about ten seconds.
    for (int i = 0; i < 1000 && !zero; ++i) {
        std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
        for (std::string line; std::getline(limits, line);) {
            if (line.rfind("Max core file size", 0) != 0) continue;
            // The label "Max core file size" is 18 characters long; what follows it are the soft
            // limit, the hard limit and the unit.
            std::istringstream words(line.substr(18));
            std::string soft, hard;
            words >> soft >> hard;
            // The soft limit is the one the kernel applies. It is compared as text, since it may
            // also read "unlimited".
            zero = soft == "0";
        }
        if (!zero) usleep(10000);
    }
    close(input[1]);  // end of input: qvn ends with a password error
    int status = 0;
    // The child is waited for before the result is checked, so a failure leaves no qvn behind.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(zero);
    // qvn must have ended by its own exit, whatever the status, and not by a signal.
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace qvn
