// SPDX-License-Identifier: MIT
// The job with age files: the key derived beside the calling thread while the wait hook runs
// (and while the caller waits for a file derived ahead), a signal that ends a derivation's wait at
// once, one derivation a file in a batch (the work ahead's too), batches that mix the formats, the
// wipe only of files that decrypted whole, and a refusal's reason as the front end hears it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commands/MessageBoxVoice.h"
#include "jobs/CipherJob.h"
#include "platform/base/Interruption.h"
#include "tests/support/FileTest.h"
#include "tests/support/Flag.h"
#include "tests/support/ThreadsAsAsked.h"

namespace {

using qv::test::kThreadsAsAsked;

// A job's options with the threads as asked.
qv::JobOptions AsAsked() {
    qv::JobOptions options;
    options.processors = kThreadsAsAsked;
    return options;
}

using qv::Direction;
using qv::JobOutcome;
using qvtest::Exists;
using qvtest::ReadAll;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;

const char kPassword[] = "correct horse";

qv::FormatChoice Age(int workFactor = 10) {
    qv::FormatChoice format;
    format.format = qv::Format::Age;
    format.workFactor = workFactor;
    return format;
}

class AgeJob : public qvtest::FileTest {
protected:
    qv::MessageBoxVoice voice;  // as the desktop program says it

    // Encrypts name (with bytes) as age and removes it; the container's path.
    std::string MakeAge(const std::string& name, const Bytes& bytes) {
        WriteAll(Path(name), bytes);
        qv::CipherJob job(Direction::Encrypt, kPassword, sizeof kPassword - 1, false, 1, 1, Age());
        job.SetVoice(voice);
        EXPECT_EQ(job.Run(Path(name)).result, JobOutcome::Result::Done);
        std::remove(Path(name).c_str());
        return Path(name + ".age");
    }
};

TEST_F(AgeJob, TheKeyIsDerivedBesideTheCallerWhileTheHookRuns) {
    WriteAll(Path("a"), SampleBytes(1000));
    for (const Direction direction : {Direction::Encrypt, Direction::Decrypt}) {
        qv::CipherJob job(direction, kPassword, sizeof kPassword - 1, false, 1, 2, Age(), AsAsked());
        job.SetVoice(voice);
        const std::thread::id caller = std::this_thread::get_id();
        int calls = 0, whileDeriving = 0;
        job.SetWaitHook([&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            ++calls;
            if (job.derivingKey()) ++whileDeriving;  // the derivation runs meanwhile, elsewhere
        });
        if (direction == Direction::Decrypt) std::remove(Path("a").c_str());
        EXPECT_EQ(job.Run(direction == Direction::Encrypt ? Path("a") : Path("a.age")).result,
                  JobOutcome::Result::Done);
        EXPECT_GE(calls, 1);
        EXPECT_EQ(whileDeriving, calls);
        EXPECT_FALSE(job.derivingKey());
        EXPECT_EQ(job.derivations(), 1u);
    }
    EXPECT_EQ(ReadAll(Path("a")), SampleBytes(1000));
}

// A derivation held until `go` is raised: `begun` once it began, `held` while it waits, `ended`
// once it is over.
qvtest::Flag g_go, g_begun, g_held, g_ended;
void HoldDerivation(bool before) {
    if (!before) {
        g_ended.Raise();
        return;
    }
    g_begun.Raise();
    g_held.Raise();
    g_go.Wait();
    g_held.Lower();
}

// A file ahead that takes at least LookAhead::kShortFileNs: the files ahead posted after it call
// a thread each, rather than waiting for one that is awake.
void ReadLong(unsigned) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(qv::LookAhead::kShortFileNs));
}

