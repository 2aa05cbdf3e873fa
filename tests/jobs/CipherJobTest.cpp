// SPDX-License-Identifier: MIT
// One file's job as both front ends run it: names, what an output may and may not replace, what
// it inherits, what a signal leaves behind, and that a wipe acts only on the file that was read.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <new>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/MessageBoxVoice.h"
#include "container/CoreTestHooks.h"
#include "jobs/CipherJob.h"
#include "platform/base/Interruption.h"
#include "tests/support/FileTest.h"
#include "tests/support/ThreadsAsAsked.h"

using qv::Direction;
using qv::JobOutcome;
using qvtest::Exists;
using qvtest::Listing;
using qvtest::ReadAll;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;
using Result = JobOutcome::Result;
using Wipe = JobOutcome::Wipe;

namespace {

using qv::test::kThreadsAsAsked;

const char kPassword[] = "secret-pass";
const char kOpenFailed[] = "Could not open %s for writing, moving to next file.";
const char kOpenFailedShort[] = "Could not open %s for writing";
const char kEncryptFailed[] = "Could not encrypt %s, moving to next file. Error = %s";
const char kWrongPassword[] = "Password for %s is wrong or the file may be corrucpted.";
const char kWipeFailed[] = "Could not wipe %s, moving to next file.";
const char kQuestion[] = "%s already exists, would you like to overwrite it?";

std::string Fmt(const char* format, const std::string& a, const std::string& b = "") {
    char text[4096];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

// The test's hooks run through a std::function; the core's hooks are plain pointers.
std::function<void()> g_duringRead;
std::function<void(const char*)> g_beforeWipe;
void DuringRead(unsigned) {
    if (g_duringRead) std::exchange(g_duringRead, nullptr)();  // once
}
void BeforeWipe(const char* path) {
    if (g_beforeWipe) g_beforeWipe(path);
}
// The options of every job here: the threads as asked, each read watched.
qv::JobOptions Watched() {
    qv::JobOptions options;
    options.processors = kThreadsAsAsked;
    options.observer.beforeMainRead = DuringRead;
    return options;
}

class CipherJobTest : public qvtest::FileTest {
protected:
    qv::MessageBoxVoice voice;  // as the desktop program says it

    void SetUp() override {
        FileTest::SetUp();
        qv::hooks::beforeSourceWipe = BeforeWipe;
    }
    void TearDown() override {
        qv::hooks::beforeSourceWipe = nullptr;
        g_duringRead = nullptr;
        g_beforeWipe = nullptr;
        qv::ClearPendingInterruptForTesting();
        FileTest::TearDown();
    }

    JobOutcome Run(Direction direction, const std::string& source, bool wipe = false) {
        qv::CipherJob job(direction, kPassword, sizeof kPassword - 1, wipe, 1,
                          qv::CipherBatch::DefaultThreads(kThreadsAsAsked), {}, Watched());
        job.SetVoice(voice);
        return job.Run(source);
    }
    // A container of bytes under kPassword at Path(name).
    void MakeContainer(const std::string& name, const Bytes& bytes) {
        WriteAll(Path("tmp-plain"), bytes);
        ASSERT_EQ(Run(Direction::Encrypt, Path("tmp-plain")).result, Result::Done);
        ASSERT_EQ(::rename(Path("tmp-plain.qvn").c_str(), Path(name).c_str()), 0);
        ::unlink(Path("tmp-plain").c_str());
        prompter->shown.clear();
    }
};

TEST(OutputNames, EncryptAppendsDecryptStripsExactlyDotQvn) {
    EXPECT_EQ(qv::EncryptedName("/d/a.txt"), "/d/a.txt.qvn");
    EXPECT_EQ(qv::EncryptedName("a.qvn"), "a.qvn.qvn");
    EXPECT_EQ(qv::DecryptedName("/d/report.doc.qvn"), "/d/report.doc");
    EXPECT_EQ(qv::DecryptedName("/d/REPORT.QVN"), "/d/REPORT.QVN");
    EXPECT_EQ(qv::DecryptedName("a.qvn.bak"), "a.qvn.bak");
    EXPECT_EQ(qv::DecryptedName(".qvn"), "");
    EXPECT_EQ(qv::DecryptedName("qvn"), "qvn");
}

TEST_F(CipherJobTest, RoundTripWithWipeLeavesOnlyTheOtherForm) {
    const Bytes plain = SampleBytes(70001);
    WriteAll(Path("a.txt"), plain);
    const JobOutcome encrypted = Run(Direction::Encrypt, Path("a.txt"), true);
    EXPECT_EQ(encrypted.result, Result::Done);
    EXPECT_EQ(encrypted.wipe, Wipe::Done);
    EXPECT_EQ(encrypted.output, Path("a.txt.qvn"));
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.txt.qvn"});
    const JobOutcome decrypted = Run(Direction::Decrypt, Path("a.txt.qvn"), true);
    EXPECT_EQ(decrypted.result, Result::Done);
    EXPECT_EQ(decrypted.wipe, Wipe::Done);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(ReadAll(Path("a.txt")) == plain);
    EXPECT_TRUE(prompter->shown.empty());
}

// An existing output that is not a regular file is refused after the question, and nothing is
// written anywhere: not through a link, not into a dangling link's target, not onto a device.
TEST_F(CipherJobTest, OutputThatIsNotARegularFileIsRefused) {
    struct Kind {
        const char* name;
        std::function<void(const std::string& at)> make;
    };
    const std::vector<Kind> kinds = {
        {"link to a file", [&](const std::string& at) { ASSERT_EQ(::symlink(Path("victim").c_str(), at.c_str()), 0); }},
        {"dangling link", [&](const std::string& at) { ASSERT_EQ(::symlink(Path("nowhere").c_str(), at.c_str()), 0); }},
        {"link to a device", [&](const std::string& at) { ASSERT_EQ(::symlink("/dev/null", at.c_str()), 0); }},
        {"folder", [&](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); }},
        {"fifo", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const Direction direction : {Direction::Encrypt, Direction::Decrypt}) {
        for (const Kind& kind : kinds) {
            const bool encrypt = direction == Direction::Encrypt;
            SCOPED_TRACE(std::string(encrypt ? "encrypt, " : "decrypt, ") + kind.name);
            TearDown();
            SetUp();
            prompter->shown.clear();
            WriteAll(Path("victim"), {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
            const std::string source = Path("a.txt.qvn");
            const std::string output = encrypt ? Path("a.txt.qvn.qvn") : Path("a.txt");
            if (encrypt) {
                WriteAll(source, SampleBytes(100));
            } else {
                MakeContainer("a.txt.qvn", SampleBytes(100));
            }
            const Bytes sourceBytes = ReadAll(source);
            kind.make(output);
            const std::vector<std::string> before = Listing(dir);
            prompter->Answer(IDYES);

            const JobOutcome outcome = Run(direction, source, true);
            EXPECT_EQ(outcome.result, Result::Failed);
            EXPECT_EQ(outcome.wipe, Wipe::NotAsked);
            EXPECT_EQ(Texts(), (std::vector<std::string>{
                                   Fmt(kQuestion, output),
                                   Fmt(encrypt ? kOpenFailed : kOpenFailedShort, output)}));
            EXPECT_EQ(Listing(dir), before);  // no new file, no target created
            EXPECT_TRUE(ReadAll(Path("victim")) == Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
            EXPECT_TRUE(ReadAll(source) == sourceBytes);
        }
    }
}

// A signal during the main phase: the new file is removed, an output that was to be replaced
// stays as it was, the source is untouched and not wiped.
TEST_F(CipherJobTest, SignalLeavesNoOutputAndTheOldOneWhole) {
    qv::InstallInterruptHandlers();
    for (const Direction direction : {Direction::Encrypt, Direction::Decrypt}) {
        for (const bool replacing : {false, true}) {
            const bool encrypt = direction == Direction::Encrypt;
            SCOPED_TRACE(std::string(encrypt ? "encrypt" : "decrypt") + (replacing ? ", replacing" : ""));
            TearDown();
            SetUp();
            prompter->shown.clear();
            const std::string source = encrypt ? Path("big") : Path("big.qvn");
            const std::string output = encrypt ? Path("big.qvn") : Path("big");
            if (encrypt) {
                WriteAll(source, SampleBytes(1 << 20));
            } else {
                MakeContainer("big.qvn", SampleBytes(1 << 20));
            }
            const Bytes sourceBytes = ReadAll(source);
            if (replacing) WriteAll(output, {'o', 'l', 'd'});
            prompter->Answer(IDYES);
            g_duringRead = [] { std::raise(SIGINT); };

            const JobOutcome outcome = Run(direction, source, true);
            EXPECT_EQ(outcome.result, Result::Interrupted);
            EXPECT_EQ(outcome.wipe, Wipe::NotAsked);
            EXPECT_EQ(qv::PendingInterrupt(), SIGINT);
            EXPECT_EQ(Listing(dir).size(), replacing ? 2u : 1u);  // the source (and the old output)
            if (replacing) {
                EXPECT_TRUE(ReadAll(output) == Bytes({'o', 'l', 'd'}));
            }
            EXPECT_TRUE(ReadAll(source) == sourceBytes);
            EXPECT_EQ(Texts().size(), replacing ? 1u : 0u);  // the question only
            qv::ClearPendingInterruptForTesting();
        }
    }
}

// Outputs take the source's permission bits and modification time, whatever the umask.
TEST_F(CipherJobTest, OutputsTakeTheSourcesModeAndTime) {
    const mode_t savedMask = ::umask(022);
    for (const mode_t mode : {0600u, 0640u, 0444u}) {
        SCOPED_TRACE(mode);
        WriteAll(Path("a.txt"), SampleBytes(100));
        ASSERT_EQ(::chmod(Path("a.txt").c_str(), mode), 0);
        const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path("a.txt").c_str(), times, 0), 0);
        ASSERT_EQ(Run(Direction::Encrypt, Path("a.txt")).result, Result::Done);
        ::unlink(Path("a.txt").c_str());
        ASSERT_EQ(Run(Direction::Decrypt, Path("a.txt.qvn")).result, Result::Done);
        for (const std::string& path : {Path("a.txt.qvn"), Path("a.txt")}) {
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, mode) << path;
            EXPECT_EQ(st.st_mtim.tv_sec, 1234567890) << path;
            EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << path;
        }
        ::unlink(Path("a.txt").c_str());
        ::unlink(Path("a.txt.qvn").c_str());
    }
    ::umask(savedMask);
    EXPECT_TRUE(prompter->shown.empty());
}

// A batch with -w tells what became of each file in the list's order, whether its wipe runs in
// its turn (one thread; the desktop program, which takes no outcome late) or behind while the
// next files are done: a refused wipe (a hard-linked source), a failing file and an overwrite
// question in the middle come where their files are, and every message is shown on the
// calling thread.
TEST_F(CipherJobTest, WipeBatchTellsEverythingInTheListsOrder) {
    const struct {
        const char* name;
        unsigned threads;
        bool behind;  // the front end takes outcomes late
    } runs[] = {{"one thread", 1, true}, {"desktop", 4, false}, {"behind", 4, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        TearDown();
        SetUp();
        const std::vector<std::string> names{"a", "b", "missing", "c", "d", "e"};
        for (const std::string& name : names)
            if (name != "missing") WriteAll(Path(name), SampleBytes(3000 + name[0]));
        ASSERT_EQ(::link(Path("b").c_str(), Path("b.link").c_str()), 0);
        WriteAll(Path("d.qvn"), {'o', 'l', 'd'});
        for (const int answer : {IDOK, IDOK, IDYES}) prompter->Answer(answer);  // the 3rd: d.qvn

        std::vector<std::string> told;
        const std::thread::id caller = std::this_thread::get_id();
        prompter->OnShow([&](const qvtest::Shown& shown) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            told.push_back("shown " + shown.text);
        });
        const auto tell = [&](const std::string& source, const JobOutcome& outcome) {
            told.push_back(source.substr(dir.size() + 1) + " " + std::to_string(static_cast<int>(outcome.result)) +
                           " " + std::to_string(static_cast<int>(outcome.wipe)));
        };
        qv::CipherJob job(Direction::Encrypt, kPassword, sizeof kPassword - 1, true, 1, run.threads, {}, Watched());
        job.SetVoice(voice);
        if (run.behind) job.SetWipeBehind(tell);
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(Path(name));
        job.Plan(paths);
        for (const std::string& path : paths) {
            const JobOutcome outcome = job.Run(path);
            if (outcome.wipe != Wipe::Behind) tell(path, outcome);
        }
        job.SettleWipes();

        const auto line = [](const char* name, Result result, Wipe wipe) {
            return std::string(name) + " " + std::to_string(static_cast<int>(result)) + " " +
                   std::to_string(static_cast<int>(wipe));
        };
        const std::vector<std::string> expected{
            line("a", Result::Done, Wipe::Done),
            "shown " + Fmt(kWipeFailed, Path("b")),
            line("b", Result::Done, Wipe::OtherNames),
            "shown " + Fmt(kOpenFailed, Path("missing")),
            line("missing", Result::Failed, Wipe::NotAsked),
            line("c", Result::Done, Wipe::Done),
            "shown " + Fmt(kQuestion, Path("d.qvn")),
            line("d", Result::Done, Wipe::Done),
            line("e", Result::Done, Wipe::Done),
        };
        EXPECT_EQ(told, expected);
        EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a.qvn", "b", "b.link", "b.qvn", "c.qvn", "d.qvn",
                                                          "e.qvn"}));
    }
}

