// SPDX-License-Identifier: MIT
// The engine on its own: what it refuses on the source's descriptor, the staged output's way for
// file systems that cannot make a file without a name, a close that fails, and how a file uses the
// batch's threads.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "container/CipherBatch.h"
#include "container/WorkerPool.h"
#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "platform/base/StagedFile.h"
#include "tests/container/ReferenceContainer.h"
#include "tests/support/FileTest.h"
#include "tests/support/ThreadsAsAsked.h"

using qvtest::ReadAll;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Kind = qv::Outcome::Kind;

namespace {

const unsigned char kKey[] = {'s', 'e', 'c', 'r'};

class EngineTest : public qvtest::FileTest {
protected:
    qv::QvnCodec codec{kKey, 4};
    qv::CodecChoice choice{{&codec}};
};

// A character device, a FIFO: their length says nothing of what they hold. The engine refuses
// them on the descriptor's status, before it reads or writes a byte (never an empty container
// reported done).
TEST_F(EngineTest, SourceThatIsNotARegularFileIsRefusedOnItsDescriptor) {
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), Path("fifo")}) {
        SCOPED_TRACE(path);
        for (const qv::Direction way : {qv::Direction::Encrypt, qv::Direction::Decrypt}) {
            CFile source;
            source.Attach(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            ASSERT_TRUE(source.IsOpen());
            struct stat status;
            ASSERT_EQ(::fstat(source.Descriptor(), &status), 0);
            CFile output;
            output.Attach(::open(Path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            EXPECT_EQ(qv::RunFile(way, choice, source, status, output).kind, Kind::NotRegular);
            struct stat written;
            ASSERT_EQ(::fstat(output.Descriptor(), &written), 0);
            EXPECT_EQ(written.st_size, 0);
        }
    }
}

std::vector<std::string> g_seen;
std::string g_dir;

// Where no file without a name can be made (forced here with QV_NAMED_OUTPUTS), the output is
// written under a hidden name beside the final one and renamed when whole; a run that stops
// leaves nothing.
TEST_F(EngineTest, NamedStagedOutputWhereNoUnnamedFileCanBeMade) {
    ASSERT_EQ(::setenv("QV_NAMED_OUTPUTS", "1", 1), 0);
    g_dir = dir;
    g_seen.clear();
    qv::EngineOptions watched;
    watched.observer.beforeMainRead = [](unsigned) {
        for (const std::string& name : qvtest::Listing(g_dir)) g_seen.push_back(name);
    };
    const std::vector<unsigned char> plain = SampleBytes(70000);
    WriteAll(Path("p"), plain);
    const std::string source = Path("p"), whole = Path("p.qvn"), destination = Path("q.qvn");
    qv::FileTask run;
    run.source = source.c_str();
    run.destination = whole.c_str();
    const qv::Outcome done = qv::RunFileTask(qv::Direction::Encrypt, choice, run, watched);

    // A run that is cancelled after the output was made.
    std::atomic<bool> cancel{true};
    qv::FileTask task;
    task.source = source.c_str();
    task.destination = destination.c_str();
    qv::EngineOptions options = watched;
    options.cancel = &cancel;
    const qv::Outcome cancelled = qv::RunFileTask(qv::Direction::Encrypt, choice, task, options);
    ::unsetenv("QV_NAMED_OUTPUTS");

    EXPECT_EQ(done.kind, Kind::Done);
    EXPECT_TRUE(ReadAll(Path("p.qvn")) == qvtest::ReferenceContainer(plain, kKey));
    bool hidden = false;
    for (const std::string& name : g_seen) hidden |= name.rfind(".p.qvn.incomplete-", 0) == 0;
    EXPECT_TRUE(hidden) << "the output was not written under a name of its own";
    EXPECT_EQ(cancelled.kind, Kind::Cancelled);
    EXPECT_EQ(qvtest::Listing(dir), (std::vector<std::string>{"p", "p.qvn"}));
}

// The CFile close (1: the first of a run) that fails, with EIO, after closing its descriptor.
unsigned g_failClose = 0, g_closes = 0;
int FailingClose(int fd) {
    const int closed = ::close(fd);
    if (++g_closes != g_failClose) return closed;
    errno = EIO;
    return -1;
}

// A close that fails is that file's failure, named: the source's (the first close of a run), or
// the output's as it is put in place (the second), made with or without a name, new or replacing
// a file; nothing of the output is left, and a file it was to replace stays as it was.
TEST_F(EngineTest, AFailingCloseIsThatFilesFailure) {
    const struct {
        unsigned close;
        bool replace, named, prepared;
        Kind kind;
    } cases[] = {
        {1, false, false, false, Kind::ReadFailed}, {1, false, false, true, Kind::ReadFailed},
        {2, false, false, false, Kind::WriteFailed}, {2, true, false, false, Kind::WriteFailed},
        {2, false, true, false, Kind::WriteFailed},  {2, true, true, false, Kind::WriteFailed},
    };
    WriteAll(Path("p"), SampleBytes(70000));
    const std::string source = Path("p"), destination = Path("p.qvn");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.close) + (c.replace ? ", replacing" : "") + (c.named ? ", named" : "") +
                     (c.prepared ? ", ahead" : ""));
        if (c.replace) WriteAll(destination, {1, 2, 3});
        if (c.named) {
            ASSERT_EQ(::setenv("QV_NAMED_OUTPUTS", "1", 1), 0);
        }
        qv::FileTask task;
        task.source = source.c_str();
        task.destination = destination.c_str();
        task.mayReplace = c.replace;
        qv::StagedFile prepared;
        if (c.prepared) task.prepared = &prepared;
        g_failClose = c.close;
        g_closes = 0;
        qv::hooks::closeFile = FailingClose;
        const qv::Outcome outcome = qv::RunFileTask(qv::Direction::Encrypt, choice, task);
        qv::hooks::closeFile = nullptr;
        ::unsetenv("QV_NAMED_OUTPUTS");
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.osError, EIO);
        if (c.replace) {
            EXPECT_TRUE(ReadAll(destination) == (std::vector<unsigned char>{1, 2, 3}));
            ASSERT_EQ(::unlink(destination.c_str()), 0);
        }
        EXPECT_EQ(qvtest::Listing(dir), std::vector<std::string>{"p"});
    }
}

}  // namespace

