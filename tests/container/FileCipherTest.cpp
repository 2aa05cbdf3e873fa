// SPDX-License-Identifier: MIT
// The container through the engine's whole road for one file (RunFileTask): layout, filler,
// round trips, and every failure with the desktop program's message and what it leaves behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/FileTest.h"
#include "tests/container/ReferenceContainer.h"
#include "commands/MessageBoxVoice.h"
#include "container/CipherBatch.h"
#include "container/CoreTestHooks.h"
#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "crypto/Blowfish.h"
#include "tests/support/ThreadsAsAsked.h"

using qvtest::Exists;
using qvtest::KeyDigest;
using qvtest::ReadAll;
using qvtest::ReferenceContainer;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;

namespace {

const unsigned char kKey[] = {'s', 'e', 'c', 'r'};
const unsigned char kOtherKey[] = {'s', 'e', 'c', 's'};
const std::size_t kPiece = 261 * 4016;  // the main phase reads and writes at most this at a time

Bytes DecryptBlock(const unsigned char* block) {
    BlowfishDecryptor cipher(kKey, 4);
    Bytes out(8);
    cipher.ProcessBlock(block, out.data());
    return out;
}

std::string Fmt(const char* format, const std::string& a, const std::string& b = "") {
    char text[4096];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

const char kOpenFailed[] = "Could not open %s for writing, moving to next file.";
const char kOpenFailedShort[] = "Could not open %s for writing";
const char kEncryptFailed[] = "Could not encrypt %s, moving to next file. Error = %s";
const char kDecryptFailed[] = "Could not decrypt %s, moving to next file. Error = %s";
const char kWrongPassword[] = "Password for %s is wrong or the file may be corrucpted.";
const char kChangedWhileRead[] = "%s changed while it was read, moving to next file.";

class ContainerTest : public qvtest::FileTest {
protected:
    // Writes plain to "plain" and encrypts it to "plain.qvn"; returns the container.
    Bytes Encrypt(const Bytes& plain) {
        WriteAll(Path("plain"), plain);
        EXPECT_EQ(EncryptFile(Path("plain"), Path("plain.qvn")), 1);
        return ReadAll(Path("plain.qvn"));
    }
    int Decrypt(const Bytes& container, const unsigned char* key = kKey) {
        WriteAll(Path("c.qvn"), container);
        return DecryptFile(Path("c.qvn"), Path("out"), key);
    }
    int EncryptFile(const std::string& source, const std::string& destination, bool sync = false) {
        return RunFile(qv::Direction::Encrypt, source, destination, kKey, sync);
    }
    int DecryptFile(const std::string& source, const std::string& destination,
                    const unsigned char* key = kKey, bool sync = false) {
        return RunFile(qv::Direction::Decrypt, source, destination, key, sync);
    }
    // One file as the desktop program runs it: 1 when the output is in place, else 0 after the
    // message of its outcome.
    int RunFile(qv::Direction direction, const std::string& source, const std::string& destination,
                const unsigned char* key, bool sync) {
        const qv::QvnCodec codec(key, 4);
        qv::FileTask task;
        task.source = source.c_str();
        task.destination = destination.c_str();
        task.syncToDevice = sync;
        qv::EngineOptions options;
        options.batch = batch;
        options.observer = observer;
        const qv::Outcome outcome = qv::RunFileTask(direction, qv::CodecChoice{{&codec}}, task, options);
        if (!outcome.done()) voice.Say(direction, outcome, task.source, task.destination);
        return outcome.done() ? 1 : 0;
    }

    qv::MessageBoxVoice voice;
    qv::CipherBatch* batch = nullptr;  // null: each call makes its own
    qv::Observer observer;             // of every run
};

TEST(TrailerByte, OneForFullBlockElseNineMinusR) {
    const unsigned char expected[8] = {1, 8, 7, 6, 5, 4, 3, 2};
    for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(qv::qvn::TrailerByte(r), expected[r]) << r;
}

// Every thread count writes the bytes of the one-block-at-a-time reference; one batch serves the
// files of every size, in both directions.
TEST_F(ContainerTest, LayoutEqualsReferenceAndRoundTripsAtEveryThreadCount) {
    const std::size_t sizes[] = {0, 1, 7, 8, 9, 4016, 4017, 4031, 4024, 4023, 12055,
                                 32767,                  // the last size enciphered by one thread
                                 32768 + 4016 + 7, 200003,
                                 kPiece - 1, kPiece, kPiece + 3, kPiece + 4016 + 13, 2 * kPiece + 4031};
    for (const unsigned threads : {1u, 2u, 8u}) {
        qv::CipherBatch shared(threads, qv::test::kThreadsAsAsked);
        batch = &shared;
        for (const std::size_t size : sizes) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", size " + std::to_string(size));
            const Bytes plain = SampleBytes(size, static_cast<unsigned>(size));
            const Bytes container = Encrypt(plain);
            EXPECT_EQ(container.size(), 17 + 8 * ((size + 7) / 8));
            EXPECT_TRUE(container == ReferenceContainer(plain, kKey));
            // The same file encrypts to the same container.
            EXPECT_TRUE(Encrypt(plain) == container);

            EXPECT_EQ(Decrypt(container), 1);
            EXPECT_TRUE(ReadAll(Path("out")) == plain);
        }
        // Another key in the same batch gets its own digest and tables.
        EXPECT_EQ(Decrypt(Encrypt(SampleBytes(100)), kOtherKey), 0);
        batch = nullptr;
    }
    EXPECT_EQ(Texts(), std::vector<std::string>(3, Fmt(kWrongPassword, Path("c.qvn"))));
}

