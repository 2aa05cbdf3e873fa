// SPDX-License-Identifier: MIT
// qvn over folders (-r), the names it refuses before asking for the password, and what it says
// about the reach of a wipe on a file system given by a fake probe.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include "CliTestSupport.h"
#include "ScriptedTerminal.h"
#include "cli/Inputs.h"
#include "cli/Qvn.h"
#include "cli/WipeReach.h"
#include "jobs/FolderWalk.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/Unprivileged.h"
#include "tests/support/ThreadsAsAsked.h"

namespace qvn {
namespace {

using qv::test::kThreadsAsAsked;

std::size_t g_mostPlanned = 0;  // the most files a plan of the work ahead held at once

using qvtest::Captured;
using qvtest::Exists;
using qvtest::ReadFile;
using qvtest::ScriptedTerminal;
using qvtest::ScratchFolder;
using qvtest::WriteFile;

// d/a.txt, d/b.txt, d/old.qvn, d/link -> a.txt, d/sub/c.txt, d/sub/deeper/ (empty).
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        d = dir / "d";
        std::filesystem::create_directories(d + "/sub/deeper");
        WriteFile(d + "/b.txt", "bee");
        WriteFile(d + "/a.txt", qvtest::Pattern(3000));
        WriteFile(d + "/old.qvn", "not a container");
        WriteFile(d + "/sub/c.txt", "sea");
        std::filesystem::create_symlink("a.txt", d + "/link");
    }

    int Run(Command command, std::vector<std::string> files, bool recursive = true,
            bool progress = false) {
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = command;
        o.files = std::move(files);
        o.recursive = recursive;
        o.overwrite = Overwrite::Force;
        o.noWarn = true;
        o.removeFolders = command == Command::Wipe && recursive;
        terminal.secrets = {"secret1", "secret1"};
        Reporter reporter(err.file(), progress);
        return qvn::Run(o, terminal, reporter);
    }

    ScratchFolder dir;
    std::string d;
    ScriptedTerminal terminal;
    Captured err;
};

std::vector<std::string> PathsOf(const std::vector<qv::Found>& found) {
    std::vector<std::string> paths;
    for (const qv::Found& f : found) paths.push_back(f.path);
    return paths;
}

TEST_F(FolderTest, TheWalkIsDepthFirstSortedAndFollowsNoLink) {
    const auto any = [](const std::string&) { return true; };
    const qv::WalkResult all = qv::WalkFolder(d, any, false);
    const std::vector<std::string> files = {d + "/a.txt", d + "/b.txt", d + "/old.qvn", d + "/sub/c.txt"};
    EXPECT_EQ(PathsOf(all.files), files);
    EXPECT_EQ(PathsOf(all.folders), (std::vector<std::string>{d + "/sub/deeper", d + "/sub", d}));
    EXPECT_EQ(all.notes,
              std::vector<std::string>{"passed over " + d + "/link: a symbolic link (never followed)"});
    EXPECT_TRUE(all.errors.empty());
    // Each file is found as (its folder, its name); the root's own entry is not the walk's.
    for (const qv::Found& f : all.files) EXPECT_EQ(f.at.name, qv::LastNameOf(f.path));
    EXPECT_FALSE(all.folders.back().at.valid());

    // The list for the desktop program: the same files, as paths, with the same notes.
    const qv::FolderListing listing = qv::ListFolder(d, any, false);
    EXPECT_EQ(listing.files, files);
    EXPECT_EQ(listing.notes, all.notes);

    // A trailing slash gives no doubled one; the name decides what is taken.
    const qv::WalkResult texts =
        qv::WalkFolder(d + "/", [](const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0; }, true);
    EXPECT_EQ(PathsOf(texts.files), (std::vector<std::string>{d + "/a.txt", d + "/b.txt", d + "/sub/c.txt"}));

    const qv::WalkResult missing = qv::WalkFolder(dir / "none", any, false);
    EXPECT_EQ(missing.errors, std::vector<std::string>{dir / "none" + ": No such file or directory"});
}

