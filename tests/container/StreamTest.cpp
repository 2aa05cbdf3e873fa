// SPDX-License-Identifier: MIT
// The container over pipes: the same bytes as the file encoder, and the same refusals.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "tests/support/FileTest.h"
#include "tests/container/ReferenceContainer.h"
#include "container/CipherBatch.h"
#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "container/WorkerPool.h"
#include "tests/support/ThreadsAsAsked.h"

using Bytes = std::vector<unsigned char>;
using Status = qv::Outcome::Kind;

namespace {

const unsigned char kKey[] = {'s', 'e', 'c', 'r'};
const unsigned char kOtherKey[] = {'s', 'e', 'c', 's'};

qv::Outcome Stream(qv::Direction way, int in, int out, const unsigned char* key = kKey,
                   const qv::EngineOptions& options = {}) {
    const qv::QvnCodec codec(key, 4);
    return qv::RunStream(way, qv::CodecChoice{{&codec}}, in, out, options);
}
qv::Outcome EncryptStream(int in, int out, const qv::EngineOptions& options = {}) {
    return Stream(qv::Direction::Encrypt, in, out, kKey, options);
}

// Feeds input into a pipe in uneven pieces (so that reads come back short) and collects what the
// call writes into a second pipe.
struct PipeRun {
    qv::Outcome result;
    Bytes output;
};

template <typename Call>
PipeRun ThroughPipes(const Bytes& input, Call call) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    std::thread writer([&] {
        std::size_t at = 0, piece = 1;
        while (at < input.size()) {
            const std::size_t n = std::min(piece, input.size() - at);
            if (write(in[1], input.data() + at, n) != static_cast<ssize_t>(n)) break;
            at += n;
            piece = piece * 7 % 9001 + 1;
        }
        close(in[1]);
    });
    PipeRun run;
    std::thread reader([&] {
        unsigned char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            run.output.insert(run.output.end(), buffer, buffer + n);
    });
    run.result = call(in[0], out[1]);
    close(out[1]);
    close(in[0]);  // a writer that is not read to the end gets EPIPE and stops
    writer.join();
    reader.join();
    close(out[0]);
    return run;
}

PipeRun Encrypt(const Bytes& plain) {
    return ThroughPipes(plain, [](int i, int o) { return EncryptStream(i, o); });
}

PipeRun Decrypt(const Bytes& container, const unsigned char* key = kKey) {
    return ThroughPipes(container, [key](int i, int o) { return Stream(qv::Direction::Decrypt, i, o, key); });
}

class StreamTest : public qvtest::FileTest {};

TEST_F(StreamTest, StreamsGiveTheFileContainerAndRoundTrip) {
    // Across the filler cases, the 4016-byte chunks and the 64256-byte reads of the stream.
    const std::size_t sizes[] = {0,     1,     7,     8,     9,     4015,  4016,  4017,
                                 4023,  4024,  4031,  8032,  8039,  64255, 64256, 64257,
                                 64263, 64264, 68272, 68279, 2 * 64256 + 7, 300001};
    const qv::QvnCodec codec(kKey, 4);
    const std::string source = Path("p"), destination = Path("p.qvn");
    qv::FileTask file;
    file.source = source.c_str();
    file.destination = destination.c_str();
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes plain = qvtest::SampleBytes(size, static_cast<unsigned>(size) + 3);
        const PipeRun encrypted = Encrypt(plain);
        EXPECT_EQ(encrypted.result.kind, Status::Done);
        EXPECT_TRUE(encrypted.output == qvtest::ReferenceContainer(plain, kKey));

        qvtest::WriteAll(Path("p"), plain);
        ASSERT_TRUE(qv::RunFileTask(qv::Direction::Encrypt, qv::CodecChoice{{&codec}}, file).done());
        EXPECT_TRUE(qvtest::ReadAll(Path("p.qvn")) == encrypted.output);

        const PipeRun decrypted = Decrypt(encrypted.output);
        EXPECT_EQ(decrypted.result.kind, Status::Done);
        EXPECT_TRUE(decrypted.output == plain);
        EXPECT_EQ(decrypted.result.bytesWritten, size);
    }
    EXPECT_TRUE(prompter->shown.empty());
}

