// SPDX-License-Identifier: MIT
// Putting an output in place where the user was not asked to replace anything: a file that
// appears at the output's name while the output is made stays as it is, byte for byte, whether
// the output is a file without a name (linked at the end) or a hidden named one (renamed at the
// end, the way of file systems that cannot make the other), and the run fails with EEXIST, the
// message the job shows for it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/CoreTestHooks.h"
#include "container/Engine.h"
#include "container/FileCipher.h"
#include "container/QvnCodec.h"
#include "tests/support/FileTest.h"

using Bytes = std::vector<unsigned char>;
using Kind = qv::Outcome::Kind;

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
        qv::hooks::beforeMainRead = AppearsDuringRead;
    }
    void TearDown() override {
        qv::hooks::beforeMainRead = nullptr;
        g_appears.clear();
        ::unsetenv("QV_NAMED_OUTPUTS");
        FileTest::TearDown();
    }
    qv::QvnCodec codec{kKey, 4};
    qv::CodecChoice choice{{&codec}};
};

TEST_F(OutputCommitTest, AFileThatAppearsAtTheNameMeanwhileIsNeverReplaced) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "without a name");
        if (named) {
            ASSERT_EQ(::setenv("QV_NAMED_OUTPUTS", "1", 1), 0);
        }
        const Bytes plain = qvtest::SampleBytes(5000);
        const std::string source = Path("a.txt"), destination = Path("a.txt.qvn");
        qvtest::WriteAll(source, plain);
        g_dir = dir;
        g_appears = destination;
        g_seen.clear();

        qv::FileTask task;
        task.source = source.c_str();
        task.destination = destination.c_str();
        task.mayReplace = false;   // nothing was there when the run looked
        task.syncToDevice = true;  // as before a wipe of the source
        const qv::Outcome result = qv::RunFileTask(qv::Way::Encrypt, choice, task);

        // The row ran the way it names: a hidden name of its own only when named.
        ASSERT_EQ(g_seen.size(), named ? 2u : 1u);
        EXPECT_EQ(g_seen.back(), "a.txt");
        if (named) {
            EXPECT_EQ(g_seen[0].rfind(".a.txt.qvn.incomplete-", 0), 0u) << g_seen[0];
        }
        EXPECT_EQ(result.kind, Kind::WriteFailed);
        EXPECT_EQ(result.osError, EEXIST);
        EXPECT_TRUE(qvtest::ReadAll(destination) == kTheirs);
        EXPECT_TRUE(qvtest::ReadAll(source) == plain);
        EXPECT_EQ(qvtest::Listing(dir), (std::vector<std::string>{"a.txt", "a.txt.qvn"}));

        prompter->shown.clear();
        EXPECT_EQ(FileCipher::ReportOutcome(qv::Way::Encrypt, result, source.c_str(), destination.c_str()), 0);
        char text[4096];
        std::snprintf(text, sizeof text, "Could not encrypt %s, moving to next file. Error = %s", source.c_str(),
                      std::strerror(EEXIST));
        EXPECT_EQ(Texts(), std::vector<std::string>{text});
        ::unlink(destination.c_str());
    }
}

}  // namespace