TEST_F(ContainerTest, FillerKeepsTheBlockLastReadIntoTheBufferStart) {
    // 4017: one chunk, then a 1-byte block whose filler is the chunk's first encrypted block.
    Bytes c = Encrypt(SampleBytes(4017));
    Bytes last = DecryptBlock(&c[16 + 4016]);
    EXPECT_TRUE(Bytes(last.begin() + 1, last.end()) == Bytes(c.begin() + 17, c.begin() + 24));

    // 4031: one chunk, one single block, 7 bytes: position 7 is the single block's last byte.
    c = Encrypt(SampleBytes(4031));
    last = DecryptBlock(&c[16 + 4024]);
    EXPECT_EQ(last[7], c[16 + 4024 - 1]);

    // Three chunks and 7 bytes: the filler comes from the first block of the third chunk.
    c = Encrypt(SampleBytes(3 * 4016 + 7));
    last = DecryptBlock(&c[16 + 3 * 4016]);
    EXPECT_EQ(last[7], c[16 + 2 * 4016 + 7]);

    // Under 8 bytes: zeros.
    c = Encrypt(SampleBytes(3));
    last = DecryptBlock(&c[16]);
    EXPECT_TRUE(Bytes(last.begin() + 3, last.end()) == Bytes(5, 0));
}

TEST_F(ContainerTest, EqualPlainBlocksGiveEqualCipherBlocks) {
    Bytes plain = SampleBytes(9000);
    std::memcpy(&plain[8 * 700], &plain[8], 8);  // across the first chunk boundary
    const Bytes c = Encrypt(plain);
    EXPECT_TRUE(Bytes(&c[16 + 8], &c[16 + 16]) == Bytes(&c[16 + 8 * 700], &c[16 + 8 * 701]));
}

TEST_F(ContainerTest, WrongKeyLeavesExistingDestinationAlone) {
    const Bytes c = Encrypt(SampleBytes(100));
    WriteAll(Path("out"), {'k', 'e', 'e', 'p'});
    EXPECT_EQ(Decrypt(c, kOtherKey), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kWrongPassword, Path("c.qvn"))});
    EXPECT_EQ(prompter->shown[0].caption, "Error");
    EXPECT_EQ(prompter->shown[0].style, MB_OK);
    EXPECT_TRUE(ReadAll(Path("out")) == Bytes({'k', 'e', 'e', 'p'}));
}

TEST_F(ContainerTest, ShortOrTrailerlessContainersAreRefusedBeforeAnyOutput) {
    const Bytes good = Encrypt(SampleBytes(5000));
    const std::size_t lengths[] = {0, 10, 15, 16, 24, 16 + 4016, 16 + 4024};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        prompter->shown.clear();
        ::unlink(Path("out").c_str());
        EXPECT_EQ(Decrypt(Bytes(good.begin(), good.begin() + static_cast<long>(length))), 0);
        EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kWrongPassword, Path("c.qvn"))});
        EXPECT_FALSE(Exists(Path("out")));
    }
}

TEST_F(ContainerTest, DamagedTrailerIsRefusedBeforeAnyOutput) {
    const Bytes plain = SampleBytes(16);
    const Bytes good = Encrypt(plain);  // n = 17
    // A trailer of 1 to 8 is what the encoder writes; any other value can only come from a
    // damaged file, which is refused before an output exists (and an old one stays).
    WriteAll(Path("out"), {7, 7});
    for (const unsigned trailer : {0u, 9u, 17u, 18u, 0x68u, 255u}) {
        SCOPED_TRACE(trailer);
        Bytes container = good;
        container.back() = static_cast<unsigned char>(trailer);
        prompter->shown.clear();
        EXPECT_EQ(Decrypt(container), 0);
        EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kWrongPassword, Path("c.qvn"))});
        EXPECT_TRUE(ReadAll(Path("out")) == Bytes({7, 7}));
    }
    Bytes container = good;
    container.back() = 1;
    EXPECT_EQ(Decrypt(container), 1);
    EXPECT_TRUE(ReadAll(Path("out")) == plain);
}