// With the batch's threads, the rounds grow to a part of about 1 MiB, their pieces spread over the
// pool (two threads: in turn with the reads; four: while the next round is read): the bytes stay
// the one-thread container's, across the rounds' edges and the last part.
TEST_F(StreamTest, StreamsOnThePoolGiveTheSameBytes) {
    constexpr std::size_t kRound = 261 * 4016;
    for (const unsigned threads : {2u, 4u})
    for (const std::size_t size : {kRound - 1, kRound, kRound + 1, kRound + 8, 2 * kRound + 4017, 3 * kRound + 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << size << " bytes");
        qv::CipherBatch batch(threads, qv::test::kThreadsAsAsked);
        qv::EngineOptions options;
        options.batch = &batch;
        const Bytes plain = qvtest::SampleBytes(size, static_cast<unsigned>(size));
        const PipeRun encrypted = ThroughPipes(plain, [&](int i, int o) { return EncryptStream(i, o, options); });
        EXPECT_EQ(encrypted.result.kind, Status::Done);
        EXPECT_TRUE(encrypted.output == qvtest::ReferenceContainer(plain, kKey));
        const PipeRun decrypted = ThroughPipes(
            encrypted.output, [&](int i, int o) { return Stream(qv::Direction::Decrypt, i, o, kKey, options); });
        EXPECT_EQ(decrypted.result.kind, Status::Done);
        EXPECT_TRUE(decrypted.output == plain);
    }
}

// On the pool both pipes are asked to hold a round, so that a round goes out in one write (and
// comes in while the last is enciphered) rather than in pieces that each wait for the other side.
TEST_F(StreamTest, OnThePoolBothPipesHoldARound) {
    constexpr int kRound = 261 * 4016;
    int most = 0;
    if (FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "r")) {
        if (std::fscanf(f, "%d", &most) != 1) most = 0;
        std::fclose(f);
    }
    if (most < kRound) GTEST_SKIP() << "pipes here hold at most " << most << " bytes";
    qv::CipherBatch batch(4, qv::test::kThreadsAsAsked);
    qv::EngineOptions options;
    options.batch = &batch;
    int inSize = 0, outSize = 0;
    const Bytes plain = qvtest::SampleBytes(3 * 4016 + 5, 9);
    const PipeRun run = ThroughPipes(plain, [&](int i, int o) {
        const qv::Outcome r = EncryptStream(i, o, options);
        inSize = fcntl(i, F_GETPIPE_SZ);
        outSize = fcntl(o, F_GETPIPE_SZ);
        return r;
    });
    EXPECT_EQ(run.result.kind, Status::Done);
    EXPECT_TRUE(run.output == qvtest::ReferenceContainer(plain, kKey));
    EXPECT_GE(inSize, kRound);
    EXPECT_GE(outSize, kRound);
}

// On the pool the rounds are written behind the reads: a damaged container's refusal still comes
// with only whole middle pieces written before it (nothing of the last part). (The first failing
// write as the outcome: ReadAndWriteFailuresCarryTheReason.)
TEST_F(StreamTest, RoundsWrittenBehindKeepRefusals) {
    constexpr std::size_t kRound = 261 * 4016;
    qv::CipherBatch batch(4, qv::test::kThreadsAsAsked);
    qv::EngineOptions pool;
    pool.batch = &batch;
    const Bytes plain = qvtest::SampleBytes(3 * kRound + 5);
    Bytes damaged = qvtest::ReferenceContainer(plain, kKey);
    damaged.back() = 0;
    const PipeRun behind =
        ThroughPipes(damaged, [&](int i, int o) { return Stream(qv::Direction::Decrypt, i, o, kKey, pool); });
    EXPECT_EQ(behind.result.kind, Status::Damaged);
    EXPECT_LE(behind.output.size() + 4016, plain.size());  // no byte of the last piece
    EXPECT_TRUE(std::equal(behind.output.begin(), behind.output.end(), plain.begin()));
}

// The threads of this process now, by id (a thread just joined may still be listed a moment).
std::set<std::string> ThreadsNow() {
    std::set<std::string> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') ids.insert(entry->d_name);
        closedir(tasks);
    }
    return ids;
}

