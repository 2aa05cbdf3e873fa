// SPDX-License-Identifier: MIT
// The real qvn binary with age files: files and streams, 1 and 8 threads, each way an age file is
// refused (its message, exit 1, no output, the source kept), the wipe only after a whole success,
// -r, and a .qvn container whose first bytes look like text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliTestSupport.h"
#include "crypto/Md5.h"

namespace qvn {
namespace {

using qvtest::Exists;
using qvtest::ReadFile;
using qvtest::ScratchFolder;
using qvtest::WriteFile;

struct Result {
    int status = -1;
    std::string err;
};

// Runs `qvn ARGS` in dir (a shell line: redirections allowed), without a terminal; standard input
// is empty unless redirected.
Result Qvn(const ScratchFolder& dir, const std::string& args) {
    const bool input = args.find('<') != std::string::npos;
    const std::string command = "cd '" + dir.path() + "' && setsid -w '" QVN_PATH "' " + args +
                                " 2>'" + dir.path() + "/.err'" + (input ? "" : " </dev/null");
    const int status = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFile(dir / ".err");
    return r;
}

const char kAge[] = "encrypt -q -p pw --format age --work-factor 10 ";

class AgeEndToEnd : public testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "pw", "pw\n"); }  // short: age allows it
    std::string Encrypted(const std::string& plain, const std::string& extra = "") {
        WriteFile(dir / "p", plain);
        EXPECT_EQ(Qvn(dir, kAge + extra + " -f p").status, 0);
        std::filesystem::remove(dir / "p");
        return ReadFile(dir / "p.age");
    }
    ScratchFolder dir{"qv-age-cli"};
};

TEST_F(AgeEndToEnd, FilesAndStreamsGiveTheSameBytesAtAnyThreadCount) {
    // (9 MiB: rounds of chunks worked beside the reads and writes, the output's room taken ahead)
    for (const std::size_t size : {0u, 65536u, 300000u, (9u << 20) + 77u}) {
        for (const char* armor : {"", "-a"}) {
            SCOPED_TRACE(testing::Message() << size << " " << armor);
            const std::string plain = qvtest::Pattern(size);
            const std::string file = Encrypted(plain, armor);
            ASSERT_EQ(file.rfind(*armor ? "-----BEGIN AGE ENCRYPTED FILE-----\n" : "age-encryption.org/v1\n", 0), 0u);
            for (const char* threads : {"1", "8"}) {
                WriteFile(dir / "c.age", file);
                ASSERT_EQ(Qvn(dir, std::string("decrypt -q -f -p pw --threads ") + threads + " c.age").status, 0);
                EXPECT_TRUE(ReadFile(dir / "c") == plain);
                ASSERT_EQ(Qvn(dir, std::string("decrypt -q -p pw --threads ") + threads + " - <c.age >s").status, 0);
                EXPECT_TRUE(ReadFile(dir / "s") == plain);
            }
            WriteFile(dir / "p", plain);
            ASSERT_EQ(Qvn(dir, std::string("encrypt -q -p pw --format age --work-factor 10 ") + armor + " - <p >s.age").status, 0);
            ASSERT_EQ(Qvn(dir, "decrypt -q -p pw - <s.age >s").status, 0);
            EXPECT_TRUE(ReadFile(dir / "s") == plain);
        }
    }
}

TEST_F(AgeEndToEnd, EachRefusalHasItsMessageAndLeavesNoOutput) {
    const std::string small = Encrypted("hello");
    const std::string two = Encrypted(qvtest::Pattern(65536 + 10));
    const std::size_t header = two.find("\n---") + 4 + 1 + 43 + 1 + 16;
    std::string large = Encrypted(qvtest::Pattern(9u << 20));
    large[large.size() - 3 * 65552] ^= 1;  // late in the file: the rounds before it verified
    std::string badHeader = small, badPayload = small;
    char& mac = badHeader[badHeader.find("--- ") + 4];
    mac = mac == 'A' ? 'B' : 'A';  // the MAC no longer matches
    badPayload.back() ^= 1;
    struct Row {
        const char* name;
        std::string file;
        const char* extra;
        const char* message;
    };
    const Row rows[] = {
        {"wrong password", small, "-p bad", "Password for c.age is wrong or the file may be corrucpted."},
        {"damaged header", badHeader, "", "c.age is damaged: its age header"},
        {"damaged payload", badPayload, "", "c.age is damaged: a part of its contents failed its check"},
        {"damaged late in a large file", large, "", "c.age is damaged: a part of its contents failed its check"},
        {"cut at a chunk's end", two.substr(0, header + 65552), "", "c.age is cut short"},
        {"bytes after the end", small + "x", "", "c.age is damaged"},
        {"another version", "age-encryption.org/v2\n-> x\n\n--- x\n", "", "a version this program cannot read"},
        {"made for keys", "age-encryption.org/v1\n-> X25519 abc\nAAAA\n--- " + std::string(43, 'A') + "\n",
         "", "c.age was encrypted for age keys, not with a password"},
        {"work factor above the maximum", small, "--max-work-factor 9", "c.age asks for a work factor above"},
        {"damaged text form", "-----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n\n-----END AGE ENCRYPTED FILE-----\n",
         "", "c.age is damaged: its text form"},
    };
    WriteFile(dir / "bad", "wrong\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(dir / "c.age", row.file);
        std::string args = std::string("decrypt -q -w ") + (std::string(row.extra).find("-p") == 0 ? "" : "-p pw ") + row.extra;
        const Result r = Qvn(dir, args + " c.age");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(dir / "c"));
        EXPECT_TRUE(ReadFile(dir / "c.age") == row.file);  // not wiped
        // The same through a pipe: a message and exit 1 (a cut tail too).
        const Result s = Qvn(dir, args.substr(0, args.find(" -w")) + args.substr(args.find(" -w") + 3) + " - <c.age >s");
        EXPECT_EQ(s.status, 1);
        std::string streamed = row.message;
        if (streamed.find("c.age") != std::string::npos)
            streamed.replace(streamed.find("c.age"), 5, "standard input");
        EXPECT_NE(s.err.find(streamed), std::string::npos) << s.err;
    }
}