TEST_F(ContainerTest, DestinationInMissingFolder) {
    const Bytes c = Encrypt(SampleBytes(20));
    const std::string missing = Path("no/such/file");
    EXPECT_EQ(EncryptFile(Path("plain"), missing), 0);
    WriteAll(Path("c.qvn"), c);
    EXPECT_EQ(DecryptFile(Path("c.qvn"), missing), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{Fmt(kOpenFailed, missing), Fmt(kOpenFailedShort, missing)}));
}

TEST_F(ContainerTest, SourceThatCannotBeOpenedOrRead) {
    const std::string missing = Path("missing");
    EXPECT_EQ(EncryptFile(missing, Path("o1")), 0);
    EXPECT_EQ(DecryptFile(missing, Path("o2")), 0);
    // A directory cannot be opened as a source.
    EXPECT_EQ(EncryptFile(dir, Path("o3")), 0);
    // A file that opens but fails to read (reading address 0 of the process's memory).
    EXPECT_EQ(EncryptFile("/proc/self/mem", Path("o4")), 0);
    EXPECT_EQ(DecryptFile("/proc/self/mem", Path("o5")), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           Fmt(kOpenFailed, missing), Fmt(kOpenFailed, missing), Fmt(kOpenFailed, dir),
                           Fmt(kEncryptFailed, "/proc/self/mem", std::strerror(EIO)),
                           Fmt(kDecryptFailed, "/proc/self/mem", std::strerror(EIO))}));
    for (const char* name : {"o1", "o2", "o3", "o4", "o5"}) EXPECT_FALSE(Exists(Path(name))) << name;
}

TEST_F(ContainerTest, DecryptOntoItselfOrAHardLinkChangesNothing) {
    const Bytes c = Encrypt(SampleBytes(3000));
    WriteAll(Path("REPORT.QVN"), c);
    ASSERT_EQ(::link(Path("REPORT.QVN").c_str(), Path("link").c_str()), 0);
    const std::string self = Path("REPORT.QVN");
    EXPECT_EQ(DecryptFile(self, self), 0);
    EXPECT_EQ(DecryptFile(self, Path("link")), 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{Fmt(kOpenFailedShort, self),
                                                 Fmt(kOpenFailedShort, Path("link"))}));
    EXPECT_TRUE(ReadAll(self) == c);
    // Encryption onto its own source is refused the same way.
    EXPECT_EQ(EncryptFile(self, self), 0);
    EXPECT_TRUE(ReadAll(self) == c);
}

TEST_F(ContainerTest, OutputLockedByAnotherOpenIsNotTouched) {
    WriteAll(Path("plain"), SampleBytes(10));
    WriteAll(Path("plain.qvn"), {1, 2, 3});
    const int fd = ::open(Path("plain.qvn").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(EncryptFile(Path("plain"), Path("plain.qvn")), 0);
    ::close(fd);
    EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kOpenFailed, Path("plain.qvn"))});
    EXPECT_TRUE(ReadAll(Path("plain.qvn")) == Bytes({1, 2, 3}));
}

TEST_F(ContainerTest, FilesOf4GiBAreRefusedBeforeAnyOutput) {
    const std::string big = Path("big");
    const int fd = ::open(big.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // A plain file whose container would reach 4 GiB (it could never be decrypted) is refused
    // as one of 4 GiB is. Sparse: no disk used.
    ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) - 17), 0);
    EXPECT_EQ(EncryptFile(big, Path("big.qvn")), 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
    ::close(fd);
    EXPECT_EQ(EncryptFile(big, Path("big.qvn")), 0);
    // A container of 4 GiB with the right digest.
    const int cfd = ::open(big.c_str(), O_WRONLY);
    const Bytes digest = KeyDigest(kKey, 4);
    ASSERT_EQ(::pwrite(cfd, digest.data(), 16, 0), 16);
    ::close(cfd);
    EXPECT_EQ(DecryptFile(big, Path("big.out")), 0);
    const std::string message = big + " is too large (4 GB or more), moving to next file.";
    EXPECT_EQ(Texts(), (std::vector<std::string>{message, message, message}));
    EXPECT_FALSE(Exists(Path("big.qvn")));
    EXPECT_FALSE(Exists(Path("big.out")));
}

// A source shortened while it is read (its lock is only advisory, so another program may do
// it): refused as changed, never an output reported whole.
std::string g_shrinkPath;
unsigned g_shrinkAtRead = 0;  // the main-phase read (1 = first) before which the source shrinks
off_t g_shrinkTo = 0;
unsigned g_reads = 0;
void ShrinkBeforeRead(unsigned) {
    if (++g_reads == g_shrinkAtRead && ::truncate(g_shrinkPath.c_str(), g_shrinkTo) != 0) std::abort();
}

