// SPDX-License-Identifier: MIT
// A source read as one state: a file, or a stream from one, that another program cuts, grows or
// rewrites while it is read, or that gives more bytes than its length (as the files of /proc
// do), is refused as changed, in both formats, in its turn and ahead of it; nothing of its output
// is left.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "container/AgeCodec.h"
#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "platform/base/CFile.h"
#include "platform/base/StagedFile.h"
#include "tests/support/FileTest.h"

using qvtest::Listing;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Kind = qv::Outcome::Kind;
using qv::Direction;

namespace {

const unsigned char kPassword[] = {'s', 'e', 'c', 'r', 'e', 't'};

enum class Change { Cut, Grow, Rewrite };
const char* NameOf(Change change) {
    return change == Change::Cut ? "cut" : change == Change::Grow ? "grown" : "rewritten";
}

// What another program does to the file at path.
void Make(const std::string& path, Change change) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) std::abort();
    if (change == Change::Cut) {
        if (::truncate(path.c_str(), st.st_size / 3) != 0) std::abort();
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::vector<unsigned char> bytes(4096, 0x5A);
    const off_t at = change == Change::Grow ? st.st_size : st.st_size - 4096;  // (the same length)
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), at) != 4096) std::abort();
    ::close(fd);
}

// The change made before the read number atRead (1: the first) of the file of inode, by any
// road that reads it through a CFile.
struct PlannedChange {
    std::string path;
    ino_t inode = 0;
    unsigned atRead = 3;  // within the body in both formats, either way
    unsigned reads = 0;
    Change change = Change::Cut;
    bool made = false;
} g_change;

void ChangeBeforeRead(int fd) {
    struct stat st {};
    if (g_change.made || ::fstat(fd, &st) != 0 || st.st_ino != g_change.inode) return;
    if (++g_change.reads < g_change.atRead) return;
    Make(g_change.path, g_change.change);
    g_change.made = true;
}

enum class Road { Turn, Ahead, Stream };
const char* NameOf(Road road) {
    return road == Road::Turn ? "in its turn" : road == Road::Ahead ? "ahead" : "as a stream";
}

class SourceStateTest : public qvtest::FileTest {
protected:
    void TearDown() override {
        qv::hooks::beforeFileRead = nullptr;
        qvtest::FileTest::TearDown();
    }

    // One file's run from source to the output "out" by road; the change (when given) is made
    // during the read.
    qv::Outcome Run(Direction way, const qv::Codec& codec, Road road, const std::string& source,
                    const Change* change) {
        const qv::CodecChoice choice{{&codec}};
        if (road == Road::Stream) return ThroughStream(way, choice, source, change);
        if (change != nullptr) {
            struct stat st {};
            EXPECT_EQ(::stat(source.c_str(), &st), 0);
            g_change = PlannedChange{source, st.st_ino};
            g_change.change = *change;
            qv::hooks::beforeFileRead = ChangeBeforeRead;
        }
        const std::string output = Path("out");
        qv::FileTask task;
        task.source = source.c_str();
        task.destination = output.c_str();
        task.mayReplace = false;
        qv::StagedFile prepared;
        if (road == Road::Ahead) task.prepared = &prepared;
        const qv::Outcome outcome = qv::RunFileTask(way, choice, task);
        qv::hooks::beforeFileRead = nullptr;
        if (change != nullptr) {
            EXPECT_TRUE(g_change.made) << "the source was read too few times";
        }
        return outcome;
    }

    // The source as standard input of a stream whose output another thread takes from a pipe
    // that holds a page: the change is made when the first bytes come, while the run cannot end
    // before they are all taken.
    static qv::Outcome ThroughStream(Direction way, const qv::CodecChoice& choice, const std::string& source,
                                     const Change* change) {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        (void)::fcntl(out[1], F_SETPIPE_SZ, 4096);
        std::thread taker([&] {
            unsigned char buffer[4096];
            bool made = change == nullptr;
            while (::read(out[0], buffer, sizeof buffer) > 0) {
                if (!made) Make(source, *change);
                made = true;
            }
        });
        const qv::Outcome outcome = qv::RunStream(way, choice, in, out[1]);
        ::close(out[1]);
        taker.join();
        ::close(out[0]);
        ::close(in);
        return outcome;
    }

    // A source of 3 MiB to encrypt, or its container to decrypt, its times set back so that a
    // rewrite of the same length shows in them.
    std::string Source(Direction way, const qv::Codec& codec) {
        WriteAll(Path("plain"), SampleBytes(3 << 20));
        std::string source = Path("plain");
        if (way == Direction::Decrypt) {
            qv::FileTask task;
            const std::string container = Path("container");
            task.source = source.c_str();
            task.destination = container.c_str();
            EXPECT_TRUE(qv::RunFileTask(Direction::Encrypt, qv::CodecChoice{{&codec}}, task).done());
            EXPECT_EQ(::unlink(source.c_str()), 0);
            source = container;
        }
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, source.c_str(), past, 0), 0);
        return source;
    }

    qv::QvnCodec qvn{kPassword, 4};
    qv::AgeCodec age{kPassword, sizeof kPassword, qv::AgeSettings{1, false, 22}};
    const std::vector<const qv::Codec*> codecs = {&qvn, &age};
};

// Cut, grown or rewritten during the read, in either format and either way, in its turn, ahead
// of it or as a stream: refused as changed, and nothing of the output is there.
TEST_F(SourceStateTest, ASourceChangedWhileItIsReadIsRefused) {
    for (const qv::Codec* codec : codecs)
        for (const Direction way : {Direction::Encrypt, Direction::Decrypt})
            for (const Road road : {Road::Turn, Road::Ahead, Road::Stream})
                for (const Change change : {Change::Cut, Change::Grow, Change::Rewrite}) {
                    SCOPED_TRACE(std::string(codec->Name()) + (way == Direction::Encrypt ? ", encrypt, " : ", decrypt, ")
                                 + NameOf(road) + ", " + NameOf(change));
                    const std::string source = Source(way, *codec);
                    EXPECT_EQ(Run(way, *codec, road, source, &change).kind, Kind::SourceChanged);
                    EXPECT_EQ(Listing(dir), std::vector<std::string>{source.substr(dir.size() + 1)});
                    ASSERT_EQ(::unlink(source.c_str()), 0);
                }
}

// A file that gives more bytes than its length (/proc/version: a length of 0) is refused too,
// not made an empty container or one of part of it.
TEST_F(SourceStateTest, AFileThatGivesMoreThanItsLengthIsRefused) {
    struct stat st {};
    ASSERT_EQ(::stat("/proc/version", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    for (const qv::Codec* codec : codecs)
        for (const Road road : {Road::Turn, Road::Ahead, Road::Stream}) {
            SCOPED_TRACE(std::string(codec->Name()) + ", " + NameOf(road));
            EXPECT_EQ(Run(Direction::Encrypt, *codec, road, "/proc/version", nullptr).kind, Kind::SourceChanged);
            EXPECT_TRUE(Listing(dir).empty());
        }
}

}  // namespace