// The wipe after success destroys only the file that was read: a file changed or replaced in
// between is kept, with one message.
TEST_F(CipherJobTest, WipeSparesASourceChangedAfterItWasRead) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
        {"line appended", [](const std::string& path) {
             std::ofstream(path, std::ios::app) << "one more line\n";
         }},
        {"same size rewritten", [](const std::string& path) {
             const Bytes now = SampleBytes(5000, 9);
             WriteAll(path, now);
         }},
        {"replaced by rename", [&](const std::string& path) {
             WriteAll(Path("saved"), SampleBytes(5000, 7));
             ::rename(Path("saved").c_str(), path.c_str());
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        prompter->shown.clear();
        WriteAll(Path("a.txt"), SampleBytes(5000));
        g_beforeWipe = [&](const char* path) { change.second(path); };
        Bytes afterChange;
        const JobOutcome outcome = Run(Direction::Encrypt, Path("a.txt"), true);
        EXPECT_EQ(outcome.result, Result::Done);
        EXPECT_EQ(outcome.wipe, Wipe::Failed);
        EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kWipeFailed, Path("a.txt"))});
        ASSERT_TRUE(Exists(Path("a.txt")));
        EXPECT_FALSE(ReadAll(Path("a.txt")) == SampleBytes(5000));  // the changed file, unwiped
        EXPECT_FALSE(ReadAll(Path("a.txt")) == Bytes(ReadAll(Path("a.txt")).size(), 0));
        ::unlink(Path("a.txt.qvn").c_str());
    }
}

