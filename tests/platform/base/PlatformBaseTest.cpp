// SPDX-License-Identifier: MIT
// The file stand-in: the results the container relies on.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "tests/support/FileTest.h"
#include "tests/support/Unprivileged.h"
#include "platform/base/CFile.h"
#include "platform/base/Folder.h"
#include "platform/base/Interruption.h"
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

// Where the new file has a name of its own (forced here with QV_NAMED_OUTPUTS), a signal that
// comes meanwhile ends the program only once that name is gone, and a write beyond the limit on a
// file's size fails as that file's failure (EFBIG): neither leaves the hidden file.
TEST_F(StagedFileTest, NeitherASignalNorTheSizeLimitLeavesTheHiddenFile) {
    for (const bool signal : {true, false}) {
        SCOPED_TRACE(signal ? "a signal" : "the size limit");
        const pid_t child = fork();
        if (child == 0) {
            ::setenv("QV_NAMED_OUTPUTS", "1", 1);
            qv::InstallInterruptHandlers();
            const struct rlimit limit = {4096, 4096};
            if (!signal && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
            int error = 0;
            {
                qv::StagedFile output;
                if (!output.Create(Path("out").c_str(), nullptr, false)) _exit(3);
                if (signal) ::raise(SIGTERM);
                const Bytes bytes(8192, 7);
                try {
                    output.File().Write(bytes.data(), static_cast<unsigned>(bytes.size()));
                } catch (const CFileException& e) {
                    error = static_cast<int>(e.m_lOsError);
                }
            }
            qv::EndByPendingInterrupt();
            _exit(error == (signal ? 0 : EFBIG) ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        EXPECT_TRUE(qvtest::Listing(dir).empty());
    }
}

TEST(ErrorText, IsTheLibraryText) {
    // Copied at once: the library may reuse its buffer for unknown numbers.
    for (const int number : {ENOENT, -1, 100000}) {
        const std::string expected = std::strerror(number);
        EXPECT_EQ(qv::ErrorText(number), expected) << number;
    }
}

// Only a regular file opens, never through a link; the cause says why not.
TEST_F(CFileTest, OpensOnlyRegularFiles) {
    WriteAll(Path("f"), {1, 2, 3});
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(Path("f").c_str(), Path("link").c_str()), 0);
    const std::pair<std::string, int> refused[] = {
        {Path("dir"), EISDIR}, {Path("fifo"), EINVAL}, {"/dev/zero", EINVAL},
        {Path("link"), ELOOP}, {Path("none"), ENOENT}};
    for (const auto& [path, osError] : refused) {
        SCOPED_TRACE(path);
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead, &error));
        EXPECT_EQ(error.m_lOsError, osError);
        EXPECT_GT(error.m_cause, CFileException::none);
        EXPECT_FALSE(file.IsOpen());
    }
    // A second open of the same file waits for the first to be closed (the lock).
    CFile first, second;
    ASSERT_TRUE(first.Open(Path("f").c_str(), CFile::modeRead));
    CFileException error;
    EXPECT_FALSE(second.Open(Path("f").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    first.Close();
    EXPECT_TRUE(second.Open(Path("f").c_str(), CFile::modeRead));
}

// A folder found once keeps leading to the same folder: moved, and a link put in its place,
// the file is still reached where it was found, and the link is not followed.
TEST_F(CFileTest, AFileFoundInItsFolderIsReachedThereAfterASwap) {
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Path("victim").c_str(), 0700), 0);
    WriteAll(Path("sub/f"), {'o', 'w', 'n'});
    WriteAll(Path("victim/f"), {'p', 'r', 'e'});
    qv::FileAt at;
    ASSERT_TRUE(qv::Locate(Path("sub/f"), at));
    EXPECT_EQ(at.name, "f");
    ASSERT_EQ(::rename(Path("sub").c_str(), Path("sub.moved").c_str()), 0);
    ASSERT_EQ(::symlink("victim", Path("sub").c_str()), 0);
    CFile file;
    ASSERT_TRUE(file.OpenAt(at.folder.fd(), at.name.c_str(), CFile::modeRead));
    char bytes[3] = {};
    EXPECT_EQ(file.Read(bytes, 3), 3u);
    EXPECT_EQ(std::string(bytes, 3), "own");
    EXPECT_FALSE(qv::Folder::OpenIn(qv::Folder::Open(dir.c_str()), "sub").valid());  // a link
    EXPECT_EQ(errno, ENOTDIR);
    qv::FileAt bad;
    EXPECT_FALSE(qv::Locate(Path("sub/.."), bad));
    EXPECT_FALSE(qv::Locate(Path("none/f"), bad));
}

TEST_F(CFileTest, ReadsWritesAndLengths) {
    WriteAll(Path("f"), {'a', 'b', 'c', 'd', 'e', 'f', 0, 0});
    CFile f;
    char buffer[16] = {};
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
    EXPECT_EQ(f.Read(buffer, sizeof buffer), 6u);  // fewer at the end of the file
    f.Close();

    // The writes of an output: on a descriptor its maker attached.
    CFile out;
    out.Attach(::open(Path("g").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    out.Write("abcdef", 6);
    out.SetLength(8);  // lengthened with zeros
    try {
        out.SetLength(-1);
        ADD_FAILURE() << "a negative length must raise";
    } catch (const CFileException& e) {
        EXPECT_GT(e.m_cause, CFileException::none);
        EXPECT_EQ(e.m_lOsError, EINVAL);
    }
    out.Close();
    EXPECT_TRUE(ReadAll(Path("g")) == Bytes({'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));

    CFile full;
    full.Attach(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    try {
        full.Write("x", 1);
        ADD_FAILURE() << "a failed write must raise";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::diskFull);
        EXPECT_EQ(e.m_lOsError, ENOSPC);
    }
}

// An output takes its mode only from a regular file, and no group gains access: where the
// output could not be given the source's group (not root), the group's bits are cleared.
TEST_F(StagedFileTest, TakesAModeOnlyFromARegularFileAndNoOtherGroupsAccess) {
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    struct Case {
        const char* name;
        mode_t sourceMode;
        gid_t sourceGroup;  // 0: a group that nobody is not in
        mode_t expected;
    };
    const Case cases[] = {{"device", S_IFCHR | 0666, 65534, 0600},
                          {"regular, own group", S_IFREG | 0664, 65534, 0664},
                          {"regular, another group", S_IFREG | 0664, 0, 0604}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Path(std::string("out-") + c.name);
        EXPECT_EQ(qvtest::AsNobody([&] {
                      struct stat source {};
                      source.st_mode = c.sourceMode;
                      source.st_gid = c.sourceGroup == 0 ? 0 : ::getegid();
                      source.st_uid = ::geteuid();
                      qv::StagedFile output;
                      if (!output.Create(out.c_str(), nullptr, false)) return false;
                      output.TakeMetadataFrom(source);
                      output.Commit();
                      return true;
                  }),
                  0);
        struct stat st;
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

}  // namespace
