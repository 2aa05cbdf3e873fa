// SPDX-License-Identifier: MIT
// Files of either side open on the other: Debian's `age` (driven through a pseudo-terminal, as
// it reads a passphrase only from one) against the format's code, binary and armored, at sizes
// around every chunk boundary: ours made by the codec's pieces (a whole run writes the same
// bytes: AgeCodecTest), age's read by a whole run and by the pieces.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "AgeCodecDriver.h"
#include "AgeTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "container/AgeCodec.h"
#include "container/age/AgeArmor.h"
#include "container/age/AgeFormat.h"

namespace qv::age {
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
            const std::string plain = test::Plaintext(size);
            AgeSettings settings;
            settings.workFactor = 10;
            const AgeCodec codec(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(), settings);
            std::string file = test::EncryptPieces(codec, plain, size % 2 == 0);
            if (armor) {
                std::string text;
                ArmorWriter writer;
                writer.Add(reinterpret_cast<const unsigned char*>(file.data()), file.size(), text);
                writer.End(text);
                file = text;
            }
            WriteAll(folder / "f.age", file);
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
            const std::string plain = test::Plaintext(size);
            WriteAll(folder / "p", plain);
            std::remove((folder / "p.age").c_str());
            ASSERT_EQ(RunAge(std::string("-p ") + (armor ? "-a " : "") + "-o '" + folder / "p.age" +
                                 "' '" + folder / "p" + "'",
                             folder / "log"),
                      0)
                << ReadAll(folder / "log");
            test::MemorySource in(ReadAll(folder / "p.age"));
            test::MemorySink out;
            const Outcome outcome = Decrypt(reinterpret_cast<const unsigned char*>(kPass.data()),
                                            kPass.size(), in, out, Options{});
            EXPECT_EQ(outcome.error, Error::None);
            EXPECT_TRUE(out.bytes == plain);
            const AgeCodec codec(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(), {});
            std::string pieces;
            EXPECT_TRUE(test::DecryptPieces(codec, ReadAll(folder / "p.age"), 1000, pieces).done());
            EXPECT_TRUE(pieces == plain);
        }
    }
}

}  // namespace
}  // namespace qv::age
