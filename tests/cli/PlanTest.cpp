// SPDX-License-Identifier: MIT
// A run is planned before it touches anything: of two containers that give the same plain file
// the second is refused, and so is a file whose output would replace another input, each with a
// message naming both; nothing of a refused file is done or wiped. Both formats, named files and
// folders walked, one thread and the work ahead, with and without the wipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Inputs.h"
#include "cli/Qvn.h"
#include "CliTestSupport.h"
#include "ScriptedTerminal.h"
#include "tests/support/ThreadsAsAsked.h"

namespace qvn {
namespace {

using qv::test::kThreadsAsAsked;

using qvtest::Captured;
using qvtest::Exists;
using qvtest::ReadFile;
using qvtest::ScratchFolder;
using qvtest::ScriptedTerminal;
using qvtest::WriteFile;

const char kPassword[] = "secret1";

// What a case leaves of a file of its folder.
enum class Left {
    Kept,     // as it was
    Done,     // processed (wiped with -w): its output is the next name of the case
    Output,   // the output of the file before it: its plain file, or a container of it
};

class PlanTest : public ::testing::Test {
protected:
    // The files a case starts with, made once: x.qvn and x.age of two plain files, x.qvn.qvn of
    // a third, and a and a.qvn, a.age (plain files, for encrypt).
    static void SetUpTestSuite() {
        s_files = new ScratchFolder("qv-plan");
        const std::string& t = s_files->path();
        const auto encrypt = [&](const std::string& name, const std::string& bytes, qv::Format format,
                                 const std::string& as) {
            WriteFile(t + "/" + name, bytes);
            Options o = Make(Command::Encrypt, {t + "/" + name});
            o.format.format = format;
            o.format.workFactor = 10;
            std::string err;
            ASSERT_EQ(RunQvn(o, err), kExitSuccess) << err;
            std::filesystem::rename(t + "/" + qv::EncryptedName(name, format), t + "/" + as);
            std::filesystem::remove(t + "/" + name);
        };
        encrypt("p1", Plain("x.qvn"), qv::Format::Qvn, "x.qvn");
        encrypt("p2", Plain("x.age"), qv::Format::Age, "x.age");
        encrypt("p3", Plain("x.qvn.qvn"), qv::Format::Qvn, "x.qvn.qvn");
        for (const char* name : {"a", "a.qvn", "a.age"}) WriteFile(t + "/" + name, Plain(name));
    }
    static void TearDownTestSuite() {
        delete s_files;
        s_files = nullptr;
    }

    // The plain bytes behind the starting file name.
    static std::string Plain(const std::string& name) { return name + ": " + qvtest::Pattern(300 + name.size()); }

    static Options Make(Command command, std::vector<std::string> files) {
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = command;
        o.files = std::move(files);
        o.overwrite = Overwrite::Force;
        o.noWarn = true;
        return o;
    }

    // Runs qvn with o, standard error kept in err.
    static int RunQvn(const Options& o, std::string& err) {
        ScriptedTerminal terminal;
        terminal.secrets = {kPassword, kPassword};
        Captured captured;
        int status = 0;
        {
            Reporter reporter(captured.file(), false);
            status = qvn::Run(o, terminal, reporter);
        }
        err = captured.text();
        return status;
    }

