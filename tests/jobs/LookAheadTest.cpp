// SPDX-License-Identifier: MIT
// Work ahead of its turn: the same outputs as one file at a time, nothing seen before a file's
// turn or left behind after, and a source that changed since it was read done again.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/MessageBoxVoice.h"
#include "container/QvnCodec.h"
#include "container/WorkerPool.h"
#include "jobs/CipherJob.h"
#include "jobs/FolderWalk.h"
#include "jobs/LookAhead.h"
#include "tests/support/FileTest.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/ThreadsAsAsked.h"

using qv::Direction;
using qv::JobOutcome;
using qvtest::Listing;
using qvtest::ReadAll;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;
using Result = JobOutcome::Result;

namespace {

using qv::test::kThreadsAsAsked;

const char kPassword[] = "secret-pass";

class LookAheadTest : public qvtest::FileTest {
protected:
    qv::MessageBoxVoice voice;  // as the desktop program says it

    std::unique_ptr<qv::CipherJob> Job(Direction direction, unsigned threads, bool wipe = false,
                                       const qv::Observer& observer = {}) {
        qv::JobOptions options;
        options.processors = kThreadsAsAsked;
        options.observer = observer;
        auto job = std::make_unique<qv::CipherJob>(direction, kPassword, sizeof kPassword - 1, wipe, 1, threads,
                                                   qv::FormatChoice{}, options);
        job->SetVoice(voice);
        return job;
    }
    std::vector<std::string> Names(const std::string& folder, const std::vector<std::size_t>& sizes) {
        std::vector<std::string> paths;
        for (const std::size_t size : sizes)
            paths.push_back(folder + "/f" + std::to_string(100000000 + size));
        return paths;
    }
};

// Sizes around the chunk, the pool's threshold and the largest file prepared ahead, each way,
// with the wipe: the outputs are those of one thread without a plan.
TEST_F(LookAheadTest, PlannedBatchGivesTheOutputsOfOneFileAtATime) {
    const std::vector<std::size_t> sizes = {0,     1,     7,      8,      9,      4016,  4017, 32767,
                                            36791, 65536, 200003, 262144, 262145, 300001, 5, 6};
    ::mkdir(Path("one").c_str(), 0700);
    ::mkdir(Path("ahead").c_str(), 0700);
    const std::vector<std::string> one = Names(Path("one"), sizes);
    const std::vector<std::string> ahead = Names(Path("ahead"), sizes);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        WriteAll(one[i], SampleBytes(sizes[i], static_cast<unsigned>(i)));
        WriteAll(ahead[i], SampleBytes(sizes[i], static_cast<unsigned>(i)));
    }
    {
        const auto job = Job(Direction::Encrypt, 1);
        for (const std::string& source : one) ASSERT_EQ(job->Run(source).result, Result::Done);
    }
    {
        const auto job = Job(Direction::Encrypt, 8, true);
        job->Plan(ahead);
        for (const std::string& source : ahead) ASSERT_EQ(job->Run(source).result, Result::Done);
        EXPECT_GT(job->placedAhead(), 0u);  // the work ahead was done, and used
    }
    std::vector<std::string> containers;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_TRUE(ReadAll(ahead[i] + ".qvn") == ReadAll(one[i] + ".qvn"));
        containers.push_back(ahead[i] + ".qvn");
    }
    std::vector<std::string> names;
    for (const std::string& container : containers) names.push_back(container.substr(dir.size() + 7));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Listing(Path("ahead")), names);  // the sources were wiped, and nothing else is there

    const auto job = Job(Direction::Decrypt, 8, true);
    job->Plan(containers);
    for (const std::string& container : containers) ASSERT_EQ(job->Run(container).result, Result::Done);
    EXPECT_GT(job->placedAhead(), 0u);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_TRUE(ReadAll(ahead[i]) == SampleBytes(sizes[i], static_cast<unsigned>(i))) << sizes[i];
    EXPECT_EQ(Listing(Path("ahead")).size(), sizes.size());
    EXPECT_TRUE(prompter->shown.empty());
}

// Work done ahead is not seen before its turn, and a batch that ends early leaves none of it.
TEST_F(LookAheadTest, WorkAheadIsUnseenAndLeavesNothing) {
    const std::vector<std::string> sources = {Path("a"), Path("b"), Path("c"), Path("d")};
    for (const std::string& source : sources) WriteAll(source, SampleBytes(3000));
    {
        const auto job = Job(Direction::Encrypt, 4);
        job->Plan(sources);
        ASSERT_EQ(job->Run(sources[0]).result, Result::Done);
        // (the turn of a waited for the work ahead it began: the others are prepared, unseen)
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "a.qvn", "b", "c", "d"}));
    }
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "a.qvn", "b", "c", "d"}));
}

