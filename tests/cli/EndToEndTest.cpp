// The real qvn binary, run as a user would run it from a script: in its own session (so without
// a controlling terminal), with standard input and standard error redirected to files.
#include <fcntl.h>
#include <gtest/gtest.h>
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

struct Result {
    int status = -1;
    std::string out, err;
};

// Starts qvn with args (split at blanks) in dir; input is its standard input. Returns its pid.
pid_t StartQvn(const std::string& dir, const std::string& args, const std::string& input,
               const std::string& scratch) {
    const std::string in = scratch + "/stdin", out = scratch + "/stdout", err = scratch + "/stderr";
    WriteFile(in, input);
    std::vector<std::string> words{QVN_PATH};
    std::istringstream split(args);
    for (std::string w; split >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // No controlling terminal: /dev/tty cannot be opened, as under cron or CI.
        setsid();
        const int fin = open(in.c_str(), O_RDONLY);
        const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fin < 0 || fout < 0 || ferr < 0 || dup2(fin, 0) < 0 || dup2(fout, 1) < 0 ||
            dup2(ferr, 2) < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        execv(QVN_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the qvn that StartQvn started; its exit status (-1 when it did not exit).
Result FinishQvn(pid_t pid, const std::string& scratch) {
    Result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = ReadFile(scratch + "/stdout");
    r.err = ReadFile(scratch + "/stderr");
    return r;
}

Result RunQvn(const std::string& dir, const std::string& args, const std::string& input,
              const std::string& scratch) {
    return FinishQvn(StartQvn(dir, args, input, scratch), scratch);
}

// File contents by name; the tokens stand for the plain file, an unrelated old file and the
// plain file's container under the password "secret1".
const std::string kPlain = "PLAIN", kOld = "OLD", kContainer = "CONTAINER", kDamaged = "DAMAGED";

struct Case {
    const char* name;
    std::map<std::string, std::string> before;
    const char* args;
    std::string input;
    int status;
    const char* message;  // a part of standard error; "" for none at all
    std::map<std::string, std::string> after;  // exactly the files left in the folder
    std::string out = "";  // standard output
};

class EndToEnd : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        s_plain = qvtest::Pattern(10007);
        ScratchFolder dir;
        WriteFile(dir / "a", s_plain);
        WriteFile(dir / "pw", "secret1\n");
        const Result r = RunQvn(dir.path(), "encrypt -q -p pw a", "", dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        s_container = ReadFile(dir / "a.qvn");
        ASSERT_EQ(s_container.size(), 16u + 8u * ((10007u + 7u) / 8u) + 1u);
    }

    static std::string Bytes(const std::string& token) {
        if (token == kPlain) return s_plain;
        if (token == kContainer) return s_container;
        if (token == kDamaged) return s_container.substr(0, s_container.size() - 1) + '\x09';
        return token;
    }

    static std::string s_plain, s_container;
};

std::string EndToEnd::s_plain, EndToEnd::s_container;

TEST_P(EndToEnd, Runs) {
    const Case& c = GetParam();
    ScratchFolder root;
    const std::string work = root / "work";
    std::filesystem::create_directory(work);
    WriteFile(root / "pw", "secret1\n");
    WriteFile(root / "bad", "wrong12\r\n");
    for (const auto& [name, token] : c.before) {
        std::filesystem::create_directories(std::filesystem::path(work + "/" + name).parent_path());
        WriteFile(work + "/" + name, Bytes(token));
    }

    const Result r = RunQvn(work, c.args, Bytes(c.input), root.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.message) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(r.out == Bytes(c.out)) << "standard output is not " << c.out;

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work))
        left.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const auto& [name, token] : c.after) {
        expected.insert(name);
        if (std::filesystem::is_directory(work + "/" + name)) continue;
        EXPECT_TRUE(ReadFile(work + "/" + name) == Bytes(token)) << name << " is not " << token;
    }
    EXPECT_EQ(left, expected);
}