    static ScratchFolder* s_files;
};
ScratchFolder* PlanTest::s_files = nullptr;

struct Case {
    const char* name;
    Command command;
    qv::Format format;  // what encrypt writes
    std::vector<std::string> start;  // the files of the folder
    std::vector<std::string> args;   // "D" is the folder
    bool recursive;
    std::string refusal;  // the message, with D for the folder
    // What is left of each file, and of the output after each file done.
    std::vector<std::pair<std::string, Left>> left;
};

const Case kCases[] = {
    {"decrypt, a pair named", Command::Decrypt, qv::Format::Qvn, {"x.qvn", "x.age"}, {"D/x.qvn", "D/x.age"}, false,
     "D/x.age: gives D/x, as D/x.qvn does: not done",
     {{"x.qvn", Left::Done}, {"x", Left::Output}, {"x.age", Left::Kept}}},
    {"decrypt, the pair the other way", Command::Decrypt, qv::Format::Qvn, {"x.qvn", "x.age"}, {"D/x.age", "D/./x.qvn"},
     false, "D/./x.qvn: gives D/./x, as D/x.age does: not done",
     {{"x.age", Left::Done}, {"x", Left::Output}, {"x.qvn", Left::Kept}}},
    {"decrypt -r, a pair in the folder", Command::Decrypt, qv::Format::Qvn, {"x.qvn", "x.age"}, {"D"}, true,
     "D/x.qvn: gives D/x, as D/x.age does: not done",
     {{"x.age", Left::Done}, {"x", Left::Output}, {"x.qvn", Left::Kept}}},
    {"decrypt -r, and the file named too", Command::Decrypt, qv::Format::Qvn, {"x.qvn"}, {"D", "D/./x.qvn"}, true,
     "D/./x.qvn: the same file as D/x.qvn: not done again", {{"x.qvn", Left::Done}, {"x", Left::Output}}},
    {"decrypt -r, a container of a container", Command::Decrypt, qv::Format::Qvn, {"x.qvn", "x.qvn.qvn"}, {"D"},
     true, "D/x.qvn.qvn: gives D/x.qvn, which would replace the input D/x.qvn: not done",
     {{"x.qvn", Left::Done}, {"x", Left::Output}, {"x.qvn.qvn", Left::Kept}}},
    {"encrypt, an input replaced", Command::Encrypt, qv::Format::Qvn, {"a", "a.qvn"}, {"D/a", "D/a.qvn"}, false,
     "D/a: gives D/a.qvn, which would replace the input D/a.qvn: not done",
     {{"a", Left::Kept}, {"a.qvn", Left::Done}, {"a.qvn.qvn", Left::Output}}},
    {"encrypt age, an input replaced", Command::Encrypt, qv::Format::Age, {"a", "a.age"}, {"D/a", "D/a.age"}, false,
     "D/a: gives D/a.age, which would replace the input D/a.age: not done",
     {{"a", Left::Kept}, {"a.age", Left::Done}, {"a.age.age", Left::Output}}},
};

// Runs each case with one thread and with the work ahead, with and without the wipe, and with
// the inputs held from the first pass or gone through again: the refused file is kept as it
// was, the other done (and wiped when asked), the message names both, the exit status says a
// file failed, and nothing else is in the folder.
TEST_F(PlanTest, TheSecondOfTwoFilesThatMeetIsRefusedAndKept) {
    const std::size_t held = hooks::heldInputs;
    for (const Case& c : kCases) {
        for (const unsigned threads : {1u, 0u}) {
            for (const bool wipe : {false, true}) {
                hooks::heldInputs = wipe == (threads == 1) ? held : 1;
                SCOPED_TRACE(std::string(c.name) + (threads == 1 ? ", one thread" : ", the work ahead") +
                             (wipe ? ", -w" : "") + (hooks::heldInputs == 1 ? ", walked again" : ""));
                ScratchFolder scratch("qv-plan-run");
                const std::string d = scratch / "D";
                std::filesystem::create_directory(d);
                for (const std::string& name : c.start)
                    std::filesystem::copy_file(s_files->path() + "/" + name, d + "/" + name);
                std::vector<std::string> files;
                for (std::string arg : c.args) files.push_back(arg.replace(arg.find('D'), 1, d));
                Options o = Make(c.command, files);
                o.recursive = c.recursive;
                o.wipe = wipe;
                o.threads = threads;
                o.format.format = c.format;
                o.format.workFactor = 10;
                std::string err;
                const int status = RunQvn(o, err);
                hooks::heldInputs = held;
                EXPECT_EQ(status, kExitFailure);
                std::string refusal = c.refusal;
                for (std::size_t at = refusal.find("D/"); at != std::string::npos; at = refusal.find("D/", at + d.size()))
                    refusal.replace(at, 1, d);
                EXPECT_EQ(err, "qvn: " + refusal + "\n");

                std::vector<std::string> expected;
                for (std::size_t i = 0; i < c.left.size(); ++i) {
                    const auto& [name, what] = c.left[i];
                    const std::string path = d + "/" + name;
                    if (what == Left::Kept) {
                        EXPECT_EQ(ReadFile(path), ReadFile(s_files->path() + "/" + name)) << name;
                    } else if (what == Left::Output && c.command == Command::Decrypt) {
                        EXPECT_EQ(ReadFile(path), Plain(c.left[i - 1].first)) << name;
                    } else if (what == Left::Output) {
                        EXPECT_GT(ReadFile(path).size(), Plain(c.left[i - 1].first).size()) << name;
                    }
                    if (what != Left::Done || !wipe) expected.push_back(name);
                }
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(qvtest::Listing(d), expected);
            }
        }
    }
}

// A batch gone through again: a file that appeared after the first pass planned the run is
// refused (nothing says what its output would replace), and those the plan refused stay refused.
std::string g_appeared;
void AddAContainer(const std::string& root) {
    if (g_appeared.empty()) return;
    std::filesystem::copy_file(g_appeared, root + "/y.qvn");
    g_appeared.clear();
}

TEST_F(PlanTest, AFileThatAppearedAfterThePlanIsRefused) {
    ScratchFolder scratch("qv-plan-run");
    const std::string d = scratch / "D";
    std::filesystem::create_directory(d);
    for (const char* name : {"x.qvn", "x.age"}) std::filesystem::copy_file(s_files->path() + "/" + name, d + "/" + name);
    Options o = Make(Command::Decrypt, {d, d + "/./x.age"});
    o.recursive = true;
    const std::size_t held = hooks::heldInputs;
    hooks::heldInputs = 1;
    g_appeared = s_files->path() + "/x.qvn";
    qv::hooks::afterWalk = AddAContainer;
    std::string err;
    const int status = RunQvn(o, err);
    qv::hooks::afterWalk = nullptr;
    hooks::heldInputs = held;
    EXPECT_EQ(status, kExitFailure);
    EXPECT_EQ(err, "qvn: " + d + "/x.qvn: gives " + d + "/x, as " + d + "/x.age does: not done\n" +
                       "qvn: " + d + "/./x.age: the same file as " + d + "/x.age: not done again\n" +
                       "qvn: " + d + "/y.qvn: appeared after the run was planned: not done\n");
    EXPECT_EQ(ReadFile(d + "/x"), Plain("x.age"));
    EXPECT_EQ(qvtest::Listing(d), (std::vector<std::string>{"x", "x.age", "x.qvn", "y.qvn"}));
}

}  // namespace
}  // namespace qvn