// In its turn a prepared file is used only while its source is the file that was read, and
// only where nothing is at its output: else the question is asked and the work done again.
TEST_F(LookAheadTest, ChangedSourceOrExistingOutputIsDoneInItsTurn) {
    qv::WorkerPool pool(2);
    const qv::QvnCodec codec(reinterpret_cast<const unsigned char*>(kPassword), qv::kKeyLength);
    const qv::CodecChoice choice{{&codec}};
    qv::LookAhead ahead(qv::Direction::Encrypt, choice, pool, 4);
    WriteAll(Path("a"), SampleBytes(10));
    WriteAll(Path("b"), SampleBytes(20));
    WriteAll(Path("c"), SampleBytes(30));
    ahead.Plan({{Path("a"), Path("a.qvn")}, {Path("b"), Path("b.qvn")}, {Path("c"), Path("c.qvn")}});
    EXPECT_EQ(ahead.Take(Path("a"), Path("a.qvn")), nullptr);  // the first is done in its turn
    ahead.Wait();
    WriteAll(Path("b"), SampleBytes(21));  // changed after it was read ahead
    EXPECT_EQ(ahead.Take(Path("b"), Path("b.qvn")), nullptr);
    const auto prepared = ahead.Take(Path("c"), Path("c.qvn"));
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->read.size, 30);
    qv::FileTask task;
    const std::string source = Path("c"), output = Path("c.qvn");
    task.source = source.c_str();
    task.destination = output.c_str();
    task.mayReplace = false;
    bool placed = false;
    EXPECT_TRUE(qv::PlaceOutput(prepared->output, task, placed).done());
    EXPECT_TRUE(placed);
    EXPECT_EQ(ReadAll(Path("c.qvn")).size(), 16u + 32u + 1u);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a", "b", "c", "c.qvn"}));

    // Through the job: an output that appeared meanwhile is asked about, and kept when declined;
    // a file out of the plan's order is done as without one.
    WriteAll(Path("d"), SampleBytes(40));
    WriteAll(Path("e"), SampleBytes(50));
    const auto job = Job(Direction::Encrypt, 4);
    job->Plan({Path("d"), Path("e")});
    ASSERT_EQ(job->Run(Path("d")).result, Result::Done);
    WriteAll(Path("e.qvn"), {1, 2});
    prompter->Answer(IDNO);
    EXPECT_EQ(job->Run(Path("e")).result, Result::Declined);
    EXPECT_TRUE(ReadAll(Path("e.qvn")) == Bytes({1, 2}));
    EXPECT_EQ(job->Run(Path("a")).result, Result::Done);
    EXPECT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(Listing(dir),
              (std::vector<std::string>{"a", "a.qvn", "b", "c", "c.qvn", "d", "d.qvn", "e", "e.qvn"}));
}

// A turn handed its source where it was found (a walk's entry) uses the prepared output only while
// that entry is the file read ahead, unchanged: another file found there is done in its turn.
TEST_F(LookAheadTest, APreparedOutputIsUsedOnlyForTheFileItWasMadeOf) {
    WriteAll(Path("z"), SampleBytes(10));
    WriteAll(Path("a"), SampleBytes(3000));
    WriteAll(Path("c"), SampleBytes(3000, 5));
    ASSERT_EQ(Job(Direction::Encrypt, 1)->Run(Path("c"), Path("c.one")).result, Result::Done);
    const auto job = Job(Direction::Encrypt, 4);
    job->Plan({Path("z"), Path("a")});
    ASSERT_EQ(job->Run(Path("z")).result, Result::Done);
    const qv::FileAt found{qv::Folder::Open(dir.c_str()), "c"};
    const JobOutcome outcome = job->Run(Path("a"), Path("a.qvn"), &found);
    EXPECT_EQ(job->startedAhead(), 1u);  // a's output was made ahead
    EXPECT_EQ(outcome.result, Result::Done);
    EXPECT_FALSE(outcome.fromAhead);
    EXPECT_TRUE(ReadAll(Path("a.qvn")) == ReadAll(Path("c.one")));
}