// A read-only source that another open holds locked when its wipe comes is kept as it was,
// its mode and change time too, by the wipe in its turn and by the wipe behind; not locked, it
// is wiped.
TEST_F(CipherJobTest, ARefusedWipeLeavesAReadOnlySourceAsItWas) {
    for (const unsigned threads : {1u, 4u}) {
        for (const bool locked : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + (locked ? " threads, locked" : " threads"));
            prompter->shown.clear();
            ::unlink(Path("a.txt.qvn").c_str());
            WriteAll(Path("a.txt"), SampleBytes(5000));
            ASSERT_EQ(::chmod(Path("a.txt").c_str(), 0444), 0);
            int other = -1;
            struct stat before {};
            g_beforeWipe = [&](const char* path) {
                other = ::open(path, O_RDONLY);
                if (locked) {
                    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
                }
                ASSERT_EQ(::stat(path, &before), 0);
            };
            JobOutcome settled;
            qv::CipherJob job(Direction::Encrypt, kPassword, sizeof kPassword - 1, true, 1, threads, {},
                              Watched());
            job.SetVoice(voice);
            job.SetWipeBehind([&](const std::string&, const JobOutcome& outcome) { settled = outcome; });
            job.Plan({Path("a.txt")});
            const JobOutcome outcome = job.Run(Path("a.txt"));
            job.SettleWipes();
            EXPECT_EQ(outcome.wipe == Wipe::Behind, threads > 1);
            if (outcome.wipe != Wipe::Behind) settled = outcome;
            struct stat after {};
            const bool kept = ::stat(Path("a.txt").c_str(), &after) == 0;
            ::close(other);
            EXPECT_EQ(settled.result, Result::Done);
            EXPECT_TRUE(Exists(Path("a.txt.qvn")));
            if (!locked) {
                EXPECT_EQ(settled.wipe, Wipe::Done);
                EXPECT_FALSE(kept);
                EXPECT_TRUE(prompter->shown.empty());
                continue;
            }
            EXPECT_EQ(settled.wipe, Wipe::Failed);
            EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kWipeFailed, Path("a.txt"))});
            ASSERT_TRUE(kept);
            EXPECT_EQ(after.st_mode & 07777, 0444u);
            EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
            EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
            EXPECT_TRUE(ReadAll(Path("a.txt")) == SampleBytes(5000));
            ::unlink(Path("a.txt").c_str());
        }
    }
}

