// SPDX-License-Identifier: MIT
// One table of containers, sound and damaged, each decrypted every way the program can: as a file
// at one and at eight threads (the pieces spread even for small files), with and without a plan
// (the work ahead), and as a stream. Every way must give the same verdict and the same bytes:
// the plain file for a sound container; for a damaged one the password message and no output.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/MessageBoxVoice.h"
#include "container/Engine.h"
#include "jobs/CipherJob.h"
#include "tests/support/FileTest.h"
#include "tests/support/ThreadsAsAsked.h"

using qv::Direction;
using qvtest::Exists;
using qvtest::ReadAll;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;

namespace {

const char kPassword[] = "secret-pass";
const char kOtherPassword[] = "other-pass";
const char kWrongPassword[] = "Password for %s is wrong or the file may be corrucpted.";

struct Case {
    std::string name;
    Bytes container;
    bool sound;   // decrypts to plain
    Bytes plain;
};

struct Verdict {
    bool done = false;
    bool outputExists = false;
    Bytes output;
    std::vector<std::string> texts;  // with the folder taken out
    bool operator==(const Verdict& o) const {
        return done == o.done && outputExists == o.outputExists && output == o.output && texts == o.texts;
    }
};

class VerdictTest : public qvtest::FileTest {
protected:
    qv::MessageBoxVoice voice;  // as the desktop program says it

    Bytes Encrypt(const Bytes& plain, const char* password = kPassword) {
        WriteAll(Path("plain"), plain);
        ::unlink(Path("plain.qvn").c_str());
        qv::CipherJob job(Direction::Encrypt, password, std::strlen(password), false, 1, 1);
        job.SetVoice(voice);
        EXPECT_EQ(job.Run(Path("plain")).result, qv::JobOutcome::Result::Done);
        return ReadAll(Path("plain.qvn"));
    }

    std::vector<Case> Cases() {
        std::vector<Case> cases;
        for (const std::size_t size : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 4016u, 4017u, 4031u, 5000u, 70001u}) {
            const Bytes plain = SampleBytes(size, static_cast<unsigned>(size));
            cases.push_back({"sound " + std::to_string(size), Encrypt(plain), true, plain});
        }
        const Bytes plain = SampleBytes(17, 3);
        const Bytes good = Encrypt(plain);
        const auto changed = [&](const std::function<void(Bytes&)>& change) {
            Bytes c = good;
            change(c);
            return c;
        };
        const Bytes empty = Encrypt({});
        const Bytes large = Encrypt(SampleBytes(9000, 5));
        // Longer than a stream's first read: refused before the stream writes anything.
        const Bytes longer = Encrypt(SampleBytes(300000, 6));
        const auto damaged = [&](const std::string& name, const Bytes& c) { cases.push_back({name, c, false, {}}); };
        damaged("two bytes too many", changed([](Bytes& c) { c.push_back(2); c.push_back(2); }));
        damaged("one byte too many", changed([](Bytes& c) { c.push_back(1); }));
        damaged("seven bytes too many", changed([](Bytes& c) { c.insert(c.end(), 7, 1); }));
        damaged("one byte missing", Bytes(good.begin(), good.end() - 1));
        damaged("two bytes missing", Bytes(good.begin(), good.end() - 2));
        damaged("trailer 0", changed([](Bytes& c) { c.back() = 0; }));
        damaged("trailer 9", changed([](Bytes& c) { c.back() = 9; }));
        damaged("trailer 255", changed([](Bytes& c) { c.back() = 255; }));
        damaged("no block but a trailer of 2", [&] { Bytes c = empty; c.back() = 2; return c; }());
        damaged("no block but a trailer of 0", [&] { Bytes c = empty; c.back() = 0; return c; }());
        damaged("digest only", Bytes(good.begin(), good.begin() + 16));
        damaged("half a digest", Bytes(good.begin(), good.begin() + 9));
        damaged("nothing", {});
        damaged("a chunk and no trailer", Bytes(large.begin(), large.begin() + 16 + 4016));
        damaged("large, one byte too many", [&] { Bytes c = large; c.push_back(1); return c; }());
        damaged("large, trailer 0", [&] { Bytes c = large; c.back() = 0; return c; }());
        damaged("longer, one byte too many", [&] { Bytes c = longer; c.push_back(1); return c; }());
        damaged("longer, nine bytes missing", Bytes(longer.begin(), longer.end() - 9));
        damaged("longer, trailer 9", [&] { Bytes c = longer; c.back() = 9; return c; }());
        damaged("wrong password", Encrypt(plain, kOtherPassword));
        return cases;
    }