// Step by step: every file, note and folder in the order of the whole walk, each folder read only
// when the walk reaches it (a file put in d/sub after the first step is found).
TEST_F(FolderTest, TheWalkerGoesStepByStep) {
    using Kind = qv::FolderWalker::Kind;
    qv::FolderWalker walker(d, [](const std::string&) { return true; }, false);
    std::vector<std::pair<Kind, std::string>> steps;
    qv::FolderWalker::Step step;
    while (walker.Next(step)) {
        steps.emplace_back(step.kind, step.kind == Kind::Note ? step.text : step.found.path);
        if (steps.size() == 1) WriteFile(d + "/sub/b.txt", "late");
    }
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::File, d + "/a.txt"},
        {Kind::File, d + "/b.txt"},
        {Kind::Note, "passed over " + d + "/link: a symbolic link (never followed)"},
        {Kind::File, d + "/old.qvn"},
        {Kind::File, d + "/sub/b.txt"},
        {Kind::File, d + "/sub/c.txt"},
        {Kind::Folder, d + "/sub/deeper"},
        {Kind::Folder, d + "/sub"},
        {Kind::Folder, d},
    };
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(walker.Next(step));
}

// A folder that can be read but not searched: its listing names regular files, yet none can be
// looked at, and each is an error of the walk rather than a file found.
TEST_F(FolderTest, AFolderThatCannotBeSearchedGivesAnErrorForEachEntry) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(d, std::filesystem::perms::all);
    std::filesystem::permissions(d + "/sub", std::filesystem::perms::owner_all | std::filesystem::perms::others_read);
    EXPECT_EQ(qvtest::AsNobody([&] {
                  const qv::WalkResult walk = qv::WalkFolder(d + "/sub", [](const std::string&) { return true; }, false);
                  return walk.files.empty() &&
                         walk.errors == std::vector<std::string>{d + "/sub/c.txt: Permission denied",
                                                                 d + "/sub/deeper: Permission denied"};
              }),
              0);
}

// After the walk, d/sub is moved away and a link to a folder outside the tree put in its place:
// the work goes on in the folder the walk found, and nothing outside the tree is touched, nor
// opened or read (the work ahead of a file's turn included).
std::string g_swapRoot;
void SwapSubfolderForLink(const std::string&) {
    std::filesystem::rename(g_swapRoot + "/d/sub", g_swapRoot + "/d/sub.moved");
    std::filesystem::create_directory_symlink("../victim", g_swapRoot + "/d/sub");
}

TEST_F(FolderTest, AFolderSwappedForALinkAfterTheWalkIsNotFollowed) {
    for (const Command command : {Command::Wipe, Command::Encrypt}) {
        SCOPED_TRACE(command == Command::Wipe ? "wipe" : "encrypt -w");
        std::filesystem::remove_all(d);  // a fresh tree for each command
        SetUp();
        std::filesystem::remove_all(dir / "victim");
        std::filesystem::create_directory(dir / "victim");
        WriteFile(dir / "victim/c.txt", "PRECIOUS");
        g_swapRoot = dir.path();
        qv::hooks::afterWalk = SwapSubfolderForLink;
        qvtest::FolderWatch victim(dir / "victim");
        ASSERT_TRUE(victim.valid());
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = command;
        o.threads = 4;  // c.txt is prepared ahead while a.txt is in its turn
        o.files = {d};
        o.recursive = true;
        o.wipe = command == Command::Encrypt;
        o.overwrite = Overwrite::Force;
        o.noWarn = true;
        o.removeFolders = command == Command::Wipe;
        terminal.secrets = {"secret1", "secret1"};
        Reporter reporter(err.file(), false);
        const int status = qvn::Run(o, terminal, reporter);
        qv::hooks::afterWalk = nullptr;
        EXPECT_EQ(victim.Seen(), std::vector<std::string>{});
        EXPECT_EQ(ReadFile(dir / "victim/c.txt"), "PRECIOUS");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "victim"), {}), 1);
        EXPECT_FALSE(Exists(d + "/sub.moved/c.txt")) << err.text();  // the tree's own file went
        if (command == Command::Encrypt) {
            EXPECT_EQ(status, kExitSuccess) << err.text();
            EXPECT_TRUE(Exists(d + "/sub.moved/c.txt.qvn"));
        }
    }
}

