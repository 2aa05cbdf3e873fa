// SPDX-License-Identifier: MIT
// What a recursive wipe keeps off: the root folder, however it is spelt (a scratch folder plays
// it, named by a hook), unless --no-preserve-root is given; and a folder named by "." or "..",
// emptied but never removed. Then the real / in a chroot of a scratch folder, so that nothing
// else can be wiped even if the refusal were gone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "CliTestSupport.h"
#include "ScriptedTerminal.h"
#include "cli/Qvn.h"
#include "jobs/FolderWalk.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/ThreadsAsAsked.h"

namespace qvn {
namespace {

using qv::test::kThreadsAsAsked;

using qvtest::Captured;
using qvtest::ReadFile;
using qvtest::WriteFile;

const char kRootRefused[] =
    ": the root folder, which is dangerous to wipe recursively (use --no-preserve-root to override)\n";

// Every file below folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "";
    return files;
}

// r/a.txt, r/sub/c.txt, r/sub/b.qvn; r plays the root folder while the test runs.
class RootFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove_all(entry.path());
        std::filesystem::create_directories(r + "/sub");
        WriteFile(r + "/a.txt", "aye");
        WriteFile(r + "/sub/c.txt", "sea");
        WriteFile(r + "/sub/b.qvn", "not a container");
        WriteFile(dir / "other.txt", "other");
        std::filesystem::create_directory_symlink("r", dir / "rootlink");
        qv::hooks::rootFolder = r.c_str();
    }
    void TearDown() override { qv::hooks::rootFolder = "/"; }

    // Runs o over folders; what it said goes to said.
    int Run(Options o, Captured& said) {
        o.tuning.processors = kThreadsAsAsked;
        o.recursive = true;
        o.noWarn = true;
        terminal.secrets = {"secret1", "secret1"};
        Reporter reporter(said.file(), false);
        return qvn::Run(o, terminal, reporter);
    }

    qvtest::ScratchFolder dir;
    const std::string r = dir / "r";
    qvtest::ScriptedTerminal terminal;
};

// Refused before anything is asked (the wipe's question, the password) or read below the folder.
TEST_F(RootFolderTest, TheRootIsRefusedWhereItsFilesWouldBeWiped) {
    const std::string spellings[] = {r, r + "/", r + "//", r + "/.", r + "/sub/..", dir / "rootlink/"};
    const std::map<std::string, std::string> before = Tree(r);
    for (const Command command : {Command::Wipe, Command::Encrypt, Command::Decrypt}) {
        for (const std::string& spelling : spellings) {
            SCOPED_TRACE(spelling + (command == Command::Wipe ? " wipe" : " -w"));
            Captured said;
            qvtest::FolderWatch top(r), below(r + "/sub");
            ASSERT_TRUE(top.valid() && below.valid());
            Options o;
            o.command = command;
            o.wipe = command != Command::Wipe;
            o.files = {spelling};
            EXPECT_EQ(Run(o, said), kExitFailure);
            EXPECT_EQ(said.text(), "qvn: " + spelling + kRootRefused);
            EXPECT_TRUE(terminal.prompts.empty());
            EXPECT_EQ(below.Seen(), std::vector<std::string>{});
            for (const std::string& seen : top.Seen()) EXPECT_EQ(seen.substr(seen.size() - 2), " .") << seen;
            EXPECT_EQ(Tree(r), before);
        }
    }
}

