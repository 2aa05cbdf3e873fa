// SPDX-License-Identifier: MIT
// The wipe and the overwrite question, said as the desktop program says them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/FileTest.h"
#include "commands/MessageBoxVoice.h"
#include "container/CoreTestHooks.h"
#include "container/FileCipher.h"
#include "tests/support/Unprivileged.h"

using qvtest::Exists;
using qvtest::ReadAll;
using qvtest::SampleBytes;
using qvtest::WriteAll;
using Bytes = std::vector<unsigned char>;

namespace {

struct Overwrite {
    unsigned char fill;
    Bytes content;     // the file after the overwrite
    bool writable;     // owner write permission at that moment
};
std::vector<Overwrite> g_overwrites;
std::vector<std::size_t> g_pieces;

// (A look that opens nothing: an open would wait for the wipe's lease.)
void RecordOverwrite(const char* path, unsigned char fill) {
    struct stat st;
    ::stat(path, &st);
    g_overwrites.push_back({fill, {}, (st.st_mode & S_IWUSR) != 0});
}
void RecordPiece(std::size_t size) { g_pieces.push_back(size); }
// What each commit to the device found in the file (read on the wipe's descriptor): the whole
// overwrite must precede it.
std::vector<Overwrite> g_syncs;
void RecordSync(const char*, unsigned char fill, int fd) {
    struct stat st;
    ::fstat(fd, &st);
    Bytes content(static_cast<std::size_t>(st.st_size));
    if (!content.empty() && ::pread(fd, content.data(), content.size(), 0) != st.st_size) content.clear();
    g_syncs.push_back({fill, content, true});
}

std::string WipeMessage(const std::string& path) {
    return "Could not wipe " + path + ", moving to next file.";
}

class WipeTest : public qvtest::FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        g_overwrites.clear();
        g_pieces.clear();
        g_syncs.clear();
        qv::hooks::afterOverwrite = RecordOverwrite;
        qv::hooks::beforeWipePiece = RecordPiece;
        qv::hooks::afterWipeSync = RecordSync;
    }
    void TearDown() override {
        qv::hooks::afterOverwrite = nullptr;
        qv::hooks::beforeWipePiece = nullptr;
        qv::hooks::afterWipeSync = nullptr;
        qv::hooks::beforeWipeUnlink = nullptr;
        FileTest::TearDown();
    }
    std::vector<unsigned char> Fills() const {
        std::vector<unsigned char> fills;
        for (const auto& o : g_overwrites) fills.push_back(o.fill);
        return fills;
    }
    // A wipe as the desktop program does it: its outcome, said (without expected, as the Wipe
    // command's).
    qv::WipeOutcome Wipe(const std::string& path, int passes, const qv::FileIdentity* expected = nullptr) {
        const qv::WipeOutcome wiped = FileCipher::WipeFile(path.c_str(), passes, expected);
        voice.SayWipe(path.c_str(), wiped, expected == nullptr);
        return wiped;
    }
    qv::MessageBoxVoice voice;
};

TEST_F(WipeTest, EachPassWritesAA55And00OverTheWholeFileThenDeletes) {
    // (more pieces than one write takes, the last one short)
    constexpr std::size_t kSize = 17 * 4096 + 368;
    const std::string path = Path("secret");
    WriteAll(path, SampleBytes(kSize));
    Wipe(path, 2);
    EXPECT_EQ(Fills(), (std::vector<unsigned char>{0xAA, 0x55, 0x00, 0xAA, 0x55, 0x00}));
    // Every overwrite is committed to the device once it is whole, before the next begins.
    ASSERT_EQ(g_syncs.size(), 6u);
    for (std::size_t i = 0; i < g_syncs.size(); ++i) {
        EXPECT_EQ(g_syncs[i].fill, g_overwrites[i].fill);
        EXPECT_TRUE(g_syncs[i].content == Bytes(kSize, g_syncs[i].fill));
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(prompter->shown.empty());
}

TEST_F(WipeTest, PieceSizes) {
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {0, {}}, {1, {1}}, {4096, {4096}}, {4097, {4096, 1}}, {10000, {4096, 4096, 1808}}};
    for (const auto& [size, pieces] : cases) {
        SCOPED_TRACE(size);
        g_overwrites.clear();
        g_pieces.clear();
        WriteAll(Path("f"), SampleBytes(size));
        Wipe(Path("f"), 1);
        std::vector<std::size_t> expected;
        for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pieces.begin(), pieces.end());
        EXPECT_EQ(g_pieces, expected);
        EXPECT_EQ(g_overwrites.size(), 3u);  // an empty file too is opened three times
        EXPECT_FALSE(Exists(Path("f")));
    }
    EXPECT_TRUE(prompter->shown.empty());
}

