// SPDX-License-Identifier: MIT
// qvn's age options: what they set, what is refused, QV_FORMAT, and the password limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "cli/Options.h"
#include "cli/Password.h"

namespace qvn {
namespace {

// Table-driven tests of what ParseArguments and CheckPassword accept. The first test breaks a
// row's command line into words at blanks, sets or removes QV_FORMAT, parses, and then compares
// either a part of the usage error or the four resulting settings. QV_FORMAT belongs to the whole
// process, so it has to be put right before each parse and removed at the end. The second test
// builds passwords of given lengths and holds them against the limits of a direction and a format.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

struct Row {
    const char* args;
    const char* environment;  // QV_FORMAT, or null for none
    const char* error;        // a part of the usage error, or null when accepted
    // Rows that expect an error leave out these four values: the loop goes on to the next row
    // before it compares them, so the zeros here do not stand for expected work factors.
    qv::Format format = qv::Format::Qvn;
    bool armor = false;
    int workFactor = 0;
    int maxWorkFactor = 0;
};

TEST(AgeOptions, SetTheFormatOrGiveAUsageError) {
    using qv::Format;
    // Neighbouring rows stand on both sides of a bound: --work-factor takes 22 and refuses 23,
    // --max-work-factor takes 30 and refuses 31. An accepted row states the settings that were not
    // given too, so 18 and 22 are the values expected when neither option is used.
    const Row rows[] = {
        {"encrypt a", nullptr, nullptr, Format::Qvn, false, 18, 22},
        {"encrypt --format age a", nullptr, nullptr, Format::Age, false, 18, 22},
        {"encrypt --format=age -a --work-factor 10 a", nullptr, nullptr, Format::Age, true, 10, 22},
        {"encrypt --armor --format age a", nullptr, nullptr, Format::Age, true, 18, 22},
        {"encrypt a", "age", nullptr, Format::Age, false, 18, 22},
        {"encrypt -a a", "age", nullptr, Format::Age, true, 18, 22},
        {"encrypt --format qvn a", "age", nullptr, Format::Qvn, false, 18, 22},
        {"decrypt a", "bogus", nullptr, Format::Qvn, false, 18, 22},  // decrypt reads any
        {"decrypt --max-work-factor 24 a", nullptr, nullptr, Format::Qvn, false, 18, 24},
        {"encrypt a", "bogus", "QV_FORMAT takes age or qvn, not 'bogus'"},
        {"encrypt --format AGE a", nullptr, "--format takes age or qvn, not 'AGE'"},
        {"encrypt -a a", nullptr, "-a is for --format age"},
        {"encrypt --work-factor 10 a", nullptr, "--work-factor is for --format age"},
        // Encrypting up to what readers accept unless told; a reader may allow up to 30.
        {"encrypt --format age --work-factor 22 a", nullptr, nullptr, Format::Age, false, 22, 22},
        {"decrypt --max-work-factor 30 a", nullptr, nullptr, Format::Qvn, false, 18, 30},
        {"encrypt --format age --work-factor 0 a", nullptr, "from 1 to 22, not '0'"},
        {"encrypt --format age --work-factor 23 a", nullptr, "from 1 to 22, not '23'"},
        {"decrypt --max-work-factor 31 a", nullptr, "from 1 to 30, not '31'"},
        {"encrypt --format age --work-factor 010 a", nullptr, "not '010'"},
        {"decrypt --max-work-factor x a", nullptr, "from 1 to 30, not 'x'"},
        {"decrypt --format age a", nullptr, "decrypt does not take --format"},
        {"decrypt -a a", nullptr, "decrypt does not take -a"},
        {"decrypt --work-factor 10 a", nullptr, "decrypt does not take --work-factor"},
        {"encrypt --max-work-factor 10 a", nullptr, "encrypt does not take --max-work-factor"},
        {"wipe --format age a", nullptr, "wipe does not take --format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        // A null row must remove the variable, since a value left by an earlier row would choose
        // the format of this one.
        if (row.environment)
            setenv("QV_FORMAT", row.environment, 1);
        else
            unsetenv("QV_FORMAT");
        const ParseResult r = ParseArguments(Split(row.args));
        if (row.error) {
            EXPECT_EQ(r.action, ParseResult::Action::Error);
            // The row holds a fragment of the message: "not '010'" matches whatever the text
            // before it says about the range.
            EXPECT_NE(r.error.find(row.error), std::string::npos) << r.error;
            continue;
        }
        // ASSERT ends the test here, because the options of a refused line would tell nothing.
        ASSERT_EQ(r.action, ParseResult::Action::Run) << r.error;
        EXPECT_EQ(r.options.format.format, row.format);
        EXPECT_EQ(r.options.format.armor, row.armor);
        EXPECT_EQ(r.options.format.workFactor, row.workFactor);
        EXPECT_EQ(r.options.maxWorkFactor, row.maxWorkFactor);
    }
    // Leaves the process without QV_FORMAT, whichever row comes last, for the tests that run after
    // this one.
    unsetenv("QV_FORMAT");
}

TEST(AgeOptions, PasswordLimitsFollowTheFormat) {
    struct Limit {
        qv::Direction direction;
        qv::Format format;
        std::size_t length;
        bool ok;
    };
    using qv::Direction;
    using qv::Format;
    // Encrypting to qvn takes 5 to 56 characters, so 4 and 57 fail; age takes 1 to 1024.
    // Decrypting qvn takes a single character, fewer than encrypting asks for, and goes on to
    // 1024.
    const Limit rows[] = {
        {Direction::Encrypt, Format::Qvn, 4, false},   {Direction::Encrypt, Format::Qvn, 5, true},
        {Direction::Encrypt, Format::Qvn, 56, true},   {Direction::Encrypt, Format::Qvn, 57, false},
        {Direction::Encrypt, Format::Age, 0, false},   {Direction::Encrypt, Format::Age, 1, true},
        {Direction::Encrypt, Format::Age, 1024, true}, {Direction::Encrypt, Format::Age, 1025, false},
        {Direction::Decrypt, Format::Qvn, 1, true},    {Direction::Decrypt, Format::Qvn, 1024, true},
        {Direction::Decrypt, Format::Qvn, 1025, false},
    };
    for (const Limit& row : rows) {
        SCOPED_TRACE(testing::Message() << row.length << (row.format == Format::Age ? " age" : " qvn")
                                        << (row.direction == Direction::Encrypt ? " encrypt" : " decrypt"));
        // A new object for each row, so that the length is exactly the number of characters
        // appended below; row 0 leaves it empty.
        SecretText password;
        for (std::size_t i = 0; i < row.length; ++i) password.Append('x');
        // CheckPassword answers with an empty result when the password is accepted, so emptiness
        // is compared with ok directly.
        EXPECT_EQ(CheckPassword(password, qv::PasswordLimitsFor(row.direction, row.format)).empty(),
                  row.ok);
    }
}

}  // namespace
}  // namespace qvn