// A named file's folder is found once, in its turn: moved, and a link to another folder put in
// its place before the wipe, the wipe still acts on the file that was read, where it was read.
TEST_F(CipherJobTest, AFolderSwappedForALinkBeforeTheWipeIsNotFollowed) {
    ASSERT_EQ(::mkdir(Path("sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(Path("victim").c_str(), 0700), 0);
    WriteAll(Path("sub/a.txt"), SampleBytes(5000));
    WriteAll(Path("victim/a.txt"), SampleBytes(5000));  // the same bytes, another file
    g_beforeWipe = [&](const char*) {
        ::rename(Path("sub").c_str(), Path("sub.moved").c_str());
        ::symlink("victim", Path("sub").c_str());
    };
    const JobOutcome outcome = Run(Direction::Encrypt, Path("sub/a.txt"), true);
    EXPECT_EQ(outcome.result, Result::Done);
    EXPECT_EQ(outcome.wipe, Wipe::Done);
    EXPECT_TRUE(prompter->shown.empty());
    EXPECT_TRUE(ReadAll(Path("victim/a.txt")) == SampleBytes(5000));
    EXPECT_EQ(Listing(Path("victim")), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Listing(Path("sub.moved")), std::vector<std::string>{"a.txt.qvn"});
}

// Where nothing was there when the user was asked (always under -n), a file that appears
// before the output is put in place is never replaced.
TEST_F(CipherJobTest, OutputThatAppearsMeanwhileIsNotReplaced) {
    WriteAll(Path("a.txt"), SampleBytes(5000));
    g_duringRead = [&] { WriteAll(Path("a.txt.qvn"), {'t', 'h', 'e', 'i', 'r', 's'}); };
    const JobOutcome outcome = Run(Direction::Encrypt, Path("a.txt"), true);
    EXPECT_EQ(outcome.result, Result::Failed);
    EXPECT_EQ(outcome.wipe, Wipe::NotAsked);
    EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kEncryptFailed, Path("a.txt"), std::strerror(EEXIST))});
    EXPECT_TRUE(ReadAll(Path("a.txt.qvn")) == Bytes({'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_TRUE(ReadAll(Path("a.txt")) == SampleBytes(5000));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a.txt", "a.txt.qvn"}));
}

// A damaged trailer is no success: no output, and the container is not wiped.
TEST_F(CipherJobTest, DamagedContainerIsNeitherDecryptedNorWiped) {
    MakeContainer("p.qvn", SampleBytes(100));
    Bytes damaged = ReadAll(Path("p.qvn"));
    damaged.back() = 0x68;
    WriteAll(Path("p.qvn"), damaged);
    const JobOutcome outcome = Run(Direction::Decrypt, Path("p.qvn"), true);
    EXPECT_EQ(outcome.result, Result::Failed);
    EXPECT_EQ(outcome.wipe, Wipe::NotAsked);
    EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kWrongPassword, Path("p.qvn"))});
    EXPECT_TRUE(ReadAll(Path("p.qvn")) == damaged);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"p.qvn"});
}

