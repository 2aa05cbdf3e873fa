// SPDX-License-Identifier: MIT
// The plan of a run: which files it refuses so that no output replaces a file the run made or
// another of its inputs, with files told apart by their folder and name, however spelled.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "jobs/FolderWalk.h"
#include "jobs/RunPlan.h"
#include "tests/support/FileTest.h"

namespace {

using qv::FileKey;
using qv::Refusal;
using qv::PlanEntry;
using Why = Refusal::Why;
using Seen = std::tuple<std::size_t, std::size_t, Why>;

std::vector<Seen> Refused(const std::vector<PlanEntry>& files) {
    std::vector<Seen> seen;
    for (const Refusal& r : qv::RefusalsOf(files)) seen.emplace_back(r.index, r.other, r.why);
    return seen;
}

// A file of folder 1, or of folder 2 after a slash ("2/x"); "" is not known (a stream).
FileKey Key(const std::string& spelled) {
    if (spelled.empty()) return {};
    if (spelled.rfind("2/", 0) == 0) return {7, 2, spelled.substr(2)};
    return {7, 1, spelled};
}

TEST(RunPlanTest, RefusesWhatWouldReplaceAFileOfTheRun) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // source, output
        std::vector<Seen> refused;
    } table[] = {
        {"a pair: the second", {{"x.qvn", "x"}, {"x.age", "x"}}, {{1, 0, Why::SameOutput}}},
        {"an input replaced later", {{"a", "a.qvn"}, {"a.qvn", "a.qvn.qvn"}}, {{0, 1, Why::ReplacesInput}}},
        {"an input done before", {{"a.qvn", "a.qvn.qvn"}, {"a", "a.qvn"}}, {{1, 0, Why::ReplacesInput}}},
        {"named twice", {{"a", "a.qvn"}, {"b", "b.qvn"}, {"a", "a.qvn"}}, {{2, 0, Why::Again}}},
        {"a chain and a pair",
         {{"x.qvn.qvn", "x.qvn"}, {"x.qvn", "x"}, {"x.age", "x"}},
         {{0, 1, Why::ReplacesInput}, {2, 1, Why::SameOutput}}},
        {"the nearest later input is named",
         {{"a.qvn", "a.qvn.qvn"}, {"a", "a.qvn"}, {"a.qvn", "a.qvn.qvn"}},
         {{1, 2, Why::ReplacesInput}, {2, 0, Why::Again}}},
        {"its own output: left to its turn", {{"report", "report"}, {"b", "b.qvn"}}, {}},
        {"another folder", {{"x.qvn", "x"}, {"2/x.age", "2/x"}, {"2/a", "x.qvn"}}, {{2, 0, Why::ReplacesInput}}},
        {"streams", {{"", ""}, {"", ""}, {"a", "a.qvn"}}, {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<PlanEntry> files;
        for (const auto& [source, output] : c.files) files.push_back({Key(source), Key(output)});
        EXPECT_EQ(Refused(files), c.refused);
    }
}

class RunPlanFolderTest : public qvtest::FileTest {};

// A file is its folder and name: a path through "." or "..", a link to the folder, and the
// entry a folder walk found are the same file as its plain path.
TEST_F(RunPlanFolderTest, TellsFilesByTheirFolderNotBySpelling) {
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0700), 0);
    qvtest::WriteAll(Path("d/x.qvn"), {1});
    qvtest::WriteAll(Path("d/x.age"), {2});
    ASSERT_EQ(::symlink("d", Path("link").c_str()), 0);
    const qv::WalkResult walk = qv::WalkFolder(Path("d"), [](const std::string&) { return true; }, false);
    ASSERT_EQ(walk.files.size(), 2u);  // x.age, then x.qvn
    qv::FolderFinder finder;
    const std::vector<PlanEntry> files = {
        qv::PlanEntryOf(walk.files[0].path, Path("d/x"), &walk.files[0].at, finder),
        qv::PlanEntryOf(walk.files[1].path, Path("d/x"), &walk.files[1].at, finder),
        qv::PlanEntryOf(Path("d/./x.qvn"), Path("d/./x"), nullptr, finder),
        qv::PlanEntryOf(Path("link/x.age"), Path("link/x"), nullptr, finder),
        qv::PlanEntryOf(Path("d/../d/x.age.age"), Path("d/../d/x.age"), nullptr, finder),
        qv::PlanEntryOf(Path("none/x.qvn"), Path("none/x"), nullptr, finder),  // not known
    };
    EXPECT_TRUE(files[0].source.known());
    EXPECT_FALSE(files[5].source.known());
    EXPECT_EQ(Refused(files), (std::vector<Seen>{{1, 0, Why::SameOutput},
                                                 {2, 1, Why::Again},
                                                 {3, 0, Why::Again},
                                                 {4, 0, Why::ReplacesInput}}));
}

}  // namespace