// The sizes shown (the progress line, the summary) are of the files the walk found, never of
// what a link put in a folder's place leads to.
TEST_F(FolderTest, TheSizesShownAreOfTheFilesFound) {
    for (const Command command : {Command::Wipe, Command::Encrypt}) {
        SCOPED_TRACE(command == Command::Wipe ? "wipe" : "encrypt");
        std::filesystem::remove_all(d);
        SetUp();
        std::filesystem::remove_all(dir / "victim");
        std::filesystem::create_directory(dir / "victim");
        WriteFile(dir / "victim/c.txt", std::string(3 << 20, 'v'));
        g_swapRoot = dir.path();
        qv::hooks::afterWalk = SwapSubfolderForLink;
        Captured local;
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = command;
        o.files = {d};
        o.recursive = true;
        o.overwrite = Overwrite::Force;
        o.noWarn = true;
        terminal.secrets = {"secret1", "secret1"};
        Reporter reporter(local.file(), /*showProgress=*/true);
        qvn::Run(o, terminal, reporter);
        qv::hooks::afterWalk = nullptr;
        const std::string shown = local.text();
        EXPECT_NE(shown.find(" failed, 0.0 MiB\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("3.0 MiB"), std::string::npos) << shown;
    }
}

TEST_F(FolderTest, EncryptDecryptAndWipeAFolder) {
    EXPECT_EQ(Run(Command::Encrypt, {d}, true, /*progress=*/true), kExitSuccess) << err.text();
    for (const char* made : {"/a.txt.qvn", "/b.txt.qvn", "/sub/c.txt.qvn"}) EXPECT_TRUE(Exists(d + made)) << made;
    EXPECT_FALSE(Exists(d + "/old.qvn.qvn"));  // containers are not encrypted again
    EXPECT_FALSE(Exists(d + "/link.qvn"));
    const std::string shown = err.text();
    EXPECT_NE(shown.find("[3/3] " + d + "/sub/c.txt"), std::string::npos) << shown;
    EXPECT_NE(shown.find("qvn: 3 files done, 0 skipped, 0 failed, 0.0 MiB\n"), std::string::npos);

    std::filesystem::remove(d + "/a.txt");
    std::filesystem::remove(d + "/sub/c.txt");
    EXPECT_EQ(Run(Command::Decrypt, {d}), kExitFailure);  // old.qvn is no container
    EXPECT_EQ(ReadFile(d + "/a.txt"), qvtest::Pattern(3000));
    EXPECT_EQ(ReadFile(d + "/sub/c.txt"), "sea");
    EXPECT_NE(err.text().find(d + "/old.qvn: too short to be a container"), std::string::npos);

    // Every regular file goes; the link stays, and so does the folder that holds it.
    EXPECT_EQ(Run(Command::Wipe, {d}), kExitSuccess) << err.text();
    EXPECT_FALSE(Exists(d + "/sub"));
    EXPECT_TRUE(Exists(d + "/link"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d), {}), 1);
    EXPECT_NE(err.text().find("kept the folder " + d + ": it is not empty"), std::string::npos);
}

// A batch larger than what qvn holds from its first pass is walked again as the run takes it:
// the same outputs, the same lines in the same order (the count, the notes, each file, the
// folders removed, the summary), and the plan of the work ahead holds only the files taken
// before their turn.
TEST_F(FolderTest, ABatchWalkedAgainAsItGoesGivesWhatAHeldOneGives) {
    const auto tree = [&] {
        std::filesystem::remove_all(d);
        SetUp();
        std::filesystem::create_directories(d + "/many/inner");
        for (int i = 0; i < 90; ++i)
            WriteFile(d + (i % 3 == 0 ? "/many/inner/m" : "/many/m") + std::to_string(100 + i), qvtest::Pattern(50 + i));
        std::filesystem::create_symlink("m100", d + "/many/zlink");
        WriteFile(dir / "named.txt", "named");
    };
    const std::size_t held = hooks::heldInputs;
    const struct {
        Command command;
        std::string lastOfTree;  // old.qvn is not encrypted again
    } table[] = {{Command::Encrypt, "[94/95] "}, {Command::Wipe, "[95/96] "}};
    for (const auto& c : table) {
        const Command command = c.command;
        SCOPED_TRACE(command == Command::Wipe ? "wipe" : "encrypt");
        std::vector<std::string> shown, listings;
        for (const std::size_t most : {held, std::size_t{7}}) {
            tree();
            hooks::heldInputs = most;
            g_mostPlanned = 0;
            Captured local;
            Options o;
            o.tuning.processors = kThreadsAsAsked;
            o.tuning.observer.planned = [](std::size_t files) { g_mostPlanned = std::max(g_mostPlanned, files); };
            o.command = command;
            o.threads = 4;
            o.files = {dir / "named.txt", d, dir / "none"};
            o.recursive = true;
            o.verbose = true;
            o.overwrite = Overwrite::Force;
            o.noWarn = true;
            o.removeFolders = command == Command::Wipe;
            terminal.secrets = {"secret1", "secret1"};
            int status = 0;
            {
                Reporter reporter(local.file(), /*showProgress=*/true);
                status = qvn::Run(o, terminal, reporter);
            }
            hooks::heldInputs = held;
            EXPECT_EQ(status, kExitFailure);  // dir/none
            shown.push_back(local.text());
            std::string listing;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
                listing += entry.path().string() + "\n";
            listings.push_back(listing);
            if (command == Command::Encrypt) {
                EXPECT_GT(g_mostPlanned, 0u);
                EXPECT_LE(g_mostPlanned, 40u);  // of about a hundred files
            }
        }
        EXPECT_EQ(shown[0], shown[1]);
        EXPECT_NE(shown[1].find(c.lastOfTree + d + "/sub/c.txt"), std::string::npos) << shown[1];
        EXPECT_NE(shown[1].find("passed over " + d + "/many/zlink"), std::string::npos) << shown[1];
        EXPECT_EQ(listings[0], listings[1]);
    }
}

TEST_F(FolderTest, NamesThatCannotWorkAreRefusedBeforeThePassword) {
    const struct {
        const char* name;
        Command command;
        std::vector<std::string> files;
        bool recursive;
        std::string message;
    } table[] = {
        {"folder without -r", Command::Encrypt, {d}, false, "qvn: " + d + " is a folder (use -r)\n"},
        {"wipe of a folder without -r", Command::Wipe, {d}, false, "qvn: " + d + " is a folder (use -r)\n"},
        {"decrypt of a name without .qvn", Command::Decrypt, {d + "/b.txt"}, false,
         "qvn: " + d + "/b.txt: the name does not end in .qvn or .age, so there is no name for "
         "the plain file (use -o FILE to give one)\n"},
        {"decrypt of .qvn alone", Command::Decrypt, {"/.qvn"}, false, "the name is nothing but .qvn"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        Captured local;
        terminal.prompts.clear();
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = c.command;
        o.files = c.files;
        o.recursive = c.recursive;
        o.overwrite = Overwrite::Force;
        Reporter reporter(local.file(), false);
        EXPECT_EQ(qvn::Run(o, terminal, reporter), kExitFailure);
        EXPECT_NE(local.text().find(c.message), std::string::npos) << local.text();
        EXPECT_TRUE(terminal.prompts.empty());
        EXPECT_TRUE(Exists(d + "/b.txt"));
    }
    EXPECT_EQ(SourceProblem(d + "/none", Command::Encrypt), "No such file or directory");
    EXPECT_EQ(SourceProblem(d + "/b.txt", Command::Decrypt), "");
    EXPECT_EQ(SourceProblem(d + "/link", Command::Wipe), "a symbolic link, which wipe never follows");
    EXPECT_EQ(SourceProblem("/dev/null", Command::Encrypt),
              "not a regular file (a character device): use - to read a pipe or a device");
    // Root reads everything: the look is made as nobody.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(d, std::filesystem::perms::all);
    std::filesystem::permissions(d + "/b.txt", std::filesystem::perms::none);
    EXPECT_EQ(qvtest::AsNobody([&] {
                  return SourceProblem(d + "/b.txt", Command::Encrypt) == "Permission denied";
              }),
              0);
}

// A named input that is not a regular file is refused before the password, with what it is;
// nothing is written. Standard input stays the way to read a pipe or a device.
TEST_F(FolderTest, NamedInputsMustBeRegularFiles) {
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
    const struct {
        std::string name;
        Command command;
        std::string message;
    } table[] = {
        {"/dev/zero", Command::Encrypt, "qvn: /dev/zero: not a regular file (a character device)"},
        {d + "/fifo", Command::Decrypt, "qvn: " + d + "/fifo: not a regular file (a FIFO)"},
        {d + "/fifo", Command::Wipe, "qvn: " + d + "/fifo: not a regular file (a FIFO)\n"},
        {d + "/link", Command::Encrypt, "qvn: " + d + "/link: a symbolic link, which qvn never follows"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        Captured local;
        terminal.prompts.clear();
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = c.command;
        o.files = {c.name};
        o.hasOutput = c.command != Command::Wipe;
        o.output = dir / "out";
        o.overwrite = Overwrite::Force;
        Reporter reporter(local.file(), false);
        EXPECT_EQ(qvn::Run(o, terminal, reporter), kExitFailure);
        EXPECT_NE(local.text().find(c.message), std::string::npos) << local.text();
        EXPECT_TRUE(terminal.prompts.empty());
        EXPECT_FALSE(Exists(dir / "out"));
    }
}

// Two names of one file, encrypted with -w in either order: both containers are made, and
// neither name is wiped (the other still reaches the data); the run says why and fails.
TEST_F(FolderTest, HardLinkedSourcesAreEncryptedButNotWiped) {
    const std::string a = d + "/a.txt", b = d + "/b-link";
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    for (const std::vector<std::string>& order : {std::vector<std::string>{a, b}, {b, a}}) {
        SCOPED_TRACE(order.front());
        Captured local;
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = Command::Encrypt;
        o.files = order;
        o.wipe = true;
        o.overwrite = Overwrite::Force;
        o.noWarn = true;
        terminal.secrets = {"secret1", "secret1"};
        Reporter reporter(local.file(), false);
        EXPECT_EQ(qvn::Run(o, terminal, reporter), kExitFailure);
        for (const std::string& name : order) {
            EXPECT_EQ(ReadFile(name), qvtest::Pattern(3000));
            EXPECT_TRUE(Exists(name + ".qvn"));
            EXPECT_NE(local.text().find("qvn: Could not wipe " + name + ", moving to next file.\nqvn: " +
                                        name + ": not wiped: it has other names (hard links)"),
                      std::string::npos)
                << local.text();
        }
    }
}

// The file system and device that a test says, with mountinfo and sysfs from a fixture folder.
class FakeProbe final : public FileSystemProbe {
public:
    FakeProbe(const std::string& root, unsigned long type, dev_t device)
        : FileSystemProbe(root + "/proc", root + "/sys"), m_type(type), m_device(device) {}
    bool FileSystemType(const std::string&, unsigned long& type) override {
        type = m_type;
        return true;
    }
    bool Device(const std::string&, dev_t& device) override {
        device = m_device;
        return true;
    }

private:
    unsigned long m_type;
    dev_t m_device;
};

TEST(WipeReach, SaysOncePerRunWhyAnOverwriteMayNotReachTheOldBlocks) {
    const unsigned long kBtrfs = 0x9123683E, kExt4 = 0xEF53, kTmpfs = 0x01021994;
    const struct {
        const char* name;
        unsigned long type;
        unsigned major;
        const char* superOptions;  // of the ext4 mount in mountinfo
        const char* rotational;    // of the disk under the partition 8:1; "" for none
        std::vector<std::string> said;  // parts of each message, in order
    } table[] = {
        {"btrfs", kBtrfs, 8, "rw", "1", {"f is on btrfs (copy-on-write"}},
        {"ext4 journalling data", kExt4, 8, "rw,data=journal", "1", {"f is on ext4 with data=journal"}},
        {"plain ext4", kExt4, 8, "rw,errors=remount-ro", "1", {}},
        {"ext4 on a solid-state disk", kExt4, 8, "rw", "0", {"f is on a solid-state device"}},
        {"btrfs on a solid-state disk", kBtrfs, 8, "rw", "0", {"on btrfs", "flash translation layer"}},
        {"tmpfs has no disk", kTmpfs, 0, "rw", "0", {"f is on tmpfs"}},
        {"unknown disk", kExt4, 8, "rw", "", {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ScratchFolder root;
        std::filesystem::create_directories(root / "proc/self");
        std::filesystem::create_directories(root / "sys/dev/block/8:1");
        WriteFile(root / "proc/self/mountinfo",
                  "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                  "29 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 " +
                      std::string(c.superOptions) + "\n");
        if (*c.rotational) {
            std::filesystem::create_directories(root / "sys/dev/block/queue");
            WriteFile(root / "sys/dev/block/queue/rotational", std::string(c.rotational) + "\n");
        }
        FakeProbe probe(root.path(), c.type, makedev(c.major, 1));
        Captured err;
        Reporter reporter(err.file(), false);
        WipeReachWarnings warnings(probe, reporter, true);
        warnings.Check("f");
        warnings.Check("g");  // the same reasons are not said again
        const std::string text = err.text();
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.said.size()) << text;
        std::size_t at = 0;
        for (const std::string& part : c.said) {
            at = text.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << " in " << text;
        }
        if (!c.said.empty()) {
            EXPECT_EQ(text.rfind("qvn: warning: ", 0), 0u) << text;
        }

        Captured quiet;
        Reporter silent(quiet.file(), false);
        WipeReachWarnings off(probe, silent, false);  // --no-warn
        off.Check("f");
        EXPECT_EQ(quiet.text(), "");
    }
}

}  // namespace
}  // namespace qvn