// The user declining the question: nothing is done.
TEST_F(CipherJobTest, DeclinedReplaceTouchesNothing) {
    WriteAll(Path("a.txt"), SampleBytes(10));
    WriteAll(Path("a.txt.qvn"), {1, 2});
    prompter->Answer(IDNO);
    const JobOutcome outcome = Run(Direction::Encrypt, Path("a.txt"), true);
    EXPECT_EQ(outcome.result, Result::Declined);
    EXPECT_TRUE(ReadAll(Path("a.txt.qvn")) == Bytes({1, 2}));
    EXPECT_TRUE(ReadAll(Path("a.txt")) == SampleBytes(10));
}

// Whether the page holding p is locked in memory, from the kernel's own account of the mapping
// (/proc/self/smaps); false where the system does not say.
bool PageIsLocked(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("Locked:", 0) == 0) {
            return std::stol(line.substr(7)) > 0;
        }
    }
    return false;
}

// The memory locked by this process, in KiB (VmLck), or -1.
long LockedKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Locking can be checked where the limit allows it and no sanitizer makes mlock a no-op (ASan and
// TSan both do).
bool LockingObservable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    struct rlimit limit;
    return ::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != 0 && LockedKiB() >= 0;
#endif
}

// The job keeps only the key bytes the format uses, in locked memory.
TEST(KeyBuffer, KeepsOnlyTheKeyBytesLocked) {
    const qv::KeyBuffer key(kPassword, sizeof kPassword - 1);
    ASSERT_EQ(key.size(), qv::kKeyLength);
    EXPECT_EQ(std::memcmp(key.data(), kPassword, qv::kKeyLength), 0);
    if (LockingObservable()) {
        EXPECT_TRUE(PageIsLocked(key.data()));
    }

    const qv::KeyBuffer shortOne("ab", 2);  // (front ends refuse it; the rest is zeros)
    EXPECT_EQ(std::memcmp(shortOne.data(), "ab\0\0", 4), 0);
}

