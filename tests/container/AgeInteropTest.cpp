// SPDX-License-Identifier: MIT
// Files of either side open on the other: Debian's `age` (driven through a pseudo-terminal, as
// it reads a passphrase only from one) against the format's code, binary and armored, at sizes
// around every chunk boundary: ours made by the engine as a file (its header written last),
// age's read by the engine and by the codec's pieces alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AgeCodecDriver.h"
#include "AgeTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "container/AgeCodec.h"

namespace qv {
namespace {

// Non-ASCII and spaces: the passphrase's UTF-8 bytes go through unchanged on both sides.
const std::string kPass = "p\xc3\xa4ss phr\xc3\xa4se";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs age with the passphrase typed at its prompts; its exit status.
int RunAge(const std::string& args, const std::string& log) {
    const std::string command = std::string("python3 '") + QV_AGE_TTY + "' '" + kPass + "' age " +
                                args + " 2>'" + log + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AgeInterop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("age --version >/dev/null 2>&1"), 0)
            << "Debian's age is missing (tools/packages.txt lists it)";
    }
    qvtest::ScratchFolder folder{"qv-age"};
};

const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 131072, 4 * 65536 + 1000};

TEST_F(AgeInterop, AgeOpensOurFiles) {
    for (const std::size_t size : kSizes) {
        for (const bool armor : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << (armor ? " armored" : ""));
            const std::string plain = age::test::Plaintext(size);
            AgeSettings settings;
            settings.workFactor = 10;
            settings.armor = armor;
            const AgeCodec codec(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(), settings);
            const age::test::EngineRun run = age::test::AsFile(Direction::Encrypt, codec, plain, 2);
            ASSERT_TRUE(run.outcome.done());
            WriteAll(folder / "f.age", run.output);
            std::remove((folder / "f").c_str());
            ASSERT_EQ(RunAge("-d -o '" + folder / "f" + "' '" + folder / "f.age" + "'", folder / "log"), 0)
                << ReadAll(folder / "log");
            EXPECT_TRUE(ReadAll(folder / "f") == plain);
        }
    }
}

TEST_F(AgeInterop, WeOpenFilesOfAge) {
    for (const std::size_t size : kSizes) {
        for (const bool armor : {false, true}) {
            if (armor && size != 0 && size != 65536 && size != 4 * 65536 + 1000) continue;
            SCOPED_TRACE(testing::Message() << size << (armor ? " armored" : ""));
            const std::string plain = age::test::Plaintext(size);
            WriteAll(folder / "p", plain);
            std::remove((folder / "p.age").c_str());
            ASSERT_EQ(RunAge(std::string("-p ") + (armor ? "-a " : "") + "-o '" + folder / "p.age" +
                                 "' '" + folder / "p" + "'",
                             folder / "log"),
                      0)
                << ReadAll(folder / "log");
            const AgeCodec codec(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(), {});
            const age::test::EngineRun run = age::test::AsFile(Direction::Decrypt, codec, ReadAll(folder / "p.age"), 2);
            EXPECT_TRUE(run.outcome.done());
            EXPECT_TRUE(run.output == plain);
            std::string pieces;
            EXPECT_TRUE(age::test::DecryptPieces(codec, ReadAll(folder / "p.age"), 1000, pieces).done());
            EXPECT_TRUE(pieces == plain);
        }
    }
}

}  // namespace
}  // namespace qv