TEST_F(WipeTest, NoPassesDeletesWithoutWriting) {
    for (const int passes : {0, -1}) {
        WriteAll(Path("f"), SampleBytes(100));
        Wipe(Path("f"), passes);
        EXPECT_FALSE(Exists(Path("f"))) << passes;
    }
    EXPECT_TRUE(g_overwrites.empty());
    EXPECT_TRUE(prompter->shown.empty());
    // A directory is never removed, not even with no passes.
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0700), 0);
    Wipe(Path("d"), 0);
    EXPECT_TRUE(Exists(Path("d")));
}

TEST_F(WipeTest, ReadOnlyFileIsMadeWritableWipedAndDeleted) {
    WriteAll(Path("ro"), SampleBytes(50));
    ASSERT_EQ(::chmod(Path("ro").c_str(), 0444), 0);
    Wipe(Path("ro"), 1);
    ASSERT_EQ(g_overwrites.size(), 3u);
    EXPECT_TRUE(g_overwrites[0].writable);
    EXPECT_FALSE(Exists(Path("ro")));
    EXPECT_TRUE(prompter->shown.empty());
}

// (Root may delete from a read-only folder: the wipe runs as nobody, on nobody's file.)
TEST_F(WipeTest, FileThatCannotBeDeletedHoldsZeros) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("keep").c_str(), 0700), 0);
    const std::string path = Path("keep/f");
    WriteAll(path, SampleBytes(10));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(Path("keep").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(Path("keep").c_str(), 0500), 0);
    EXPECT_EQ(qvtest::AsNobody([&] {
                  const qv::WipeOutcome wiped = Wipe(path, 1);
                  return wiped.result == qv::WipeResult::NotDeleted &&
                         wiped.reason.what == qv::WipeReason::What::NotDeleted &&
                         wiped.reason.osError == EACCES &&
                         prompter->shown.empty();
              }),
              0);
    EXPECT_TRUE(ReadAll(path) == Bytes(10, 0));
}

// Other names of the file reach the same data: the wipe leaves it as it is, with a message
// that says why (asked by name), or the wipe's own message (after an encryption, whose front
// end gives the reason). Whichever name comes first.
TEST_F(WipeTest, AFileWithOtherNamesIsNotWiped) {
    const Bytes content = SampleBytes(3000);
    WriteAll(Path("a"), content);
    ASSERT_EQ(::link(Path("a").c_str(), Path("b").c_str()), 0);
    for (const char* name : {"a", "b"}) {
        SCOPED_TRACE(name);
        prompter->shown.clear();
        EXPECT_EQ(Wipe(Path(name), 1).result, qv::WipeResult::OtherNames);
        EXPECT_EQ(Texts(), std::vector<std::string>{
                               "Could not wipe " + Path(name) + ": the file has other names (hard links), and "
                               "the wipe would destroy their data too. It was kept; moving to next file."});
        struct stat st;
        ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
        prompter->shown.clear();
        const qv::FileIdentity read = qv::FileIdentity::Of(st);
        const qv::WipeOutcome wiped = Wipe(Path(name), 1, &read);
        EXPECT_EQ(wiped.result, qv::WipeResult::OtherNames);
        EXPECT_EQ(wiped.reason.what, qv::WipeReason::What::OtherNames);
        EXPECT_EQ(Texts(), std::vector<std::string>{WipeMessage(Path(name))});
    }
    EXPECT_TRUE(g_overwrites.empty());
    EXPECT_TRUE(ReadAll(Path("a")) == content);
    EXPECT_TRUE(ReadAll(Path("b")) == content);
}