// The desktop program's window stays alive while its thread waits for a file derived ahead: the
// derivation ahead ends only once the hook has run during that wait.
TEST_F(AgeJob, TheHookRunsWhileTheCallerWaitsForAFileDerivedAhead) {
    const std::string age = MakeAge("b", SampleBytes(3000));
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "q" + std::to_string(i);
        WriteAll(Path(name), SampleBytes(3000, i));
        qv::CipherJob job(Direction::Encrypt, kPassword, sizeof kPassword - 1, false, 1, 1);
        job.SetVoice(voice);
        ASSERT_EQ(job.Run(Path(name)).result, JobOutcome::Result::Done);
        std::remove(Path(name).c_str());
        files.push_back(Path(name + ".qvn"));
    }
    files.push_back(age);
    g_go.Lower();
    g_begun.Lower();
    g_ended.Lower();
    // Four threads work up to three files ahead: b.age is begun on them in q3.qvn's turn, on a
    // thread called for it, and the caller waits for it in its own. (Its derivation is held: the
    // .qvn files need no key.)
    qv::JobOptions watched = AsAsked();
    watched.observer.aroundDerivation = HoldDerivation;
    watched.observer.beforeMainRead = ReadLong;
    qv::CipherJob job(Direction::Decrypt, kPassword, sizeof kPassword - 1, false, 1, 4, {}, watched);
    job.SetVoice(voice);
    const std::thread::id caller = std::this_thread::get_id();
    int whileHeld = 0;
    job.SetWaitHook([&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        if (!g_held.Raised()) return;
        ++whileHeld;
        g_go.Raise();
    });
    job.Plan(files);
    for (const std::string& file : files) {
        if (file == age) {
            EXPECT_TRUE(g_begun.Wait());  // b.age's derivation is under way, ahead
        }
        EXPECT_EQ(job.Run(file).result, JobOutcome::Result::Done);
    }
    EXPECT_GE(whileHeld, 1);
    EXPECT_TRUE(g_ended.Raised());
    EXPECT_EQ(job.derivations(), 1u);
    EXPECT_EQ(ReadAll(Path("b")), SampleBytes(3000));
}

// Ctrl-C while a key is derived ends the file at once: the job does not wait for the derivation
// (held here until the file has ended), leaves nothing behind and says interrupted; the
// derivation ends later on its own. Both ways, with one thread and with several.
TEST_F(AgeJob, ASignalDuringADerivationEndsTheFileWithoutWaitingForIt) {
    const std::string age = MakeAge("s", SampleBytes(100000));
    WriteAll(Path("p"), SampleBytes(100000));
    qv::InstallInterruptHandlers();
    qv::JobOptions watched = AsAsked();
    watched.observer.aroundDerivation = [](bool before) {
        if (before) {
            g_held.Raise();  // before the signal, which may end the file's wait at once
            kill(getpid(), SIGINT);  // (this thread takes no signal: another records it)
        }
        HoldDerivation(before);
    };
    for (const Direction direction : {Direction::Decrypt, Direction::Encrypt}) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << (direction == Direction::Decrypt ? "decrypt " : "encrypt ") << threads);
            g_go.Lower();
            g_ended.Lower();
            {
                qv::CipherJob job(direction, kPassword, sizeof kPassword - 1, false, 1, threads, Age(), watched);
                job.SetVoice(voice);
                const std::string source = direction == Direction::Decrypt ? age : Path("p");
                const JobOutcome outcome = job.Run(source);
                EXPECT_EQ(outcome.result, JobOutcome::Result::Interrupted);
                EXPECT_TRUE(g_held.Raised());  // the derivation goes on
                EXPECT_EQ(qv::PendingInterrupt(), SIGINT);
            }
            EXPECT_FALSE(Exists(Path("s")));
            EXPECT_FALSE(Exists(Path("p.age")));
            EXPECT_EQ(ReadAll(Path("p")), SampleBytes(100000));
            g_go.Raise();
            EXPECT_TRUE(g_ended.Wait());
            qv::ClearPendingInterruptForTesting();
        }
    }
}