// On the pool the rounds written behind the reads are a job of the batch's pool, as their pieces
// are: the engine starts no thread of its own. Seen from the output's reader at every write, the
// threads started since the run began are the reader and the pool's, no other.
TEST_F(StreamTest, RoundsWrittenBehindAreAJobOfThePool) {
    constexpr std::size_t kRound = 261 * 4016;
    const Bytes plain = qvtest::SampleBytes(6 * kRound + 5);
    qvtest::WriteAll(Path("p"), plain);
    const int source = open(Path("p").c_str(), O_RDONLY);
    ASSERT_GE(source, 0);
    const std::set<std::string> before = ThreadsNow();
    // A pool of one thread, which the pieces start before the first write.
    qv::CipherBatch batch(2, qv::test::kThreadsAsAsked);
    qv::EngineOptions options;
    options.batch = &batch;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    Bytes output;
    std::set<std::string> started;
    std::thread reader([&] {
        unsigned char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
            output.insert(output.end(), buffer, buffer + n);
            for (const std::string& id : ThreadsNow())
                if (before.count(id) == 0) started.insert(id);
        }
    });
    const qv::Outcome r = EncryptStream(source, out[1], options);
    close(out[1]);
    reader.join();
    close(out[0]);
    close(source);
    EXPECT_EQ(r.kind, Status::Done);
    EXPECT_TRUE(output == qvtest::ReferenceContainer(plain, kKey));
    ASSERT_NE(batch.Pool(), nullptr);
    EXPECT_EQ(batch.Pool()->Started(), 1u);
    EXPECT_EQ(started.size(), 1 + batch.Pool()->Started());  // the reader and the pool's thread
}