TEST_F(AgeEndToEnd, WipesTheSourceOnlyAfterAWholeSuccess) {
    const std::string plain = qvtest::Pattern(70000);
    WriteFile(dir / "c.age", Encrypted(plain));
    ASSERT_EQ(Qvn(dir, "decrypt -q -p pw -w c.age").status, 0);
    EXPECT_TRUE(ReadFile(dir / "c") == plain);
    EXPECT_FALSE(Exists(dir / "c.age"));
}

// Ctrl-C while the key of a file is derived (work factor 19: 512 MiB, seconds of work) ends qvn
// with 128 + 2 and its message, no output and the file kept, without the derivation's end.
TEST_F(AgeEndToEnd, InterruptDuringTheDerivation) {
    // A header that passes every check before the derivation (its key is never opened).
    const std::string b64 = std::string(42, 'A') + "A";
    const std::string file = "age-encryption.org/v1\n-> scrypt " + std::string(21, 'A') + "A 19\n" + b64 +
                             "\n--- " + b64 + "\n" + std::string(16 + 20, 'x');
    WriteFile(dir / "c.age", file);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ::signal(SIGINT, SIG_DFL);  // (not ignored, as a background job's is)
        const int err = open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (chdir(dir.path().c_str()) != 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) _exit(127);
        execl(QVN_PATH, QVN_PATH, "decrypt", "-q", "-p", "pw", "c.age", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The derivation is under way once qvn has spent a fifth of a second of processor time:
    // nothing else in it takes that long.
    bool deriving = false;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (int i = 0; i < 3000 && !deriving; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int f = 3; f <= 13 && fields >> field; ++f) {
        }
        long userTime = 0, systemTime = 0;
        deriving = fields >> userTime >> systemTime && (userTime + systemTime) * 5 >= ticks;
        if (!deriving) usleep(5000);
    }
    EXPECT_TRUE(deriving);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    EXPECT_NE(ReadFile(dir / ".err").find("qvn: interrupted: c.age was left as it was"), std::string::npos)
        << ReadFile(dir / ".err");
    EXPECT_FALSE(Exists(dir / "c"));
    EXPECT_TRUE(ReadFile(dir / "c.age") == file);
}

TEST_F(AgeEndToEnd, RecursiveDecryptTakesBothSuffixesAndEncryptSkipsThem) {
    WriteFile(dir / "pw", "pw123\n");  // one password for both (.qvn uses its first four bytes)
    std::filesystem::create_directory(dir / "d");
    WriteFile(dir / "d/x.age", Encrypted("from age"));
    WriteFile(dir / "d/y.txt", "from qvn");
    ASSERT_EQ(Qvn(dir, "encrypt -q -p pw d/y.txt").status, 0);
    std::filesystem::remove(dir / "d/y.txt");
    WriteFile(dir / "d/z.txt", "plain");
    ASSERT_EQ(Qvn(dir, "encrypt -q -p pw --format age --work-factor 10 -r d").status, 0);
    EXPECT_EQ(qvtest::Listing(dir / "d"),
              (std::vector<std::string>{"x.age", "y.txt.qvn", "z.txt", "z.txt.age"}));
    std::filesystem::remove(dir / "d/z.txt");
    const Result r = Qvn(dir, "decrypt -q -p pw -r d");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "d/x"), "from age");
    EXPECT_EQ(ReadFile(dir / "d/y.txt"), "from qvn");
    EXPECT_EQ(ReadFile(dir / "d/z.txt"), "plain");
}