// Every copy of key material the job keeps (the digest, the cipher tables the job and its work
// ahead share; the key itself goes once they are made, from a KeyBuffer) is in locked pages while
// the job lives, and those pages are given back when it ends.
TEST_F(CipherJobTest, KeyMaterialIsLockedForTheJobOnly) {
    if (!LockingObservable()) GTEST_SKIP() << "locking memory cannot be observed here";
    const long before = LockedKiB();
    {
        qv::CipherJob job(Direction::Encrypt, kPassword, sizeof kPassword - 1, false, 1, 4, {}, Watched());
        job.SetVoice(voice);
        const auto& codec = static_cast<const qv::QvnCodec&>(*job.codecs().codecs.front());
        const std::vector<unsigned char> ordinary(1 << 20);
        EXPECT_FALSE(PageIsLocked(ordinary.data()));  // (the look tells one from the other)
        EXPECT_TRUE(PageIsLocked(codec.Digest()));
        EXPECT_TRUE(PageIsLocked(codec.EncryptCipher().SBoxes().Data()));
        EXPECT_TRUE(PageIsLocked(codec.EncryptCipher().PArray().Data()));
        EXPECT_TRUE(PageIsLocked(codec.DecryptCipher().SBoxes().Data()));
        EXPECT_TRUE(PageIsLocked(codec.DecryptCipher().PArray().Data()));
        std::vector<std::string> sources;
        for (int i = 0; i < 6; ++i) {
            sources.push_back(Path("k" + std::to_string(i)));
            WriteAll(sources.back(), SampleBytes(100 + i));
        }
        job.Plan(sources);
        for (const std::string& source : sources) EXPECT_EQ(job.Run(source).result, Result::Done);
        EXPECT_GE(LockedKiB(), before + 5 * 4);  // five allocations of a page at least
    }
    EXPECT_EQ(LockedKiB(), before);
}

}  // namespace