    // Takes the way's folder out of the texts shown since `from`.
    std::vector<std::string> TextsSince(std::size_t from, const std::string& folder) {
        std::vector<std::string> texts;
        for (std::size_t i = from; i < prompter->shown.size(); ++i) {
            std::string t = prompter->Texts()[i];
            for (std::size_t at; (at = t.find(folder + "/")) != std::string::npos;) t.erase(at, folder.size() + 1);
            texts.push_back(t);
        }
        return texts;
    }

    Verdict Look(const std::string& output, bool done, std::size_t from, const std::string& folder) {
        Verdict v;
        v.done = done;
        v.outputExists = Exists(output);
        if (v.outputExists) v.output = ReadAll(output);
        v.texts = TextsSince(from, folder);
        return v;
    }
};

TEST_F(VerdictTest, EveryWayGivesOneVerdictForEveryContainer) {
    const std::vector<Case> cases = Cases();
    struct Way {
        std::string name;
        unsigned threads;  // 0: as a stream
        bool plan;
    };
    const Way ways[] = {{"file, 1 thread", 1, false},   {"file, 1 thread, planned", 1, true},
                        {"file, 8 threads", 8, false},  {"file, 8 threads, planned", 8, true},
                        {"stream", 0, false}};
    qv::JobOptions tuning;
    tuning.processors = qv::test::kThreadsAsAsked;
    tuning.parallelFrom = 24;  // a few blocks are enough to reach the threads
    std::map<std::string, std::vector<Verdict>> verdicts;
    for (const Way& way : ways) {
        const std::string folder = Path("w" + std::to_string(&way - ways));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::vector<std::string> containers;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            containers.push_back(folder + "/c" + std::to_string(i) + ".qvn");
            WriteAll(containers.back(), cases[i].container);
        }
        qv::CipherJob job(Direction::Decrypt, kPassword, sizeof kPassword - 1, false, 1,
                          way.threads == 0 ? 1 : way.threads, {}, tuning);
        job.SetVoice(voice);
        if (way.plan) job.Plan(containers);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string output = qv::DecryptedName(containers[i]);
            const std::size_t from = prompter->shown.size();
            bool done = false;
            if (way.threads != 0) {
                done = job.Run(containers[i]).result == qv::JobOutcome::Result::Done;
            } else {
                // As qvn does for standard input into a file: the new file appears only when whole.
                const int in = ::open(containers[i].c_str(), O_RDONLY);
                const std::string part = output + ".part";
                const int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                const qv::Outcome outcome = qv::RunStream(qv::Direction::Decrypt, job.codecs(), in, out);
                ::close(in);
                ::close(out);
                done = outcome.done();
                if (!done) voice.Say(qv::Direction::Decrypt, outcome, containers[i].c_str(), output.c_str());
                // From a regular file the length is known first: damage is refused before any
                // byte is written (standard output could not take it back).
                if (!done) {
                    EXPECT_EQ(outcome.bytesWritten, 0u) << cases[i].name;
                }
                if (done) ::rename(part.c_str(), output.c_str());
                ::unlink(part.c_str());
            }
            verdicts[way.name].push_back(Look(output, done, from, folder));
        }
        if (way.plan && way.threads > 1) {
            EXPECT_GT(job.placedAhead(), 0u) << way.name;
        }
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Verdict& first = verdicts[ways[0].name][i];
        if (cases[i].sound) {
            EXPECT_TRUE(first.done);
            EXPECT_TRUE(first.output == cases[i].plain);
            EXPECT_TRUE(first.texts.empty());
        } else {
            EXPECT_FALSE(first.done);
            EXPECT_FALSE(first.outputExists);
            char text[256];
            std::snprintf(text, sizeof text, kWrongPassword, ("c" + std::to_string(i) + ".qvn").c_str());
            EXPECT_EQ(first.texts, std::vector<std::string>{text});
        }
        for (const Way& way : ways) EXPECT_TRUE(verdicts[way.name][i] == first) << way.name;
    }
}

// The file path judges a container's length and trailer before it makes any output: a damaged
// one whose output could not even be made still gets the password message.
TEST_F(VerdictTest, DamageIsFoundBeforeAnyOutputIsMade) {
    const std::vector<Case> cases = Cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].sound) continue;
        SCOPED_TRACE(cases[i].name);
        WriteAll(Path("c.qvn"), cases[i].container);
        prompter->shown.clear();
        qv::CipherJob job(Direction::Decrypt, kPassword, sizeof kPassword - 1, false, 1, 1);
        job.SetVoice(voice);
        const std::string output = Path("no/such/folder/c");
        EXPECT_EQ(job.Run(Path("c.qvn"), output).result, qv::JobOutcome::Result::Failed);
        char text[512];
        std::snprintf(text, sizeof text, kWrongPassword, Path("c.qvn").c_str());
        EXPECT_EQ(Texts(), std::vector<std::string>{text});
    }
}

}  // namespace