// An output that appears after its file was prepared ahead (the turn learns it from the link
// that fails): the same question as without a plan, in the same place; declined, the file there
// is kept and the prepared one goes; accepted, it is replaced by what one thread makes.
TEST_F(LookAheadTest, AnOutputThatAppearsAfterTheWorkAheadIsAskedAbout) {
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        const std::string folder = Path(answer == IDYES ? "yes" : "no");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::vector<std::string> sources;
        for (int i = 0; i < 4; ++i) {
            sources.push_back(folder + "/f" + std::to_string(i));
            WriteAll(sources.back(), SampleBytes(300 + i, static_cast<unsigned>(i)));
        }
        WriteAll(folder + "/one", SampleBytes(302, 2));
        WriteAll(folder + "/one.qvn", {1, 2});
        prompter->Answer(IDNO);
        ASSERT_EQ(Job(Direction::Encrypt, 1)->Run(folder + "/one").result, Result::Declined);
        const std::string question = Texts().back();
        ::unlink((folder + "/one.qvn").c_str());
        ASSERT_EQ(Job(Direction::Encrypt, 1)->Run(folder + "/one").result, Result::Done);

        const auto job = Job(Direction::Encrypt, 4);
        job->Plan(sources);
        // The first file is done in its turn, which waits for the work ahead it began: f2 is
        // prepared.
        ASSERT_EQ(job->Run(sources[0]).result, Result::Done);
        EXPECT_EQ(job->Run(sources[1]).result, Result::Done);
        WriteAll(sources[2] + ".qvn", {1, 2});
        const std::size_t before = prompter->shown.size();
        prompter->Answer(answer);
        const JobOutcome asked = job->Run(sources[2]);
        EXPECT_EQ(asked.result, answer == IDYES ? Result::Done : Result::Declined);
        EXPECT_FALSE(asked.fromAhead);
        ASSERT_EQ(prompter->shown.size(), before + 1);
        std::string expected = question;
        const std::size_t at = expected.find("one.qvn");
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, 7, "f2.qvn");
        EXPECT_EQ(Texts().back(), expected);
        EXPECT_EQ(job->Run(sources[3]).result, Result::Done);
        EXPECT_EQ(prompter->shown.size(), before + 1);
        if (answer == IDYES)
            EXPECT_TRUE(ReadAll(sources[2] + ".qvn") == ReadAll(folder + "/one.qvn"));
        else
            EXPECT_TRUE(ReadAll(sources[2] + ".qvn") == Bytes({1, 2}));
        EXPECT_EQ(Listing(folder).size(), 10u);
    }
}

// A file is read ahead only where its turn works: in the folder a walk found it in (that folder
// swapped for a link to another one before the work ahead began), and for a named file in the
// folder its path led to when the work ahead began (swapped after that). Either way the file
// outside is never opened, and the tree's own file is done from the work ahead.
TEST_F(LookAheadTest, WorkAheadStaysInTheFolderFound) {
    for (const bool walked : {true, false}) {
        SCOPED_TRACE(walked ? "found by a walk" : "named");
        for (const char* name : {"sub", "sub.moved", "victim"}) std::filesystem::remove_all(Path(name));
        ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(Path("victim").c_str(), 0700), 0);
        const std::vector<std::string> sources = {Path("sub/a"), Path("sub/b")};
        for (const std::string& source : sources) WriteAll(source, SampleBytes(3000));
        WriteAll(Path("victim/b"), SampleBytes(3000));  // the same bytes, another file
        const auto swap = [&] {
            ASSERT_EQ(::rename(Path("sub").c_str(), Path("sub.moved").c_str()), 0);
            ASSERT_EQ(::symlink("victim", Path("sub").c_str()), 0);
        };
        qvtest::FolderWatch victim(Path("victim"));
        ASSERT_TRUE(victim.valid());

        std::vector<qv::FileAt> found(sources.size());
        if (walked) {
            const qv::WalkResult walk = qv::WalkFolder(Path("sub"), [](const std::string&) { return true; }, false);
            ASSERT_EQ(walk.files.size(), sources.size());
            for (std::size_t i = 0; i < sources.size(); ++i) found[i] = walk.files[i].at;
        }
        const auto job = Job(Direction::Encrypt, 4);
        std::vector<qv::PlannedFile> plan;
        for (std::size_t i = 0; i < sources.size(); ++i) plan.push_back({sources[i], sources[i] + ".qvn", found[i]});
        job->Plan(plan);
        if (walked) swap();
        // The first file is done in its turn, which waits for the work ahead it began: b is
        // prepared before the swap.
        ASSERT_EQ(job->Run(sources[0], sources[0] + ".qvn", &found[0]).result, Result::Done);
        if (!walked) swap();
        const JobOutcome outcome = job->Run(sources[1], sources[1] + ".qvn", &found[1]);
        EXPECT_EQ(outcome.result, Result::Done);
        EXPECT_TRUE(outcome.fromAhead);
        EXPECT_EQ(victim.Seen(), std::vector<std::string>{});
        EXPECT_EQ(Listing(Path("victim")), std::vector<std::string>{"b"});
        EXPECT_EQ(Listing(Path("sub.moved")), (std::vector<std::string>{"a", "a.qvn", "b", "b.qvn"}));
        EXPECT_TRUE(ReadAll(Path("sub.moved/b.qvn")) == ReadAll(Path("sub.moved/a.qvn")));
    }
}