TEST_F(RootFolderTest, OnlyTheRootIsKeptOff) {
    const struct {
        const char* name;
        Command command;
        bool wipe, noPreserveRoot;
        std::vector<std::string> files;
        std::string playsRoot;  // "": r
        int status;
        std::string said;                 // a part of what is said, "" for nothing
        std::vector<std::string> gone;    // below dir
        std::vector<std::string> kept;
    } table[] = {
        {"encrypt without -w walks it", Command::Encrypt, false, false, {r}, "", kExitSuccess, "",
         {}, {"r/a.txt", "r/a.txt.qvn", "r/sub/c.txt.qvn"}},
        {"--no-preserve-root lets the wipe in", Command::Wipe, false, true, {r}, "", kExitSuccess, "",
         {"r/a.txt", "r/sub/c.txt", "r/sub/b.qvn"}, {}},
        {"the other names are done", Command::Wipe, false, false, {dir / "other.txt", r}, "",
         kExitFailure, "qvn: " + r + kRootRefused, {"other.txt"}, {"r/a.txt", "r/sub/c.txt"}},
        {"encrypt -w does the other names", Command::Encrypt, true, false, {r, dir / "other.txt"}, "",
         kExitFailure, "qvn: " + r + kRootRefused, {"other.txt"}, {"other.txt.qvn", "r/a.txt"}},
        {"the root mounted below a folder is kept off", Command::Wipe, false, false, {r}, r + "/sub",
         kExitFailure, "qvn: " + r + "/sub" + kRootRefused, {"r/a.txt"}, {"r/sub/c.txt", "r/sub/b.qvn"}},
        {"a link to it is refused as a link", Command::Wipe, false, false, {dir / "rootlink"}, "",
         kExitFailure, "rootlink is a symbolic link to a folder, which qvn does not follow",
         {}, {"r/a.txt"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.playsRoot.empty()) qv::hooks::rootFolder = c.playsRoot.c_str();
        Options o;
        o.command = c.command;
        o.wipe = c.wipe;
        o.noPreserveRoot = c.noPreserveRoot;
        o.files = c.files;
        o.overwrite = Overwrite::Force;
        Captured said;
        EXPECT_EQ(Run(o, said), c.status) << said.text();
        if (c.said.empty()) {
            EXPECT_EQ(said.text(), "");
        } else {
            EXPECT_NE(said.text().find(c.said), std::string::npos) << said.text();
        }
        for (const std::string& name : c.gone) EXPECT_FALSE(qvtest::Exists(dir / name)) << name;
        for (const std::string& name : c.kept) EXPECT_TRUE(qvtest::Exists(dir / name)) << name;
    }
}

// Emptied, kept, and no error (rmdir refuses "."; r/sub/.. is no folder of its own to remove).
TEST_F(RootFolderTest, AFolderNamedByDotOrDotDotIsEmptiedAndKept) {
    for (const std::string spelling : {"/.", "/./", "/sub/.."}) {
        SCOPED_TRACE(spelling);
        SetUp();
        qv::hooks::rootFolder = "/";
        Options o;
        o.command = Command::Wipe;
        o.removeFolders = true;
        o.verbose = true;
        o.overwrite = Overwrite::Force;
        o.files = {r + spelling};
        Captured said;
        EXPECT_EQ(Run(o, said), kExitSuccess) << said.text();
        EXPECT_EQ(said.text().find("folder " + r + spelling), std::string::npos) << said.text();
        EXPECT_TRUE(std::filesystem::is_directory(r));
        EXPECT_TRUE(std::filesystem::is_empty(r));
    }
}

// qvn's own entry point, in a child whose root is a scratch folder (chroot: as root, else in a
// user namespace of its own; skipped when neither can be had). There the spelling is the real
// "/", and a regressed refusal could wipe nothing but the scratch folder.
TEST(RealRootFolder, WipeRecursiveForceOfRootIsRefusedAtOnce) {
    qvtest::ScratchFolder jail;
    std::filesystem::create_directories(jail / "etc");
    std::filesystem::create_directories(jail / "home/u");
    WriteFile(jail / "etc/passwd", "root:x:0:0");
    WriteFile(jail / "home/u/notes.txt", "notes");
    const std::map<std::string, std::string> before = Tree(jail.path());
    const std::string errPath = jail.path() + ".err";
    constexpr int kNoJail = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) _exit(kNoJail);
        if (::geteuid() != 0 && ::unshare(CLONE_NEWUSER) != 0) _exit(kNoJail);
        if (::chroot(jail.path().c_str()) != 0 || ::chdir("/") != 0) _exit(kNoJail);
        char* argv[] = {const_cast<char*>("qvn"), const_cast<char*>("wipe"), const_cast<char*>("-r"),
                        const_cast<char*>("-f"), const_cast<char*>("/"), nullptr};
        _exit(qvn::Main(5, argv));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string said = ReadFile(errPath);
    std::filesystem::remove(errPath);
    if (WEXITSTATUS(status) == kNoJail) GTEST_SKIP() << "no chroot to be had";
    EXPECT_EQ(WEXITSTATUS(status), kExitFailure);
    EXPECT_EQ(said, std::string("qvn: /") + kRootRefused);
    EXPECT_EQ(Tree(jail.path()), before);
}

}  // namespace
}  // namespace qvn
