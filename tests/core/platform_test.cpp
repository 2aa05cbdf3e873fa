// The file stand-in: the results the container relies on.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CoreTestSupport.h"
#include "platform/base/CFile.h"
#include "platform/base/ErrorText.h"

using qvtest::ReadAll;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;

namespace {

class CFileTest : public qvtest::CoreTest {};

TEST(ErrorText, IsTheLibraryText) {
    // Copied at once: the library may reuse its buffer for unknown numbers.
    for (const int number : {ENOENT, -1, 100000}) {
        const std::string expected = std::strerror(number);
        EXPECT_EQ(qv::ErrorText(number), expected) << number;
    }
}

// The reader in first makes the creating open in second fail. Emptying the file before asking for
// the lock would already have destroyed the four bytes that the refused open must leave alone.
TEST_F(CFileTest, ModeCreateEmptiesOnlyOnceTheLockIsHeld) {
    WriteAll(Path("f"), {1, 2, 3, 4});
    CFile first;
    ASSERT_TRUE(first.Open(Path("f").c_str(), CFile::modeRead));
    CFile second;
    CFileException error;
    EXPECT_FALSE(second.Open(Path("f").c_str(), CFile::modeCreate | CFile::modeReadWrite, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(error.m_lOsError, EWOULDBLOCK);
    // ReadAll goes through a plain stream and not through CFile, so it can look at the file while
    // first still has it open.
    EXPECT_TRUE(ReadAll(Path("f")) == Bytes({1, 2, 3, 4}));
    first.Close();

    ASSERT_TRUE(second.Open(Path("f").c_str(), CFile::modeCreate | CFile::modeReadWrite));
    // modeCreate on an existing file only empties it, so WasCreated tells the two outcomes apart:
    // false for f, true for new.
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
    // The write leaves the position at 6, where a read would find nothing.
    f.SeekToBegin();
    char buffer[16] = {};
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 6u);  // fewer at the end of the file
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 0u);
    f.SetLength(8);  // lengthened with zeros
    EXPECT_EQ(f.GetLength(), 8u);
    try {
        // The refused call must also leave the length at 8, which the byte comparison after Close
        // confirms.
        f.SetLength(-1);
        ADD_FAILURE() << "a negative length must raise";
    } catch (const CFileException& e) {
        EXPECT_GT(e.m_cause, CFileException::none);
        EXPECT_EQ(e.m_lOsError, EINVAL);
    }
    f.Close();
    EXPECT_TRUE(ReadAll(Path("f")) == Bytes({'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));

    CFile full;
    // On Linux this device accepts an open but fails writes with ENOSPC, so a full disk can be
    // tested without filling one. The error has to come from Write itself, not from a later Close.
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
