// The file stand-in: the results the container relies on.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The new file's name keeps within the longest name a folder allows, and says what it is.
TEST_F(StagedFileTest, NewNameIsHiddenTellingAndFitsALongFinalName) {
    for (const std::size_t length : {std::size_t{5}, std::size_t{255}}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        qv::StagedFile output;
        ASSERT_TRUE(output.Create(Path(name).c_str(), nullptr));
        EXPECT_EQ(output.newName().rfind("." + name.substr(0, std::min<std::size_t>(length, 200)), 0), 0u);
        EXPECT_NE(output.newName().find(".incomplete-"), std::string::npos);
        EXPECT_LE(output.newName().size(), 255u);
        output.File().Write("x", 1);
        output.Commit(false);
        EXPECT_TRUE(ReadAll(Path(name)) == Bytes{'x'});
        EXPECT_EQ(qvtest::Listing(dir), std::vector<std::string>{name});
        ::unlink(Path(name).c_str());
    }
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