// What a file is, said for itself: one too short to be a container of either format, an armor
// meant as one but broken, a cut version line; never as a wrong password. Then the work factors:
// a file above the greatest allowed says its own, the greatest and the option that reads it.
TEST_F(AgeEndToEnd, WhatAFileIsIsSaidNotCalledAWrongPassword) {
    const std::string small = Encrypted("hello");  // work factor 10
    const std::string armored = Encrypted("hello", "-a");
    auto withWorkFactor = [&](const char* workFactor) {  // (the refusal comes before the MAC)
        std::string file = small;
        return file.replace(file.find(" 10\n"), 4, std::string(" ") + workFactor + "\n");
    };
    const std::string refused = " asks for a work factor above the allowed maximum, moving to next file.\n";
    struct Row {
        const char* name;
        const char* path;
        std::string file;
        const char* extra;
        int status;
        std::string message;  // all of standard error, NAME for the file's
    };
    const Row rows[] = {
        {"empty .age", "c.age", "", "", 1, "qvn: NAME: empty, not a container\n"},
        {"empty .qvn", "c.qvn", "", "", 1, "qvn: NAME: empty, not a container\n"},
        {"age cut to 15 bytes", "c.age", small.substr(0, 15), "", 1, "qvn: NAME: too short to be a container\n"},
        {"cut version line", "c.age", "age-encryption.org/", "", 1,
         "qvn: NAME is damaged: its age header breaks the format's rules or was changed, moving to next file.\n"},
        {"armor after a byte-order mark", "c.age", "\xEF\xBB\xBF" + armored, "", 1,
         "qvn: NAME is damaged: its text form breaks the rules of its lines, moving to next file.\n"},
        {"armor BEGIN in lower case", "c.age", "-----begin" + armored.substr(10), "", 1,
         "qvn: NAME is damaged: its text form breaks the rules of its lines, moving to next file.\n"},
        {"armor after 1,025 blanks", "c.age", std::string(1025, ' ') + armored, "", 1,
         "qvn: NAME is damaged: its text form breaks the rules of its lines, moving to next file.\n"},
        {"work factor 23", "c.age", withWorkFactor("23"), "", 1,
         "qvn: NAME" + refused +
             "qvn: NAME: asks for a work factor of 23, above the greatest allowed, 22 (use --max-work-factor 23 to "
             "read it)\n"},
        {"work factor 31", "c.age", withWorkFactor("31"), "--max-work-factor 30", 1,
         "qvn: NAME" + refused +
             "qvn: NAME: asks for a work factor of 31, above the greatest allowed, 30 (qvn reads none above 30)\n"},
        {"work factor 10, 9 allowed", "c.age", small, "--max-work-factor 9", 1,
         "qvn: NAME" + refused +
             "qvn: NAME: asks for a work factor of 10, above the greatest allowed, 9 (use --max-work-factor 10 to "
             "read it)\n"},
        {"work factor 10, 10 allowed", "c.age", small, "--max-work-factor 10", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(dir / row.path, row.file);
        std::filesystem::remove(dir / "c");
        auto said = [&](const std::string& name) {
            std::string text = row.message;
            for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name);
            return text;
        };
        const Result r = Qvn(dir, std::string("decrypt -q -w -p pw ") + row.extra + " " + row.path);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, said(row.path));
        EXPECT_EQ(Exists(dir / row.path), row.status != 0);  // wiped only once opened
        WriteFile(dir / row.path, row.file);
        const Result s = Qvn(dir, std::string("decrypt -q -p pw ") + row.extra + " - <" + row.path + " >s");
        EXPECT_EQ(s.status, row.status);
        EXPECT_EQ(s.err, said("standard input"));
    }
    // Encrypting takes what readers accept unless told, 22 at most: above is a usage error (before
    // anything is looked at).
    const Result above = Qvn(dir, "encrypt -p pw --format age --work-factor 23 missing");
    EXPECT_EQ(above.status, 2);
    EXPECT_NE(above.err.find("--work-factor takes a whole number from 1 to 22, not '23'"), std::string::npos)
        << above.err;
}

TEST_F(AgeEndToEnd, AQvnContainerThatBeginsWithWhitespaceIsStillQvn) {
    // A key whose digest begins with two whitespace bytes: the look for the text form's BEGIN
    // line must pass over it.
    std::string key = "aaaa";
    for (unsigned i = 0;; ++i) {
        key = {char('a' + i % 26), char('a' + i / 26 % 26), char('a' + i / 676 % 26), char('a' + i / 17576 % 26)};
        unsigned char digest[16];
        Md5Context context;
        Md5Init(&context);
        Md5Update(&context, reinterpret_cast<const unsigned char*>(key.data()), 4);
        Md5Final(digest, &context);
        auto space = [](unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
        if (space(digest[0]) && space(digest[1])) break;
        ASSERT_LT(i, 26u * 26 * 26 * 26);
    }
    WriteFile(dir / "pwq", key + "z\n");
    WriteFile(dir / "q", "qvn data");
    ASSERT_EQ(Qvn(dir, "encrypt -q -p pwq q").status, 0);
    std::filesystem::remove(dir / "q");
    const Result r = Qvn(dir, "decrypt -q -p pwq q.qvn");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "q"), "qvn data");
}

}  // namespace
}  // namespace qvn