TEST_F(AgeJob, ABatchDerivesOnceAFileAheadOrInTurnAndMixesTheFormats) {
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(MakeAge("f" + std::to_string(i), SampleBytes(100 + i, i + 1)));
    WriteAll(Path("q"), SampleBytes(77));
    {
        qv::CipherJob job(Direction::Encrypt, kPassword, sizeof kPassword - 1, false, 1, 1);
        job.SetVoice(voice);
        ASSERT_EQ(job.Run(Path("q")).result, JobOutcome::Result::Done);
        std::remove(Path("q").c_str());
    }
    sources.insert(sources.begin() + 3, Path("q.qvn"));
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        qv::CipherJob job(Direction::Decrypt, kPassword, sizeof kPassword - 1, false, 1, threads, {},
                          AsAsked());
        job.SetVoice(voice);
        job.Plan(sources);
        for (const std::string& source : sources)
            EXPECT_EQ(job.Run(source).result, JobOutcome::Result::Done) << source;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(ReadAll(Path("f" + std::to_string(i))), SampleBytes(100 + i, i + 1));
        EXPECT_EQ(ReadAll(Path("q")), SampleBytes(77));
        EXPECT_EQ(job.derivations(), 6u);
        if (threads > 1) {
            EXPECT_GT(job.placedAhead(), 0u);  // derived ahead, on the batch's threads
        }
        for (int i = 0; i < 6; ++i) std::remove(Path("f" + std::to_string(i)).c_str());
        std::remove(Path("q").c_str());
    }
}

TEST_F(AgeJob, OnlyAWholeDecryptionWipesItsSource) {
    const std::string good = MakeAge("good", SampleBytes(70000));
    const std::string bad = MakeAge("bad", SampleBytes(70000));
    Bytes damaged = ReadAll(bad);
    damaged[damaged.size() - 100] ^= 1;  // in the last chunk: the first one verifies
    WriteAll(bad, damaged);
    qv::CipherJob job(Direction::Decrypt, kPassword, sizeof kPassword - 1, true, 1, 4, {}, AsAsked());
    job.SetVoice(voice);
    job.Plan({good, bad});
    const JobOutcome first = job.Run(good), second = job.Run(bad);
    EXPECT_EQ(first.wipe, JobOutcome::Wipe::Done);
    EXPECT_FALSE(Exists(good));
    EXPECT_EQ(second.result, JobOutcome::Result::Failed);
    EXPECT_EQ(second.wipe, JobOutcome::Wipe::NotAsked);
    EXPECT_EQ(ReadAll(bad), damaged);
    EXPECT_FALSE(Exists(Path("bad")));
    EXPECT_EQ(Texts().back(), Path("bad.age") + " is damaged: a part of its contents failed its check, moving to next file.");
}

// What a front end is told: the outcome itself, with its reason and the reason's data.
class Heard final : public qv::Voice {
public:
    void Say(qv::Direction, const qv::Outcome& outcome, const char*, const char*) override { outcomes.push_back(outcome); }
    void SayWipe(const char*, const qv::WipeOutcome&, bool) override {}
    bool MayReplace(const char*) override { return false; }
    std::vector<qv::Outcome> outcomes;
};

TEST_F(AgeJob, AWorkFactorAboveTheMaximumReachesTheFrontEndWithBothFactors) {
    const std::string file = MakeAge("wf", SampleBytes(100));  // at work factor 10
    Heard heard;
    qv::CipherJob job(Direction::Decrypt, kPassword, sizeof kPassword - 1, false, 1, 1);
    job.SetVoice(heard);
    job.SetMaxWorkFactor(9);
    EXPECT_EQ(job.Run(file).result, JobOutcome::Result::Failed);
    EXPECT_EQ(job.derivations(), 0u);
    ASSERT_EQ(heard.outcomes.size(), 1u);
    const qv::Outcome& outcome = heard.outcomes[0];
    EXPECT_EQ(outcome.reason, qv::Outcome::Reason::WorkFactorTooLarge);
    EXPECT_EQ(outcome.workFactor.found, 10);
    EXPECT_EQ(outcome.workFactor.greatest, 9);
    EXPECT_TRUE(prompter->shown.empty());  // the job itself shows nothing
}

}  // namespace