// Another program that opens the file for writing during the wipe (the wipe holds a lease on
// it) stops the wipe: the file is kept, partly overwritten, and the opener goes on.
int g_openedForWriting = 0;
std::string g_rewritten;
void OpenForWritingDuringSecondOverwrite(std::size_t) {
    if (g_overwrites.size() != 1 || g_openedForWriting != 0) return;
    const int fd = ::open(g_rewritten.c_str(), O_WRONLY | O_NONBLOCK);
    g_openedForWriting = fd >= 0 ? 1 : errno;
    if (fd >= 0) ::close(fd);
}

TEST_F(WipeTest, AnOpenForWritingDuringTheWipeStopsIt) {
    g_rewritten = Path("f");
    g_openedForWriting = 0;
    WriteAll(g_rewritten, SampleBytes(10000));
    qv::hooks::beforeWipePiece = OpenForWritingDuringSecondOverwrite;
    const qv::WipeOutcome wiped = Wipe(g_rewritten, 2);
    EXPECT_EQ(wiped.result, qv::WipeResult::Changed);
    EXPECT_EQ(wiped.reason.what, qv::WipeReason::What::OpenedForWriting);
    EXPECT_TRUE(wiped.reason.overwritten);
    EXPECT_EQ(g_openedForWriting, EWOULDBLOCK);  // the lease held the opener back
    EXPECT_EQ(Fills(), std::vector<unsigned char>{0xAA});
    EXPECT_EQ(Texts(), std::vector<std::string>{WipeMessage(g_rewritten)});
    EXPECT_TRUE(Exists(g_rewritten));
    const int fd = ::open(g_rewritten.c_str(), O_WRONLY | O_NONBLOCK);  // no longer held back
    EXPECT_GE(fd, 0);
    ::close(fd);

    // A reader's open gives the lease up, and the wipe goes on to the end.
    g_overwrites.clear();
    prompter->shown.clear();
    qv::hooks::beforeWipePiece = [](std::size_t) {
        if (g_overwrites.size() != 1) return;
        const int reader = ::open(g_rewritten.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader >= 0) ::close(reader);
    };
    EXPECT_EQ(Wipe(g_rewritten, 1).result, qv::WipeResult::Done);
    EXPECT_EQ(Fills(), (std::vector<unsigned char>{0xAA, 0x55, 0x00}));
    EXPECT_TRUE(prompter->shown.empty());
}