TEST_F(ContainerTest, SourceShortenedWhileReadIsAFileError) {
    const std::size_t kLong = 2 * kPiece + 5000 + 3;  // several reads, enciphered by the pool
    const struct {
        bool encrypt;
        std::size_t plainSize;
        unsigned atRead;
        off_t shrinkTo;  // negative: that many bytes less than the source
        const char* what;
    } cases[] = {
        {true, 10000, 1, 5000, "the one read of a small file"},
        {true, 13, 1, 10, "the last partial block"},
        {true, kLong, 2, 100000, "a read after the first"},
        {true, kLong, 2, -1, "the last byte, after the first read"},
        {false, 10000, 1, -1, "the trailer byte"},
        {false, kLong, 2, 70000, "a read after the first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encrypt ? "encrypt, " : "decrypt, ") + c.what);
        prompter->shown.clear();
        const Bytes plain = SampleBytes(c.plainSize);
        const std::string source = c.encrypt ? Path("plain") : Path("c.qvn");
        if (c.encrypt) {
            WriteAll(source, plain);
        } else {
            WriteAll(source, Encrypt(plain));
        }
        const off_t sourceSize = static_cast<off_t>(ReadAll(source).size());
        g_shrinkPath = source;
        g_shrinkAtRead = c.atRead;
        g_shrinkTo = c.shrinkTo < 0 ? sourceSize + c.shrinkTo : c.shrinkTo;
        g_reads = 0;
        observer.beforeMainRead = ShrinkBeforeRead;
        const int result = c.encrypt ? EncryptFile(source, Path("out"))
                                     : DecryptFile(source, Path("out"));
        observer.beforeMainRead = nullptr;
        EXPECT_GE(g_reads, c.atRead);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Texts(), std::vector<std::string>{Fmt(kChangedWhileRead, source)});
        EXPECT_FALSE(Exists(Path("out")));
    }
}

std::vector<std::pair<std::string, bool>> g_syncs;
void RecordSync(const char* path, bool isDirectory) { g_syncs.emplace_back(path, isDirectory); }

TEST_F(ContainerTest, SyncCommitsOutputAndNewDirectoryEntry) {
    qv::hooks::afterOutputSync = RecordSync;
    g_syncs.clear();
    const Bytes plain = SampleBytes(70000);
    WriteAll(Path("plain"), plain);
    const std::string out = Path("plain.qvn");
    EXPECT_EQ(EncryptFile(Path("plain"), out, true), 1);  // created
    EXPECT_EQ(EncryptFile(Path("plain"), out, true), 1);  // replaced
    EXPECT_EQ(DecryptFile(out, Path("back"), kKey, true), 1);
    // Without a wipe to follow, a new output needs no sync; a replaced one is synced before the
    // rename, so that a crash leaves the old file or the new one.
    EXPECT_EQ(DecryptFile(out, Path("back2")), 1);
    EXPECT_EQ(DecryptFile(out, Path("back")), 1);
    qv::hooks::afterOutputSync = nullptr;
    const std::vector<std::pair<std::string, bool>> expected = {
        {out, false}, {out, true}, {out, false}, {out, true},
        {Path("back"), false}, {Path("back"), true}, {Path("back"), false}};
    EXPECT_EQ(g_syncs, expected);
    EXPECT_TRUE(ReadAll(Path("back")) == plain);
    EXPECT_TRUE(ReadAll(out) == ReferenceContainer(plain, kKey));
}

TEST_F(ContainerTest, WriteFailureInMainPhaseLeavesNothingBehind) {
    // A file system that fails after 300000 bytes: the file-size limit of this process (with the
    // pool enciphering). An output that was to be replaced stays whole.
    const Bytes big = SampleBytes(600000);
    WriteAll(Path("plain"), big);
    const Bytes container = Encrypt(big);
    WriteAll(Path("c.qvn"), container);
    WriteAll(Path("d"), {4, 5, 6});
    prompter->shown.clear();
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 300000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int encrypted = EncryptFile(Path("plain"), Path("e.qvn"));
    const int decrypted = DecryptFile(Path("c.qvn"), Path("d"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(encrypted, 0);
    EXPECT_EQ(decrypted, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{Fmt(kEncryptFailed, Path("plain"), std::strerror(EFBIG)),
                                                 Fmt(kDecryptFailed, Path("c.qvn"), std::strerror(EFBIG))}));
    // (plain.qvn is Encrypt's own.)
    EXPECT_EQ(qvtest::Listing(dir), (std::vector<std::string>{"c.qvn", "d", "plain", "plain.qvn"}));
    EXPECT_TRUE(ReadAll(Path("d")) == Bytes({4, 5, 6}));
}

}  // namespace
