// SPDX-License-Identifier: MIT
// Files of either side open on the other: Debian's `age` (driven through a pseudo-terminal, as
// it reads a passphrase only from one) against the format's code, binary and armored, at sizes
// around every chunk boundary: ours made by the engine as a file (its header written last),
// age's read by the engine and by the codec's pieces alone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AgeCodecDriver.h"
#include "AgeTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "container/AgeCodec.h"

namespace qv {
namespace {

// Non-ASCII and spaces: the passphrase's UTF-8 bytes go through unchanged on both sides.
const std::string kPass = "p\xc3\xa4ss phr\xc3\xa4se";

// A file that cannot be opened also gives an empty string, so the tests assert the exit status of
// age before they compare contents; at size 0 a missing output would otherwise look right.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before age is started on it.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs age with the passphrase typed at its prompts; its exit status.
int RunAge(const std::string& args, const std::string& log) {
    // The single quotes keep the passphrase, which contains a space, one shell word. Paths inside
    // args must come already quoted, and nothing quoted here may contain a single quote itself.
    const std::string command = std::string("python3 '") + QV_AGE_TTY + "' '" + kPass + "' age " +
                                args + " 2>'" + log + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit code of 1 arrives as
    // 256. A run ended by a signal becomes -1, which no caller takes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs work(i) for every i below count, a few side by side (each derivation at age's work factor,
// age's and ours, takes 256 MiB): the cases are independent.
template <typename Work>
void SideBySide(std::size_t count, Work work) {
    constexpr std::size_t kAtOnce = 5;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::min(count, kAtOnce); ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        });
    for (std::thread& thread : threads) thread.join();
}

class AgeInterop : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a missing age shows as a failed
    // test with this message.
    void SetUp() override {
        ASSERT_EQ(std::system("age --version >/dev/null 2>&1"), 0)
            << "Debian's age is missing (tools/packages.txt lists it)";
    }
    qvtest::ScratchFolder folder{"qv-age"};
};

// With chunks of 65536 bytes these give an empty payload, one byte below, at and above a full
// chunk, exactly two full chunks, and four full chunks with 1000 bytes more.
const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 131072, 4 * 65536 + 1000};

struct Case {
    std::size_t size;
    bool armor;
    std::string name;  // of its files in the folder
};

// Every size, binary and armored (armored only where keep(size)).
template <typename Keep>
std::vector<Case> Cases(Keep keep) {
    std::vector<Case> cases;
    for (const std::size_t size : kSizes)
        for (const bool armor : {false, true})
            if (!armor || keep(size)) cases.push_back({size, armor, std::to_string(size) + (armor ? "a" : "b")});
    return cases;
}

std::string Describe(const Case& c) { return std::to_string(c.size) + (c.armor ? " armored" : ""); }

TEST_F(AgeInterop, AgeOpensOurFiles) {
    const std::vector<Case> cases = Cases([](std::size_t) { return true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        AgeSettings settings;
        settings.workFactor = 10;
        settings.armor = c.armor;
        const AgeCodec codec(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(), settings);
        const age::test::EngineRun run = age::test::AsFile(Direction::Encrypt, codec, age::test::Plaintext(c.size), 2);
        ASSERT_TRUE(run.outcome.done());
        WriteAll(folder / (c.name + ".age"), run.output);
    }
    std::vector<int> statuses(cases.size());
    SideBySide(cases.size(), [&](std::size_t i) {
        const std::string& name = cases[i].name;
        statuses[i] = RunAge("-d -o '" + folder / name + "' '" + folder / (name + ".age") + "'", folder / (name + ".log"));
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Describe(cases[i]));
        ASSERT_EQ(statuses[i], 0) << ReadAll(folder / (cases[i].name + ".log"));
        EXPECT_TRUE(ReadAll(folder / cases[i].name) == age::test::Plaintext(cases[i].size));
    }
}

TEST_F(AgeInterop, WeOpenFilesOfAge) {
    const std::vector<Case> cases =
        Cases([](std::size_t size) { return size == 0 || size == 65536 || size == 4 * 65536 + 1000; });
    for (const Case& c : cases) WriteAll(folder / c.name, age::test::Plaintext(c.size));
    std::vector<int> statuses(cases.size());
    std::vector<Outcome> outcomes(cases.size()), inPieces(cases.size());
    std::vector<std::string> opened(cases.size()), openedInPieces(cases.size());
    SideBySide(cases.size(), [&](std::size_t i) {
        const std::string& name = cases[i].name;
        statuses[i] = RunAge(std::string("-p ") + (cases[i].armor ? "-a " : "") + "-o '" + folder / (name + ".age") +
                                 "' '" + folder / name + "'",
                             folder / (name + ".log"));
        if (statuses[i] != 0) return;
        const AgeCodec codec(reinterpret_cast<const unsigned char*>(kPass.data()), kPass.size(), {});
        const std::string file = ReadAll(folder / (name + ".age"));
        age::test::EngineRun run = age::test::AsFile(Direction::Decrypt, codec, file, 2);
        outcomes[i] = run.outcome;
        opened[i] = std::move(run.output);
        inPieces[i] = age::test::DecryptPieces(codec, file, 1000, openedInPieces[i]);
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Describe(cases[i]));
        ASSERT_EQ(statuses[i], 0) << ReadAll(folder / (cases[i].name + ".log"));
        EXPECT_TRUE(outcomes[i].done());
        EXPECT_TRUE(opened[i] == age::test::Plaintext(cases[i].size));
        EXPECT_TRUE(inPieces[i].done());
        EXPECT_TRUE(openedInPieces[i] == age::test::Plaintext(cases[i].size));
    }
}

}  // namespace
}  // namespace qv