const std::map<std::string, std::string> kOnlyPlain{{"a.txt", kPlain}};
const std::map<std::string, std::string> kOnlyContainer{{"a.txt.qvn", kContainer}};
const std::map<std::string, std::string> kBoth{{"a.txt", kPlain}, {"a.txt.qvn", kContainer}};
const std::map<std::string, std::string> kPlainAndOld{{"a.txt", kPlain}, {"a.txt.qvn", kOld}};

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
        Case{"DecryptOntoItselfFailsAndKeepsTheFile", {{"b", kContainer}}, "decrypt -f -p ../pw -o b b",
             "", 1, "qvn: Could not open b for writing\n", {{"b", kContainer}}},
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
             "qvn: gone: No such file or directory\nqvn: Could not wipe gone, moving to next file.\n",
             {}},
        Case{"AMissingFileIsSaidWhy", {}, "encrypt -p ../pw nonexist", "", 1,
             "qvn: nonexist: No such file or directory\n"
             "qvn: Could not open nonexist for writing, moving to next file.\n",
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
             "qvn: Password for standard input is wrong", {}},
        Case{"PasswordAndDataCannotBothBeStandardInput", {}, "encrypt -p - -", "secret1\n", 2,
             "the password cannot come from standard input", {}},
        Case{"StandardInputCannotBeWiped", {}, "encrypt -w -p ../pw -", "", 2,
             "-w cannot wipe standard input", {}},
        Case{"AFolderNeedsR", {{"d/x", kPlain}}, "encrypt -p ../pw d", "", 1,
             "qvn: d is a folder (use -r)\n", {{"d", ""}}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(EndToEndHelp, GoesToStandardOutput) {
    ScratchFolder root;
    const Result help = RunQvn(root.path(), "--help", "", root.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("4,294,967,296"), std::string::npos);
    EXPECT_EQ(help.err, "");
    const Result version = RunQvn(root.path(), "--version", "", root.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("qvn (Quillvane) ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\nBlowfish kernel: "), std::string::npos) << version.out;
}

// Runs a shell command line in dir with QVN naming the program; returns the shell's status.
int Shell(const std::string& dir, const std::string& line) {
    const std::string command = "cd '" + dir + "' && QVN='" QVN_PATH "' && " + line;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EndToEndPipes, AFilterRoundTripsAndABrokenPipeIsAFailure) {
    ScratchFolder root;
    const std::string plain = qvtest::Pattern(300007);
    WriteFile(root / "a", plain);
    WriteFile(root / "pw", "secret1\n");
    EXPECT_EQ(Shell(root.path(),
                    "\"$QVN\" encrypt -p pw - < a | \"$QVN\" decrypt -p pw - | cat > b"), 0);
    EXPECT_TRUE(ReadFile(root / "b") == plain);
    EXPECT_EQ(Shell(root.path(), "\"$QVN\" encrypt -q -p pw a"), 0);

    // A reader that stops early: qvn says so and fails, it does not report the file done.
    EXPECT_EQ(Shell(root.path(),
                    "{ \"$QVN\" decrypt -p pw -c a.qvn 2> err; echo $? > status; } | head -c 10 > /dev/null"),
              0);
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
    ASSERT_EQ(symlink("victim", (root / "a.txt.qvn").c_str()), 0);
    const Result r = RunQvn(root.path(), "encrypt -f -w -p pw a.txt", "", root.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qvn: Could not open a.txt.qvn for writing, moving to next file.\n"),
              std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(root / "victim"), "precious\n");
    EXPECT_EQ(ReadFile(root / "a.txt"), "data\n");
    EXPECT_TRUE(std::filesystem::is_symlink(root / "a.txt.qvn"));
}

// SIGINT during a long encryption: no output is left (not even the hidden new file), the source
// is whole, and qvn ends with 128 + 2 after saying which file was left as it was.
TEST(EndToEndSignals, InterruptLeavesNoOutputAndTheSourceWhole) {
    ScratchFolder root;
    const std::string work = root / "work";
    std::filesystem::create_directory(work);
    WriteFile(root / "pw", "secret-pass\n");
    const std::uintmax_t size = std::uintmax_t{2} << 30;  // sparse: takes no room
    { std::ofstream(work + "/big.bin"); }
    std::filesystem::resize_file(work + "/big.bin", size);

    const pid_t pid = StartQvn(work, "encrypt -w -p ../pw big.bin", "", root.path());
    ASSERT_GT(pid, 0);
    // Wait until qvn has spent a fifth of a second of processor time: only the encryption takes
    // that long, and its new output has no name to watch for. (Its status stays readable to the
    // test, undumpable as qvn makes itself.)
    bool started = false;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (int i = 0; i < 6000 && !started; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long userTime = 0, systemTime = 0;
        for (int f = 3; f <= 13 && fields >> field; ++f) {
        }
        if (fields >> userTime >> systemTime && (userTime + systemTime) * 5 >= ticks) started = true;
        if (!started) usleep(10000);
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    const Result r = FinishQvn(pid, root.path());

    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_NE(r.err.find("qvn: interrupted: big.bin was left as it was"), std::string::npos) << r.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(work))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.bin"});
    EXPECT_EQ(std::filesystem::file_size(work + "/big.bin"), size);
}

// While qvn holds the password, it cannot leave a core dump.
TEST(EndToEndSecrets, NoCoreDumpWhileThePasswordIsHeld) {
    ScratchFolder root;
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(input[0], 0);
        dup2(open("/dev/null", O_WRONLY), 2);
        close(input[1]);
        chdir(root.path().c_str());
        execl(QVN_PATH, QVN_PATH, "decrypt", "-q", "-p", "-", "x.qvn", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    // qvn now waits for the password on its standard input; its core limit must be zero.
    bool zero = false;
    for (int i = 0; i < 1000 && !zero; ++i) {
        std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
        for (std::string line; std::getline(limits, line);) {
            if (line.rfind("Max core file size", 0) != 0) continue;
            std::istringstream words(line.substr(18));
            std::string soft, hard;
            words >> soft >> hard;
            zero = soft == "0";
        }
        if (!zero) usleep(10000);
    }
    close(input[1]);  // end of input: qvn ends with a password error
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(zero);
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace qvn
