// SPDX-License-Identifier: MIT
// The key's digest at the head of a .qvn container decides alone whether the key is the right
// one: it is compared whole. A container whose digest differs from the key's in any one bit of
// any of its 16 bytes (its body made with the right key, so that nothing else would stop it) is
// a wrong password, by name and as a stream, before anything is written.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "tests/container/ReferenceContainer.h"
#include "tests/support/FileTest.h"

using Bytes = std::vector<unsigned char>;
using Kind = qv::Outcome::Kind;

namespace {

const unsigned char kKey[] = {'s', 'e', 'c', 'r'};

using KeyDigestTest = qvtest::FileTest;

// The container's bytes through a pipe (small enough to lie in it whole) into a new file: the
// outcome, and the number of bytes written.
qv::Outcome DecryptStream(const qv::CodecChoice& choice, const Bytes& container, const std::string& out,
                          off_t& written) {
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::write(in[1], container.data(), container.size()), static_cast<ssize_t>(container.size()));
    ::close(in[1]);
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const qv::Outcome result = qv::RunStream(qv::Direction::Decrypt, choice, in[0], fd);
    written = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    ::close(in[0]);
    return result;
}

TEST_F(KeyDigestTest, ADigestThatDiffersInAnyByteIsAWrongPassword) {
    const qv::QvnCodec codec(kKey, 4);
    const qv::CodecChoice choice{{&codec}};
    const Bytes plain = qvtest::SampleBytes(100);
    const Bytes good = qvtest::ReferenceContainer(plain, kKey);
    // -1: the sound container, which shows that the flipped ones fail for their digest alone.
    for (int at = -1; at < 16; ++at) {
        SCOPED_TRACE(at);
        Bytes container = good;
        if (at >= 0) container[static_cast<std::size_t>(at)] ^= 0x80;
        const Kind expected = at < 0 ? Kind::Done : Kind::WrongPassword;
        qvtest::WriteAll(Path("c.qvn"), container);

        const std::string source = Path("c.qvn"), destination = Path("c");
        qv::FileTask task;
        task.source = source.c_str();
        task.destination = destination.c_str();
        task.mayReplace = false;
        EXPECT_EQ(qv::RunFileTask(qv::Direction::Decrypt, choice, task).kind, expected);
        EXPECT_EQ(qvtest::Listing(dir), at < 0 ? (std::vector<std::string>{"c", "c.qvn"})
                                               : std::vector<std::string>{"c.qvn"});
        if (at < 0) {
            EXPECT_TRUE(qvtest::ReadAll(destination) == plain);
        }
        ::unlink(destination.c_str());

        off_t written = -1;
        EXPECT_EQ(DecryptStream(choice, container, Path("s"), written).kind, expected);
        EXPECT_EQ(written, at < 0 ? static_cast<off_t>(plain.size()) : 0);
        ::unlink(Path("s").c_str());
    }
}

}  // namespace
