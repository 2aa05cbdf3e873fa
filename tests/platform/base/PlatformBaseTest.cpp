// The file stand-in: the results the container relies on.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tests/support/FileTest.h"
#include "platform/base/CFile.h"
#include "platform/base/ErrorText.h"
#include "platform/base/Secrets.h"
#include "platform/base/StagedFile.h"

using qvtest::ReadAll;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;

namespace {

class CFileTest : public qvtest::FileTest {};
using StagedFileTest = CFileTest;

TEST(Secrets, UndumpableProcessHasNoCoreLimit) {
    const pid_t child = fork();
    if (child == 0) {
        qv::MakeUndumpable();
        struct rlimit core {};
        const bool ok = prctl(PR_GET_DUMPABLE) == 0 && getrlimit(RLIMIT_CORE, &core) == 0 &&
                        core.rlim_cur == 0 && core.rlim_max == 0;
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The hidden name keeps within the longest name a folder allows, and says what it is.
TEST(StagedFileName, IsHiddenTellingAndFitsALongFinalName) {
    for (const std::size_t length : {std::size_t{5}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        const std::string hidden = qv::StagedFile::HiddenNameFor(name);
        EXPECT_EQ(hidden.rfind("." + name.substr(0, std::min<std::size_t>(length, 200)), 0), 0u);
        EXPECT_NE(hidden.find(".incomplete-"), std::string::npos);
        EXPECT_LE(hidden.size(), 255u);
        EXPECT_NE(hidden, qv::StagedFile::HiddenNameFor(name));
    }
}

// Until the commit the folder shows no output (at most the hidden new file, where the file system
// cannot make one without a name); a new file that is not committed leaves nothing.
TEST_F(StagedFileTest, OutputAppearsOnlyWhenCommitted) {
    {
        qv::StagedFile output;
        ASSERT_TRUE(output.Create(Path("out").c_str(), nullptr, false));
        output.File().Write("abc", 3);
        for (const std::string& name : qvtest::Listing(dir))
            EXPECT_EQ(name.rfind(".out.incomplete-", 0), 0u) << name;
    }
    EXPECT_TRUE(qvtest::Listing(dir).empty());

    qv::StagedFile output;
    ASSERT_TRUE(output.Create(Path("out").c_str(), nullptr, false));
    output.File().Write("abc", 3);
    output.Commit();
    EXPECT_TRUE(ReadAll(Path("out")) == (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(qvtest::Listing(dir), std::vector<std::string>{"out"});
}

// Replacing only where allowed: with it the old file is replaced whole; without it a file that
// appeared meanwhile stays, the commit fails with EEXIST, and the new file is gone.
TEST_F(StagedFileTest, ReplacesOnlyWhereAllowed) {
    for (const bool mayReplace : {true, false}) {
        SCOPED_TRACE(mayReplace);
        WriteAll(Path("out"), {9, 9});
        qv::StagedFile output;
        ASSERT_TRUE(output.Create(Path("out").c_str(), nullptr, mayReplace));
        output.File().Write("new", 3);
        if (mayReplace) {
            output.Commit();
            EXPECT_TRUE(ReadAll(Path("out")) == (Bytes{'n', 'e', 'w'}));
        } else {
            try {
                output.Commit();
                ADD_FAILURE() << "replaced a file that appeared meanwhile";
            } catch (const CFileException& e) {
                EXPECT_EQ(e.m_lOsError, EEXIST);
            }
            EXPECT_TRUE(ReadAll(Path("out")) == (Bytes{9, 9}));
        }
        EXPECT_EQ(qvtest::Listing(dir), std::vector<std::string>{"out"});
    }
}

// A process without the right to link a descriptor directly (any user but root) gives the new
// file its name through /proc; as root the test runs that part as nobody.
TEST_F(StagedFileTest, UnprivilegedProcessPutsTheOutputInPlace) {
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
        bool ok = false;
        try {
            qv::StagedFile output;
            ok = output.Create(Path("out").c_str(), nullptr, false);
            output.File().Write("xyz", 3);
            output.Commit();
        } catch (const CFileException&) {
            ok = false;
        }
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ReadAll(Path("out")) == (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(qvtest::Listing(dir), std::vector<std::string>{"out"});
}

TEST(ErrorText, IsTheLibraryText) {
    // Copied at once: the library may reuse its buffer for unknown numbers.
    for (const int number : {ENOENT, -1, 100000}) {
        const std::string expected = std::strerror(number);
        EXPECT_EQ(qv::ErrorText(number), expected) << number;
    }
}

TEST_F(CFileTest, ModeCreateEmptiesOnlyOnceTheLockIsHeld) {
    WriteAll(Path("f"), {1, 2, 3, 4});
    CFile first;
    ASSERT_TRUE(first.Open(Path("f").c_str(), CFile::modeRead));
    CFile second;
    CFileException error;
    EXPECT_FALSE(second.Open(Path("f").c_str(), CFile::modeCreate | CFile::modeReadWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(error.m_lOsError, EWOULDBLOCK);
    EXPECT_TRUE(ReadAll(Path("f")) == Bytes({1, 2, 3, 4}));
    first.Close();

    ASSERT_TRUE(second.Open(Path("f").c_str(), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_FALSE(second.WasCreated());
    EXPECT_EQ(second.GetLength(), 0u);
    CFile third;
    ASSERT_TRUE(third.Open(Path("new").c_str(), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_TRUE(third.WasCreated());
}

TEST_F(CFileTest, ReadWriteSeekAndLength) {
    CFile f;
    ASSERT_TRUE(f.Open(Path("f").c_str(), CFile::modeCreate | CFile::modeReadWrite));
    f.Write("abcdef", 6);
    f.SeekToBegin();
    char buffer[16] = {};
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 6u);  // fewer at the end of the file
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 0u);
    f.SetLength(8);  // lengthened with zeros
    EXPECT_EQ(f.GetLength(), 8u);
    try {
        f.SetLength(-1);
        ADD_FAILURE() << "a negative length must raise";
    } catch (const CFileException& e) {
        EXPECT_GT(e.m_cause, CFileException::none);
        EXPECT_EQ(e.m_lOsError, EINVAL);
    }
    f.Close();
    EXPECT_TRUE(ReadAll(Path("f")) == Bytes({'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));

    // ReadAt reads where it is told and leaves the position; Open can give the status it took.
    struct stat status {};
    ASSERT_TRUE(f.Open(Path("f").c_str(), CFile::modeRead, nullptr, &status));
    EXPECT_EQ(status.st_size, 8);
    EXPECT_EQ(f.Read(buffer, 1), 1u);
    EXPECT_EQ(f.ReadAt(buffer, 4, 3), 4u);
    EXPECT_EQ(std::string(buffer, 4), std::string("def") + '\0');
    EXPECT_EQ(f.ReadAt(buffer, 4, 6), 2u);  // fewer at the end of the file
    EXPECT_EQ(f.Read(buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 'b');
    f.Close();

    CFile full;
    ASSERT_TRUE(full.Open("/dev/full", CFile::modeCreate | CFile::modeReadWrite));
    try {
        full.Write("x", 1);
        ADD_FAILURE() << "a failed write must raise";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
        EXPECT_EQ(e.m_lOsError, ENOSPC);
    }
}

}  // namespace
