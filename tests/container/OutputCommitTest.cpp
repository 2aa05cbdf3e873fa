// SPDX-License-Identifier: MIT
// Putting an output in place where the user was not asked to replace anything: a file that
// appears at the output's name while the output is made stays as it is, byte for byte, whether
// the output is a file without a name (linked at the end) or a hidden named one (renamed at the
// end, the way of file systems that cannot make the other, and there by each of the ways that
// file systems without a rename that refuses to replace leave), and the run fails with EEXIST,
// the message the job shows for it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/Engine.h"
#include "container/FileCipher.h"
#include "container/QvnCodec.h"
#include "tests/support/FileTest.h"

using Bytes = std::vector<unsigned char>;
using Kind = qv::Outcome::Kind;

namespace {

// What the file system is made to lack, for the named output's rename: a rename that refuses to
// replace (renameat2 with flags says EINVAL), and a hard link besides (linkat of one name to
// another says EPERM), as on some FAT and network file systems.
enum class Lacks { Nothing, NoReplaceRename, AndLinks };
Lacks g_lacks = Lacks::Nothing;
int g_refused = 0;  // how many calls were refused so (the row took the way it names)

}  // namespace

// The process's renameat2 and linkat, in front of the C library's (the program's files are
// linked statically into this test), the real calls made directly.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    if (flags != 0 && g_lacks != Lacks::Nothing) {
        ++g_refused;
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}
extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    if (flags == 0 && g_lacks == Lacks::AndLinks) {
        ++g_refused;
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

namespace {

const unsigned char kKey[] = {'s', 'e', 'c', 'r'};
const Bytes kTheirs = {'t', 'h', 'e', 'i', 'r', 's'};

// What the hook does as the source is read: the folder as it is then, and a file made at the
// output's name (once).
std::string g_dir, g_appears;
std::vector<std::string> g_seen;
void AppearsDuringRead(unsigned) {
    if (g_appears.empty()) return;
    g_seen = qvtest::Listing(g_dir);
    qvtest::WriteAll(g_appears, kTheirs);
    g_appears.clear();
}

class OutputCommitTest : public qvtest::FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        watched.observer.beforeMainRead = AppearsDuringRead;
    }
    void TearDown() override {
        g_appears.clear();
        g_lacks = Lacks::Nothing;
        ::unsetenv("QV_NAMED_OUTPUTS");
        FileTest::TearDown();
    }
    qv::QvnCodec codec{kKey, 4};
    qv::CodecChoice choice{{&codec}};
    qv::EngineOptions watched;
};

TEST_F(OutputCommitTest, AFileThatAppearsAtTheNameMeanwhileIsNeverReplaced) {
    const struct {
        const char* name;
        bool named;
        Lacks lacks;
        int refused;  // the calls it lacks that are asked for
    } table[] = {
        {"without a name", false, Lacks::Nothing, 0},
        {"named", true, Lacks::Nothing, 0},
        {"named, linked where no rename refuses to replace", true, Lacks::NoReplaceRename, 1},
        {"named, renamed after a last look where no link can be made", true, Lacks::AndLinks, 2},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.named ? ::setenv("QV_NAMED_OUTPUTS", "1", 1) : ::unsetenv("QV_NAMED_OUTPUTS"), 0);
        const Bytes plain = qvtest::SampleBytes(5000);
        const std::string source = Path("a.txt"), destination = Path("a.txt.qvn");
        qvtest::WriteAll(source, plain);
        g_dir = dir;
        g_appears = destination;
        g_seen.clear();
        g_refused = 0;

        qv::FileTask task;
        task.source = source.c_str();
        task.destination = destination.c_str();
        task.mayReplace = false;   // nothing was there when the run looked
        task.syncToDevice = true;  // as before a wipe of the source
        g_lacks = row.lacks;
        const qv::Outcome result = qv::RunFileTask(qv::Direction::Encrypt, choice, task, watched);
        g_lacks = Lacks::Nothing;

        // The row took the way it names: a hidden name of its own only when named, and the
        // calls it lacks were asked for.
        ASSERT_EQ(g_seen.size(), row.named ? 2u : 1u);
        EXPECT_EQ(g_seen.back(), "a.txt");
        if (row.named) {
            EXPECT_EQ(g_seen[0].rfind(".a.txt.qvn.incomplete-", 0), 0u) << g_seen[0];
        }
        EXPECT_EQ(g_refused, row.refused);
        EXPECT_EQ(result.kind, Kind::WriteFailed);
        EXPECT_EQ(result.osError, EEXIST);
        EXPECT_TRUE(qvtest::ReadAll(destination) == kTheirs);
        EXPECT_TRUE(qvtest::ReadAll(source) == plain);
        EXPECT_EQ(qvtest::Listing(dir), (std::vector<std::string>{"a.txt", "a.txt.qvn"}));

        char text[4096];
        std::snprintf(text, sizeof text, "Could not encrypt %s, moving to next file. Error = %s", source.c_str(),
                      std::strerror(EEXIST));
        EXPECT_EQ(FileCipher::OutcomeText(qv::Direction::Encrypt, result, source.c_str(), destination.c_str()),
                  text);
        ::unlink(destination.c_str());
    }
}

}  // namespace