// A wipe refused before anything was overwritten leaves a read-only file as it was: the lock
// of another open is seen before the owner's write permission is added, and a refusal found
// only once the file is open for writing (another program's lease, another program's open for
// writing) takes the permission away again.
void OpenForWritingOnce(std::size_t) {
    qv::hooks::beforeWipePiece = nullptr;
    const int fd = ::open(g_rewritten.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

TEST_F(WipeTest, ARefusedWipeLeavesAReadOnlyFileAsItWas) {
    using What = qv::WipeReason::What;
    enum class Other { Lock, Lease, Writer };  // what another open does
    const struct {
        const char* name;
        Other other;
        What what;
        int osError;
        bool sameChangeTime;  // (seen before the permission is added)
    } cases[] = {
        {"locked", Other::Lock, What::Locked, EWOULDBLOCK, true},
        {"leased", Other::Lease, What::CannotOpen, EWOULDBLOCK, false},
        {"opened for writing", Other::Writer, What::OpenedForWriting, 0, false},
    };
    const Bytes content = SampleBytes(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter->shown.clear();
        g_rewritten = Path(c.name);
        WriteAll(g_rewritten, content);
        ASSERT_EQ(::chmod(g_rewritten.c_str(), 0444), 0);
        int other = -1;
        if (c.other == Other::Writer) {
            qv::hooks::beforeWipePiece = OpenForWritingOnce;  // once the wipe holds its lease
        } else {
            other = ::open(g_rewritten.c_str(), O_RDONLY);
            (void)::fcntl(other, F_SETSIG, SIGURG);  // a lease's break: no SIGIO to end the test
            ASSERT_EQ(c.other == Other::Lock ? ::flock(other, LOCK_EX | LOCK_NB) : ::fcntl(other, F_SETLEASE, F_RDLCK),
                      0);
        }
        struct stat before, after;
        ASSERT_EQ(::stat(g_rewritten.c_str(), &before), 0);
        const qv::WipeOutcome wiped = Wipe(g_rewritten, 1);
        ASSERT_EQ(::stat(g_rewritten.c_str(), &after), 0);
        if (other >= 0) ::close(other);
        EXPECT_EQ(wiped.result, qv::WipeResult::Failed);
        EXPECT_EQ(wiped.reason.what, c.what);
        EXPECT_EQ(wiped.reason.osError, c.osError);
        EXPECT_FALSE(wiped.reason.overwritten);
        EXPECT_EQ(Texts(), std::vector<std::string>{WipeMessage(g_rewritten)});
        EXPECT_EQ(after.st_mode & 07777, 0444u);
        if (c.sameChangeTime) {
            EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
            EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
        }
        EXPECT_TRUE(ReadAll(g_rewritten) == content);
    }
    EXPECT_TRUE(g_overwrites.empty());
}

// Opens anywhere in a file of many pieces (several go out in one write): an open for writing
// stops the wipe before anything more reaches the file, from its piece on nothing of the
// overwrite is written; a reader's open lets the wipe go on, and a writer after it is still seen.
struct MidWipeOpen {
    std::size_t overwrite;  // overwrites done when it comes
    std::size_t piece;      // before this piece of the next (from 0)
    int flags;
};
std::vector<MidWipeOpen> g_opens;
std::size_t g_piece = 0;
std::size_t g_lastOverwrites = 0;
void OpenAtPiece(std::size_t) {
    if (g_overwrites.size() != g_lastOverwrites) {
        g_lastOverwrites = g_overwrites.size();
        g_piece = 0;
    }
    for (const MidWipeOpen& open : g_opens) {
        if (open.overwrite != g_overwrites.size() || open.piece != g_piece) continue;
        const int fd = ::open(g_rewritten.c_str(), open.flags | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    ++g_piece;
}

TEST_F(WipeTest, AnOpenAnywhereInTheFileIsSeen) {
    constexpr std::size_t kPieces = 25;
    const struct {
        std::vector<MidWipeOpen> opens;
        qv::WipeResult result;
        std::vector<unsigned char> fills;
    } cases[] = {
        {{{1, 3, O_WRONLY}}, qv::WipeResult::Changed, {0xAA}},
        {{{1, 20, O_WRONLY}}, qv::WipeResult::Changed, {0xAA}},
        {{{0, 20, O_RDONLY}, {1, 5, O_RDONLY}}, qv::WipeResult::Done, {0xAA, 0x55, 0x00}},
        {{{0, 20, O_RDONLY}, {1, 20, O_WRONLY}}, qv::WipeResult::Changed, {0xAA}},
    };
    g_rewritten = Path("f");
    qv::hooks::beforeWipePiece = OpenAtPiece;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opens.back().piece);
        g_overwrites.clear();
        g_opens = c.opens;
        g_piece = 0;
        g_lastOverwrites = 0;
        WriteAll(g_rewritten, SampleBytes(kPieces * 4096));
        EXPECT_EQ(Wipe(g_rewritten, 1).result, c.result);
        EXPECT_EQ(Fills(), c.fills);
        if (c.result == qv::WipeResult::Done) {
            EXPECT_FALSE(Exists(g_rewritten));
            continue;
        }
        // Before the open: the first fill or the second; from its piece on, the first only.
        const Bytes content = ReadAll(g_rewritten);
        ASSERT_EQ(content.size(), kPieces * 4096);
        const std::size_t from = c.opens.back().piece * 4096;
        EXPECT_TRUE(std::all_of(content.begin(), content.begin() + from,
                                [](unsigned char b) { return b == 0xAA || b == 0x55; }));
        EXPECT_TRUE(std::all_of(content.begin() + from, content.end(), [](unsigned char b) { return b == 0xAA; }));
    }
}

// A program that had the file open before the wipe began (so that no lease could be had) and
// writes to it between two overwrites: the next overwrite finds the file changed and stops.
int g_earlierWriter = -1;
void AppendAfterFirstOverwrite(const char*, unsigned char fill, int) {
    if (fill == 0xAA && g_earlierWriter >= 0) (void)!::write(g_earlierWriter, "NEW", 3);
}

TEST_F(WipeTest, AChangeBetweenOverwritesStopsTheWipe) {
    WriteAll(Path("f"), SampleBytes(5000));
    g_earlierWriter = ::open(Path("f").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(g_earlierWriter, 0);
    qv::hooks::afterWipeSync = AppendAfterFirstOverwrite;
    const qv::WipeOutcome wiped = Wipe(Path("f"), 1);
    EXPECT_EQ(wiped.result, qv::WipeResult::Changed);
    EXPECT_EQ(wiped.reason.what, qv::WipeReason::What::ChangedDuringWipe);
    EXPECT_TRUE(wiped.reason.overwritten);
    ::close(g_earlierWriter);
    g_earlierWriter = -1;
    EXPECT_EQ(Texts(), std::vector<std::string>{WipeMessage(Path("f"))});
    Bytes expected(5003, 0xAA);
    std::copy_n("NEW", 3, expected.end() - 3);
    EXPECT_TRUE(ReadAll(Path("f")) == expected);  // its new data stay
}

// The name is removed only while it leads to the file wiped.
TEST_F(WipeTest, ANameThatLeadsElsewhereAtTheEndIsKept) {
    WriteAll(Path("f"), SampleBytes(100));
    qv::hooks::beforeWipeUnlink = [](const char* path) {
        const std::string moved = std::string(path) + ".moved";
        ::rename(path, moved.c_str());
        WriteAll(path, {'o', 't', 'h', 'e', 'r'});
    };
    const qv::WipeOutcome result = Wipe(Path("f"), 1);
    qv::hooks::beforeWipeUnlink = nullptr;
    EXPECT_EQ(result.result, qv::WipeResult::NotDeleted);
    EXPECT_EQ(result.reason.what, qv::WipeReason::What::NotDeleted);
    EXPECT_EQ(result.reason.osError, 0);  // the name leads to another file now
    EXPECT_TRUE(ReadAll(Path("f")) == Bytes({'o', 't', 'h', 'e', 'r'}));
    EXPECT_TRUE(ReadAll(Path("f.moved")) == Bytes(100, 0));
}

// Each file that cannot be wiped gets the one message, stays as it was, and the outcome says why
// (as the wipe found it on the descriptor: for a front end to tell).
TEST_F(WipeTest, UnopenableFileGivesOneMessageAndStays) {
    using What = qv::WipeReason::What;
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // not a file: never written to
    const Bytes content = SampleBytes(300);
    WriteAll(Path("locked"), content);
    const int fd = ::open(Path("locked").c_str(), O_RDONLY);  // another program's lock
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The file that was read, then written again before the wipe.
    WriteAll(Path("changed"), content);
    struct stat st;
    ASSERT_EQ(::stat(Path("changed").c_str(), &st), 0);
    const qv::FileIdentity read = qv::FileIdentity::Of(st);
    WriteAll(Path("changed"), SampleBytes(301));
    const struct {
        const char* name;
        const qv::FileIdentity* expected;
        What what;
        int osError;
    } table[] = {
        {"dir", nullptr, What::NotRegular, 0},       {"fifo", nullptr, What::NotRegular, 0},
        {"vanished", nullptr, What::CannotOpen, ENOENT}, {"locked", nullptr, What::Locked, EWOULDBLOCK},
        {"changed", &read, What::ChangedSinceRead, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        prompter->shown.clear();
        const qv::WipeOutcome wiped = Wipe(Path(c.name), 3, c.expected);
        EXPECT_EQ(wiped.result, qv::WipeResult::Failed);
        EXPECT_EQ(wiped.reason.what, c.what);
        EXPECT_EQ(wiped.reason.osError, c.osError);
        EXPECT_FALSE(wiped.reason.overwritten);
        ASSERT_EQ(prompter->shown.size(), 1u);
        EXPECT_EQ(prompter->shown[0].text, WipeMessage(Path(c.name)));
        EXPECT_EQ(prompter->shown[0].caption, "Error");
        EXPECT_EQ(prompter->shown[0].style, 0u);
    }
    ::close(fd);
    EXPECT_TRUE(g_overwrites.empty());
    EXPECT_TRUE(Exists(Path("dir")));
    EXPECT_TRUE(Exists(Path("fifo")));
    EXPECT_TRUE(ReadAll(Path("locked")) == content);
    EXPECT_TRUE(ReadAll(Path("changed")) == SampleBytes(301));
}

// The target of a link may be any file anywhere: the wipe refuses the link and changes
// neither it nor its target (not even the target's permissions).
TEST_F(WipeTest, SymbolicLinkIsNotFollowed) {
    const Bytes content = SampleBytes(5000);
    WriteAll(Path("target"), content);
    ASSERT_EQ(::chmod(Path("target").c_str(), 0444), 0);
    ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
    const qv::WipeOutcome wiped = Wipe(Path("link"), 2);
    EXPECT_EQ(wiped.reason.what, qv::WipeReason::What::NotRegular);
    EXPECT_EQ(wiped.reason.osError, ELOOP);
    EXPECT_EQ(Texts(), std::vector<std::string>{WipeMessage(Path("link"))});
    EXPECT_TRUE(g_overwrites.empty());
    EXPECT_TRUE(ReadAll(Path("target")) == content);
    struct stat st;
    ASSERT_EQ(::lstat(Path("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_EQ(::lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(WipeTest, WriteFailureIsReportedAndTheFileStays) {
    WriteAll(Path("f"), SampleBytes(10000));
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;  // writes past 4096 bytes fail
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const qv::WipeOutcome wiped = Wipe(Path("f"), 1);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(wiped.result, qv::WipeResult::Failed);
    EXPECT_EQ(wiped.reason.what, qv::WipeReason::What::WriteFailed);
    EXPECT_EQ(wiped.reason.osError, EFBIG);
    EXPECT_EQ(Texts(), std::vector<std::string>{WipeMessage(Path("f"))});
    EXPECT_TRUE(g_overwrites.empty());
    EXPECT_TRUE(Exists(Path("f")));
}

TEST_F(WipeTest, ConfirmOverwrite) {
    WriteAll(Path("file"), {1, 2, 3});
    ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);

    EXPECT_TRUE(FileCipher::ConfirmOverwrite(Path("absent").c_str(), voice));
    EXPECT_TRUE(prompter->shown.empty());

    const struct {
        const char* name;
        int answer;
        bool result;
    } cases[] = {{"file", IDYES, true}, {"file", IDNO, false}, {"dir", IDYES, true}, {"dangling", IDNO, false}};
    for (const auto& c : cases) {
        for (const bool byEntry : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byEntry ? ", by its entry" : ", by name"));
            prompter->shown.clear();
            prompter->Answer(c.answer);
            qv::FileAt at;
            ASSERT_TRUE(qv::Locate(Path(c.name), at));
            EXPECT_EQ(byEntry ? FileCipher::ConfirmOverwrite(Path(c.name).c_str(), at, voice)
                              : FileCipher::ConfirmOverwrite(Path(c.name).c_str(), voice),
                      c.result);
            ASSERT_EQ(prompter->shown.size(), 1u);
            EXPECT_EQ(prompter->shown[0].text, Path(c.name) + " already exists, would you like to overwrite it?");
            EXPECT_EQ(prompter->shown[0].caption, "Confirm Overwrite");
            EXPECT_EQ(prompter->shown[0].style, MB_YESNO);
        }
    }
    qv::FileAt absent;
    ASSERT_TRUE(qv::Locate(Path("absent"), absent));
    EXPECT_TRUE(FileCipher::ConfirmOverwrite(Path("absent").c_str(), absent, voice));
    EXPECT_TRUE(FileCipher::ConfirmOverwrite(Path("absent").c_str(), qv::FileAt{}, voice));
    EXPECT_EQ(prompter->shown.size(), 1u);
    EXPECT_TRUE(ReadAll(Path("file")) == Bytes({1, 2, 3}));
    EXPECT_FALSE(Exists(Path("nowhere")));
}

}  // namespace