// The work ahead holds a source's lock while it reads it: the calling thread's own opens (the
// source done in its turn, the wipe's look) wait for it rather than fail. Sixteen names of one
// file: every one is encrypted, and none is wiped, since the others still reach its data.
TEST_F(LookAheadTest, WorkAheadNeverLocksTheCallingThreadOut) {
    for (const bool wipe : {false, true}) {
        SCOPED_TRACE(wipe);
        WriteAll(Path("a"), SampleBytes(5000));
        std::vector<std::string> names;
        for (int i = 0; i < 16; ++i) {
            names.push_back(Path("h" + std::to_string(i)));
            ASSERT_EQ(::link(Path("a").c_str(), names.back().c_str()), 0);
        }
        const auto job = Job(Direction::Encrypt, 8, wipe);
        job->Plan(names);
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            const JobOutcome outcome = job->Run(name);
            EXPECT_EQ(outcome.result, Result::Done) << name;
            EXPECT_EQ(outcome.wipe, wipe ? JobOutcome::Wipe::OtherNames : JobOutcome::Wipe::NotAsked)
                << name;
            if (wipe) expected.push_back("Could not wipe " + name + ", moving to next file.");
        }
        EXPECT_EQ(prompter->Texts(), expected);
        prompter->shown.clear();
        EXPECT_TRUE(ReadAll(Path("a")) == SampleBytes(5000));
        for (const std::string& name : names) ::unlink((name + ".qvn").c_str());
        for (const std::string& name : names) ::unlink(name.c_str());
        ::unlink(Path("a").c_str());
    }
}

// Every output there (a question or -n to come): decrypting, nothing is decrypted ahead, so no
// plaintext is made that nobody asked for; encrypting, the turn's link tells that a name is
// taken, and once the first turn has found its output there the work ahead looks first: only
// the files posted before then are encrypted ahead (and thrown away).
TEST_F(LookAheadTest, NothingIsPreparedForAnOutputThatExists) {
    const std::size_t files = 24;
    std::vector<std::string> plains, containers;
    for (std::size_t i = 0; i < files; ++i) {
        const std::string plain = Path("p" + std::to_string(i));
        WriteAll(plain, SampleBytes(3000 + i));
        ASSERT_EQ(Job(Direction::Encrypt, 1)->Run(plain).result, Result::Done);
        plains.push_back(plain);
        containers.push_back(plain + ".qvn");
    }
    const struct {
        Direction direction;
        const std::vector<std::string>& sources;
        std::size_t mostAhead;  // files started ahead at most
    } cases[] = {
        {Direction::Decrypt, containers, 0},
        {Direction::Encrypt, plains, qv::LookAhead::kMostDepth},
    };
    for (const auto& c : cases) {
        const auto job = Job(c.direction, 8);
        job->Plan(c.sources);
        for (const std::string& source : c.sources) {
            prompter->Answer(IDNO);
            EXPECT_EQ(job->Run(source).result, Result::Declined);
        }
        EXPECT_LE(job->startedAhead(), c.mostAhead);
    }
    EXPECT_EQ(Listing(dir).size(), 2 * files);  // nothing made ahead is left
}

// Prepared outputs are made only while the output's folder has room for them and for the file in
// its turn; without room, every file is done in its turn as by one thread.
TEST_F(LookAheadTest, NothingIsPreparedWithoutRoom) {
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) {
        sources.push_back(Path("r" + std::to_string(i)));
        WriteAll(sources.back(), SampleBytes(2000));
    }
    qv::Observer room;
    room.aheadFreeSpace = [](int) -> std::uint64_t { return 4000; };  // room for one
    const auto job = Job(Direction::Encrypt, 8, false, room);
    job->Plan(sources);
    for (const std::string& source : sources) EXPECT_EQ(job->Run(source).result, Result::Done);
    EXPECT_EQ(job->startedAhead(), 0u);
    EXPECT_EQ(Listing(dir).size(), 12u);
}