TEST_F(StreamTest, RefusalsWriteNothingOfTheLastBlock) {
    const Bytes plain = qvtest::SampleBytes(70000);
    const Bytes good = qvtest::ReferenceContainer(plain, kKey);
    const auto withTrailer = [&](unsigned char t) {
        Bytes c = good;
        c.back() = t;
        return c;
    };
    const Bytes empty = qvtest::ReferenceContainer({}, kKey);
    const struct {
        const char* name;
        Bytes container;
        const unsigned char* key;
        Status status;
        std::size_t written;  // what reached the output before the refusal
    } table[] = {
        {"wrong password", good, kOtherKey, Status::WrongPassword, 0},
        {"nothing at all", {}, kKey, Status::WrongPassword, 0},
        {"half a digest", Bytes(good.begin(), good.begin() + 9), kKey, Status::WrongPassword, 0},
        {"trailer 0", withTrailer(0), kKey, Status::Damaged, 64256},
        {"trailer 9", withTrailer(9), kKey, Status::Damaged, 64256},
        {"no trailer", Bytes(good.begin(), good.end() - 1), kKey, Status::Damaged, 64256},
        {"a byte too many", [&] { Bytes c = good; c.push_back(1); return c; }(), kKey,
         Status::Damaged, 64256},
        {"no block but a trailer of 2", [&] { Bytes c = empty; c.back() = 2; return c; }(), kKey,
         Status::Damaged, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const PipeRun run = Decrypt(c.container, c.key);
        EXPECT_EQ(run.result.kind, c.status);
        EXPECT_EQ(run.output.size(), c.written);
    }
}

// From a regular file (a named file to standard output, a file as standard input) the length is
// known first: every refusal that the length decides comes before the first byte is written, as
// for a file, from wherever the descriptor stands.
TEST_F(StreamTest, FromARegularFileTheLengthIsJudgedBeforeAnythingIsWritten) {
    const Bytes plain = qvtest::SampleBytes(70000);
    const Bytes good = qvtest::ReferenceContainer(plain, kKey);
    const auto changed = [&](void (*change)(Bytes&)) {
        Bytes c = good;
        change(c);
        return c;
    };
    const Bytes junk(5, 0x5A);
    const auto after = [&](const Bytes& head, const Bytes& c) {
        Bytes all = head;
        all.insert(all.end(), c.begin(), c.end());
        return all;
    };
    const std::uint64_t k4GiB = std::uint64_t{1} << 32;
    const struct {
        const char* name;
        qv::Direction way;
        Bytes bytes;
        std::uint64_t sparse;  // not 0: the file is made this long, without data
        off_t from;            // where the descriptor stands
        Status status;
    } table[] = {
        {"sound", qv::Direction::Decrypt, good, 0, 0, Status::Done},
        {"trailer 0", qv::Direction::Decrypt, changed([](Bytes& c) { c.back() = 0; }), 0, 0, Status::Damaged},
        {"trailer 9", qv::Direction::Decrypt, changed([](Bytes& c) { c.back() = 9; }), 0, 0, Status::Damaged},
        {"no trailer", qv::Direction::Decrypt, changed([](Bytes& c) { c.pop_back(); }), 0, 0, Status::Damaged},
        {"a byte too many", qv::Direction::Decrypt, changed([](Bytes& c) { c.push_back(1); }), 0, 0, Status::Damaged},
        {"sound, after other bytes", qv::Direction::Decrypt, after(junk, good), 0, 5, Status::Done},
        {"a byte too many, after other bytes", qv::Direction::Decrypt,
         after(junk, changed([](Bytes& c) { c.push_back(1); })), 0, 5, Status::Damaged},
        {"a container too large", qv::Direction::Decrypt, {}, k4GiB + 17, 0, Status::TooLarge},
        {"a plain file too large", qv::Direction::Encrypt, {}, k4GiB, 0, Status::TooLarge},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        qvtest::WriteAll(Path("f"), c.bytes);
        if (c.sparse != 0) {
            ASSERT_EQ(::truncate(Path("f").c_str(), static_cast<off_t>(c.sparse)), 0);
        }
        const int file = open(Path("f").c_str(), O_RDONLY);
        ASSERT_GE(file, 0);
        ASSERT_EQ(lseek(file, c.from, SEEK_SET), c.from);
        const PipeRun run = ThroughPipes({}, [&](int, int o) { return Stream(c.way, file, o); });
        close(file);
        EXPECT_EQ(run.result.kind, c.status);
        if (c.status == Status::Done) {
            EXPECT_TRUE(run.output == plain);
        } else {
            EXPECT_TRUE(run.output.empty()) << run.output.size() << " bytes written";
        }
    }
}

TEST_F(StreamTest, ReadAndWriteFailuresCarryTheReason) {
    std::signal(SIGPIPE, SIG_IGN);  // for the pipe without a reader
    const Bytes plain = qvtest::SampleBytes(3 * 261 * 4016 + 5);  // rounds of the pool's stream
    qvtest::WriteAll(Path("p"), plain);
    const int source = open(Path("p").c_str(), O_RDONLY);
    ASSERT_GE(source, 0);

    // A reader that went away, and a full device: the first failing write is the outcome, with
    // its reason, on the calling thread alone and with the rounds written behind the reads.
    qv::CipherBatch batch(4, qv::test::kThreadsAsAsked);
    qv::EngineOptions alone, pool;
    pool.batch = &batch;
    for (const qv::EngineOptions* options : {&alone, &pool}) {
        SCOPED_TRACE(options == &pool ? "pool" : "alone");
        ASSERT_EQ(lseek(source, 0, SEEK_SET), 0);
        int gone[2];
        ASSERT_EQ(pipe(gone), 0);
        close(gone[0]);
        qv::Outcome r = EncryptStream(source, gone[1], *options);
        EXPECT_EQ(r.kind, Status::WriteFailed);
        EXPECT_EQ(r.osError, EPIPE);
        EXPECT_EQ(r.bytesWritten, 0u);
        close(gone[1]);

        const int full = open("/dev/full", O_WRONLY);
        if (full >= 0) {
            ASSERT_EQ(lseek(source, 0, SEEK_SET), 0);
            r = EncryptStream(source, full, *options);
            EXPECT_EQ(r.kind, Status::WriteFailed);
            EXPECT_EQ(r.osError, ENOSPC);
            close(full);
        }
    }

    // A folder cannot be read: nothing is written, not even the digest.
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    const PipeRun run = ThroughPipes({}, [&](int, int o) { return EncryptStream(folder, o); });
    EXPECT_EQ(run.result.kind, Status::ReadFailed);
    EXPECT_EQ(run.result.osError, EISDIR);
    EXPECT_TRUE(run.output.empty());
    close(folder);

    // A stop asked for before the first read: nothing written.
    qv::EngineOptions stop;
    stop.stopRequested = [] { return true; };
    const PipeRun stopped = ThroughPipes(plain, [&](int i, int o) { return EncryptStream(i, o, stop); });
    EXPECT_EQ(stopped.result.kind, Status::Interrupted);
    EXPECT_TRUE(stopped.output.empty());
    close(source);
}

int g_stopAsks = 0;

TEST_F(StreamTest, AStopEndsAReadThatWaitsOnAnIdlePipe) {
    // The writer neither writes nor closes: a plain read would wait for ever. The stop comes
    // at the third ask, once the read is waiting.
    int idle[2];
    ASSERT_EQ(pipe(idle), 0);
    g_stopAsks = 0;
    qv::EngineOptions options;
    options.stopRequested = [] { return ++g_stopAsks >= 3; };
    const PipeRun run = ThroughPipes({}, [&](int, int o) { return EncryptStream(idle[0], o, options); });
    EXPECT_EQ(run.result.kind, Status::Interrupted);
    EXPECT_EQ(g_stopAsks, 3);
    EXPECT_TRUE(run.output.empty());
    close(idle[0]);
    close(idle[1]);
}

}  // namespace
