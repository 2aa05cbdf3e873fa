// SPDX-License-Identifier: MIT
// The password file: its first line without the line end, checked for 5 to 56 bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/Password.h"
#include "CliTestSupport.h"

namespace qvn {
namespace {

using qvtest::ScratchFolder;
using qvtest::WriteFile;

// Feeds file contents, a pipe and hand-built values through the password reading and checking
// code. The table test writes each row to a scratch file, reads it into a SecretText and checks
// its length only if reading reported no problem. An empty problem string means success
// throughout, while ReadFirstLine reports success as 0. The remaining tests cover a missing file,
// how much input is consumed, and comparing and clearing.
struct FileCase {
    const char* name;
    std::string content;
    std::string password;  // expected when accepted
    const char* problem;   // part of the message when refused, else nullptr
};

TEST(PasswordFile, FirstLineWithoutItsLineEndWithinTheLimits) {
    const std::string max56(56, 'k');
    const FileCase table[] = {
        {"LF", "secret1\nsecond line\n", "secret1", nullptr},
        {"CRLF", "secret1\r\nsecond line\r\n", "secret1", nullptr},
        {"no line end", "secret1", "secret1", nullptr},
        {"inner blanks and CR kept", " a\rb c \n", " a\rb c ", nullptr},
        {"CR without LF at the end is kept", "secret\r", "secret\r", nullptr},
        {"five bytes", "abcde\n", "abcde", nullptr},
        {"56 bytes", max56 + "\n", max56, nullptr},
        {"56 bytes CRLF", max56 + "\r\n", max56, nullptr},
        {"UTF-8 counts bytes", "\xc3\xa4\xc3\xb6x\n", "\xc3\xa4\xc3\xb6x", nullptr},
        {"empty file", "", "", "too short"},
        {"empty first line", "\nsecret1\n", "", "too short"},
        {"four bytes", "abcd\n", "", "too short"},
        {"four bytes CRLF", "abcd\r\n", "", "too short"},
        {"57 bytes", std::string(57, 'k') + "\n", "", "too long"},
        {"57 bytes no line end", std::string(57, 'k'), "", "too long"},
        {"very long line", std::string(100000, 'k'), "", "too long"},
    };
    ScratchFolder dir;
    for (const FileCase& c : table) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "pw";
        WriteFile(path, c.content);
        SecretText password;
        std::string problem = ReadPasswordFile(path, password);
        // A refusal may come from either step, and the table accepts both as long as the message
        // contains the expected text.
        if (problem.empty()) problem = CheckPassword(password);
        if (c.problem) {
            // If a bad password were accepted, problem would be empty and find would return npos,
            // so this fails then too.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << "got: " << problem;
        } else {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(std::string(password.data(), password.kept()), c.password);
            EXPECT_EQ(password.size(), c.password.size());
        }
    }
}

TEST(PasswordFile, MissingFileIsNamedWithTheSystemsReason) {
    ScratchFolder dir;
    SecretText password;
    const std::string problem = ReadPasswordFile(dir / "absent", password);
    EXPECT_NE(problem.find("absent"), std::string::npos) << problem;
    EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
}

TEST(PasswordFile, ReadingStopsAfterTheFirstLine) {
    // Standard input may carry more after the password: it must stay unread.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = "secret1\nrest";
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // With the write end closed, a read past the 12 bytes gets end of input instead of blocking.
    close(fds[1]);
    SecretText password;
    EXPECT_EQ(ReadFirstLine(fds[0], password), 0);
    EXPECT_EQ(std::string(password.data(), password.kept()), "secret1");
    char rest[8] = {};
    // "secret1" and its LF take 8 of the 12 bytes, leaving 4; any read-ahead would make this count
    // smaller.
    EXPECT_EQ(read(fds[0], rest, sizeof rest), 4);
    EXPECT_STREQ(rest, "rest");
    close(fds[0]);
}

TEST(SecretText, ComparesAllBytesAndForgetsOnClear) {
    SecretText a, b;
    for (char c : std::string("secret1")) a.Append(c);
    for (char c : std::string("secret2")) b.Append(c);
    EXPECT_FALSE(a.Equals(b));
    b.RemoveLast();
    b.Append('1');
    EXPECT_TRUE(a.Equals(b));
    // Now a is a strict prefix of b, so comparing only the first 7 bytes would wrongly report
    // equality.
    b.Append('x');
    EXPECT_FALSE(a.Equals(b));
    a.Clear();
    EXPECT_EQ(a.size(), 0u);
    // A size of 0 alone would not show that the old bytes are gone, so the whole capacity is
    // inspected.
    for (std::size_t i = 0; i < SecretText::kCapacity; ++i) EXPECT_EQ(a.data()[i], '\0');
}

}  // namespace
}  // namespace qvn