// The free space is not looked at for every file: a room that runs out after the work ahead
// began (another program fills the device) stops the work ahead within kLookEvery files, and a
// room that falls within the margin is looked at again at once. Every file is still done.
std::uint64_t g_free = 0;
TEST_F(LookAheadTest, RoomThatRunsOutStopsTheWorkAhead) {
    const std::uint64_t most = qv::qvn::ContainerLength(qv::LookAhead::kMostBytes);
    struct Case {
        const char* name;
        std::uint64_t before;  // free space while the first file is done
        std::uint64_t after;   // from then on
        std::size_t mostMoreAhead;
    };
    const Case cases[] = {
        {"plenty, then none", 1ull << 40, 0, qv::LookAhead::kLookEvery + 8},
        {"just over the margin, then none", qv::LookAhead::kLookMargin + 12 * most, 0, 12 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Path(std::string("room") + std::to_string(&c - cases));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::vector<std::string> sources;
        for (int i = 0; i < 3 * static_cast<int>(qv::LookAhead::kLookEvery); ++i) {
            sources.push_back(folder + "/f" + std::to_string(1000 + i));
            WriteAll(sources.back(), SampleBytes(100));
        }
        g_free = c.before;
        qv::Observer room;
        room.aheadFreeSpace = [](int) { return g_free; };
        const auto job = Job(Direction::Encrypt, 8, false, room);
        job->Plan(sources);
        // (in its turn, which waits for the work ahead it began)
        ASSERT_EQ(job->Run(sources[0]).result, Result::Done);
        const std::size_t before = job->startedAhead();
        g_free = c.after;
        // (each file's turn waits for its own work ahead: after the last, none is in hand)
        for (std::size_t i = 1; i < sources.size(); ++i) EXPECT_EQ(job->Run(sources[i]).result, Result::Done);
        EXPECT_GT(before, 0u);
        EXPECT_LE(job->startedAhead(), before + c.mostMoreAhead);
        EXPECT_EQ(Listing(folder).size(), 2 * sources.size());
    }
}

// A cancel being asked about stops the work ahead and throws away what it made: the next file is
// done in its turn; after that the plan goes on.
TEST_F(LookAheadTest, ACancelThrowsAwayTheWorkAhead) {
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) {
        sources.push_back(Path("s" + std::to_string(i)));
        WriteAll(sources.back(), SampleBytes(1000 + i));
    }
    const auto job = Job(Direction::Encrypt, 8);
    job->Plan(sources);
    ASSERT_EQ(job->Run(sources[0]).result, Result::Done);  // (waits for the work ahead it began)
    job->StopAhead();
    const JobOutcome next = job->Run(sources[1]);
    EXPECT_EQ(next.result, Result::Done);
    EXPECT_FALSE(next.fromAhead);
    bool laterFromAhead = false;
    for (std::size_t i = 2; i < sources.size(); ++i) {
        const JobOutcome later = job->Run(sources[i]);
        EXPECT_EQ(later.result, Result::Done);
        laterFromAhead |= later.fromAhead;
    }
    EXPECT_TRUE(laterFromAhead);
}