namespace {

// Encrypts `bytes` through RunFile with `batch`: the container's bytes.
std::vector<unsigned char> EncryptFile(const std::string& dir, const qv::CodecChoice& choice,
                                       const std::vector<unsigned char>& bytes,
                        qv::CipherBatch* batch) {
    WriteAll(dir + "/plain", bytes);
    CFile source;
    source.Attach(::open((dir + "/plain").c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    EXPECT_EQ(::fstat(source.Descriptor(), &status), 0);
    CFile output;
    output.Attach(::open((dir + "/out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    qv::EngineOptions options;
    options.batch = batch;
    EXPECT_TRUE(qv::RunFile(qv::Direction::Encrypt, choice, source, status, output, options).done());
    return ReadAll(dir + "/out");
}

}  // namespace

// A file alone starts no thread until it is large enough for one to pay; the bytes are the same
// whether the pool took part or not.
TEST_F(EngineTest, FileAloneStartsThreadsOnlyWhenLarge) {
    struct Case {
        std::size_t bytes;
        bool threads;
    };
    for (const Case& c : {Case{256 * 1024, false}, Case{3 * 1024 * 1024 + 5, true}}) {
        SCOPED_TRACE(c.bytes);
        const std::vector<unsigned char> plain = SampleBytes(c.bytes);
        qv::CipherBatch one(1);
        const std::vector<unsigned char> alone = EncryptFile(dir, choice, plain, &one);
        qv::CipherBatch batch(4, qv::test::kThreadsAsAsked);
        EXPECT_EQ(EncryptFile(dir, choice, plain, &batch), alone);
        EXPECT_EQ(batch.Pool()->Started() > 0, c.threads);
    }
}

// A large file whose parts are written by the pool: the first failing write is the outcome, with
// its errno; a run that succeeds leaves the output's position at its end, as writes in turn do.
TEST_F(EngineTest, WritesOnThePoolReportTheirFailureAndEndAtTheEnd) {
    const std::vector<unsigned char> plain = SampleBytes(6 * 1024 * 1024 + 3);
    WriteAll(Path("plain"), plain);
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited);
        CFile source;
        source.Attach(::open(Path("plain").c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status;
        ASSERT_EQ(::fstat(source.Descriptor(), &status), 0);
        CFile output;
        output.Attach(::open(Path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        qv::CipherBatch batch(4, qv::test::kThreadsAsAsked);
        std::atomic<std::uint64_t> done{0};
        qv::EngineOptions options;
        options.batch = &batch;
        options.bytesDone = &done;
        struct rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lowered = saved;
        lowered.rlim_cur = 2 * 1024 * 1024 + 100;
        if (limited) {
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
        }
        const qv::Outcome outcome = qv::RunFile(qv::Direction::Encrypt, choice, source, status, output, options);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        if (limited) {
            EXPECT_EQ(outcome.kind, Kind::WriteFailed);
            EXPECT_EQ(outcome.osError, EFBIG);
            EXPECT_LT(done.load(), plain.size());
        } else {
            ASSERT_TRUE(outcome.done());
            EXPECT_EQ(done.load(), plain.size());
            EXPECT_EQ(::lseek(output.Descriptor(), 0, SEEK_CUR), static_cast<off_t>(qv::qvn::ContainerLength(plain.size())));
            EXPECT_EQ(ReadAll(Path("out")), qvtest::ReferenceContainer(plain, kKey));
        }
    }
}

namespace {

struct PartWrites {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    std::atomic<std::uint64_t> next{0};  // where the next write should begin
    std::atomic<bool> outOfOrder{false};
};
PartWrites* g_writes = nullptr;

void WatchPartWrite(std::uint64_t offset, std::size_t size, bool before) {
    PartWrites& w = *g_writes;
    if (!before) {
        w.inFlight.fetch_sub(1);
        return;
    }
    const int now = w.inFlight.fetch_add(1) + 1;
    int most = w.most.load();
    while (now > most && !w.most.compare_exchange_weak(most, now)) {
    }
    if (w.next.exchange(offset + size) != offset) w.outOfOrder = true;
    ::usleep(2000);  // holds the write open, so that another posted meanwhile would overlap it
}

}  // namespace

// The parts of a large file are written by the batch's threads one at a time, each where the
// last ended: writes of one file at once only contend in the kernel, also where the writer hands
// its role on after every two parts. The bytes stay those of one thread, encrypting and decrypting.
TEST_F(EngineTest, PartsOfAFileAreWrittenOneAtATimeInOrder) {
    const std::vector<unsigned char> plain = SampleBytes(9 * 1024 * 1024 + 11);
    const std::vector<unsigned char> container = qvtest::ReferenceContainer(plain, kKey);
    WriteAll(Path("p"), plain);
    WriteAll(Path("p.qvn"), container);
    struct Case {
        qv::Direction way;
        const char* source;
        const std::vector<unsigned char>* expected;
        std::uint64_t writerParts;
    };
    for (const Case& c : {Case{qv::Direction::Encrypt, "p", &container, 0}, Case{qv::Direction::Decrypt, "p.qvn", &plain, 0},
                          Case{qv::Direction::Encrypt, "p", &container, 2}, Case{qv::Direction::Decrypt, "p.qvn", &plain, 2}}) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.writerParts));
        PartWrites writes;
        g_writes = &writes;
        CFile source;
        source.Attach(::open(Path(c.source).c_str(), O_RDONLY | O_CLOEXEC));
        struct stat status;
        ASSERT_EQ(::fstat(source.Descriptor(), &status), 0);
        CFile output;
        output.Attach(::open(Path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        qv::CipherBatch batch(8, qv::test::kThreadsAsAsked);
        qv::EngineOptions options;
        options.batch = &batch;
        options.writerParts = c.writerParts;
        options.observer.aroundPartWrite = WatchPartWrite;
        const qv::Outcome outcome = qv::RunFile(c.way, choice, source, status, output, options);
        ASSERT_TRUE(outcome.done());
        EXPECT_EQ(ReadAll(Path("out")), *c.expected);
        EXPECT_GT(writes.next.load(), 0u) << "no part was written by the pool";
        EXPECT_EQ(writes.most.load(), 1);
        EXPECT_FALSE(writes.outOfOrder.load());
        EXPECT_EQ(writes.next.load(), c.expected->size());
    }
}