// No part of the program holds a source open once it has been read: the work ahead closes each
// source it prepared (a wipe of that file in its turn must be the only holder).
TEST_F(LookAheadTest, PreparedSourcesAreNotHeldOpen) {
    std::vector<std::string> sources;
    for (int i = 0; i < 5; ++i) {
        sources.push_back(Path("o" + std::to_string(i)));
        WriteAll(sources.back(), SampleBytes(1500));
    }
    const auto job = Job(Direction::Encrypt, 8);
    job->Plan(sources);
    // The first file is done in its turn, which waits for the work ahead it began: the files
    // after it are prepared, their outputs held.
    ASSERT_EQ(job->Run(sources[0]).result, Result::Done);
    std::vector<std::string> open;
    for (const std::string& fd : Listing("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        if (n > 0) open.emplace_back(target, static_cast<std::size_t>(n));
    }
    EXPECT_GT(job->startedAhead(), 0u);
    for (const std::string& source : sources)
        EXPECT_EQ(std::count(open.begin(), open.end(), source), 0) << source;
}

// A full device: five files of 180 KiB on a 1100 KiB file system, each encrypted and wiped. One
// thread succeeds with every file; so must eight, with the work ahead looking at the free space
// (room) and, where it is told there is room, taking back what it prepared when a file in its
// turn meets "No space left on device" (retry). Run as root in a mount namespace of its own.
TEST_F(LookAheadTest, AFullDeviceFailsNoFileThatOneThreadWouldDo) {
    for (const unsigned threads : {1u, 8u}) {
        for (const bool claimRoom : {false, true}) {
            if (threads == 1 && claimRoom) continue;
            SCOPED_TRACE(std::to_string(threads) + (claimRoom ? " threads, told there is room" : " threads"));
            const std::string mount = Path("small" + std::to_string(threads) + (claimRoom ? "r" : ""));
            ASSERT_EQ(::mkdir(mount.c_str(), 0700), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount("qvtest", mount.c_str(), "tmpfs", 0, "size=1100k") != 0)
                    ::_exit(100);
                std::vector<std::string> sources;
                for (int i = 0; i < 5; ++i) {
                    sources.push_back(mount + "/f" + std::to_string(i));
                    WriteAll(sources.back(), SampleBytes(180 * 1024, static_cast<unsigned>(i)));
                }
                qv::Observer room;
                if (claimRoom) room.aheadFreeSpace = [](int) -> std::uint64_t { return 1u << 30; };
                int failed = 0;
                const auto job = Job(Direction::Encrypt, threads, true, room);
                job->Plan(sources);
                for (const std::string& source : sources) {
                    const JobOutcome outcome = job->Run(source);
                    if (outcome.result != Result::Done || outcome.wipe != JobOutcome::Wipe::Done) {
                        ++failed;
                        std::fprintf(stderr, "%s: %d %d %s\n", source.c_str(), static_cast<int>(outcome.result),
                                     static_cast<int>(outcome.wipe), prompter->Texts().empty() ? "" : prompter->Texts().back().c_str());
                    }
                }
                if (claimRoom && threads > 1 && job->startedAhead() == 0) ::_exit(101);
                ::_exit(failed);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "no mount namespace here (needs root)";
            EXPECT_EQ(WEXITSTATUS(status), 0) << "files that failed";
        }
    }
}

}  // namespace

// A batch planned as it goes, the way qvn feeds a walk: a few files at a time, each added after
// the ones planned. The work ahead goes on deep into the batch, every output is the one a plan
// of the whole batch gives, and the plan never holds more than the files fed ahead.
TEST_F(LookAheadTest, APlanExtendedAsTheBatchGoesKeepsWorkingAheadAndHoldsOnlyTheFilesFed) {
    constexpr std::size_t kFiles = 120, kFedAhead = 12;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < kFiles; ++i) {
        sources.push_back(Path("f" + std::to_string(1000 + i)));
        WriteAll(sources.back(), SampleBytes(500 + 37 * i, static_cast<unsigned>(i)));
    }
    const auto whole = Job(Direction::Encrypt, 1);
    std::vector<Bytes> expected;
    for (const std::string& source : sources) {
        ASSERT_EQ(whole->Run(source, source + ".one").result, Result::Done);
        expected.push_back(ReadAll(source + ".one"));
    }

    static std::size_t mostPlanned = 0;  // the most files the plan held at once
    qv::Observer watched;
    watched.planned = [](std::size_t files) { mostPlanned = std::max(mostPlanned, files); };
    const auto job = Job(Direction::Encrypt, 4, false, watched);
    std::size_t fed = 0, placedEarly = 0;
    for (std::size_t i = 0; i < kFiles; ++i) {
        for (; fed < kFiles && fed < i + kFedAhead; ++fed) job->Extend({sources[fed], sources[fed] + ".qvn"});
        if (i == 2 * kFedAhead) placedEarly = job->placedAhead();
        ASSERT_EQ(job->Run(sources[i], sources[i] + ".qvn").result, Result::Done) << i;
    }
    EXPECT_GT(placedEarly, 0u);
    EXPECT_GT(job->placedAhead(), placedEarly + kFiles / 2);  // files far past the first ones fed
    EXPECT_LE(mostPlanned, kFedAhead + 1);
    for (std::size_t i = 0; i < kFiles; ++i) EXPECT_TRUE(ReadAll(sources[i] + ".qvn") == expected[i]) << i;
}
