// SPDX-License-Identifier: MIT
// Secure wipe, and the look before an output is replaced.
//
// A wipe works on one descriptor of the file from the first overwrite to the last, locked
// (flock) against every other open of the program, and checks on it, before each overwrite,
// that it is still the file that was checked first: same device and inode, size, modification
// and change times (as the previous overwrite left them), and one name. Where the system grants
// it (the file's owner, or root), a write lease on that descriptor tells of every other open of
// the file: a reader's open gives the lease up and the wipe goes on (a reader adds nothing that
// could be lost); an open for writing, or a truncation, stops the wipe at once, so that what
// another program writes is never overwritten. The lease's signal is turned off (the lease is
// looked at before each write instead), and the opener waits only until the wipe has stopped.
//
// A read-only file is made writable for its owner only once nothing found on a read-only
// descriptor (its identity, its names, another open's lock) refuses the wipe, and through that
// descriptor: a refused wipe leaves such a file as it was. A wipe that stops later, or that
// leaves the file in place, takes that permission away again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "container/CoreTestHooks.h"
#include "container/FileCipher.h"
#include "container/Voice.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Folder.h"
#include "platform/base/Interruption.h"

namespace qv::hooks {
void (*afterOverwrite)(const char*, unsigned char) = nullptr;
void (*beforeWipePiece)(std::size_t) = nullptr;
void (*beforeSourceWipe)(const char*) = nullptr;
void (*afterWipeSync)(const char*, unsigned char, int) = nullptr;
void (*beforeWipeUnlink)(const char*) = nullptr;
}  // namespace qv::hooks

namespace {

constexpr std::size_t kPiece = 4096;  // the fill buffer: pieces of at most 4096 bytes
// The pieces go out this many at a time, in one write (each from the same fill buffer), with a
// look at the lease before each such write. Looking less often loses nothing: once another
// program opens the file, it waits in its open for the system's lease-break time (tens of
// seconds, /proc/sys/fs/lease-break-time) or until the lease is given up, and cannot write a
// byte meanwhile; 16 pieces are written in microseconds, so the wipe finds the break and stops
// long before then, and what it wrote meanwhile is only more of its own fill.
constexpr std::size_t kPiecesAWrite = 16;
constexpr unsigned char kFillValues[3] = {0xAA, 0x55, 0x00};
// Lengths are taken and counted down as off_t: files of 2 GiB and more are wiped over their
// whole length.
static_assert(sizeof(off_t) >= 8, "the wipe needs 64-bit file offsets");

using What = qv::WipeReason::What;

// How a step of the wipe ended: what is None when it went through.
struct Step {
    What what = What::None;
    int osError = 0;
    bool interrupted = false;

    bool done() const { return what == What::None && !interrupted; }
    static Step Stop(What what, int osError = 0) { return {what, osError, false}; }
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file being wiped: its descriptor (as a stream), what it was after the last step, and
// whether the lease is held.
class WipeTarget {
public:
    ~WipeTarget() {
        if (m_fd < 0) return;
        if (!m_removed) GiveBackMode(m_fd);  // the file stays: with its own mode
        ::close(m_fd);  // the lock and the lease go with it
    }

    // Opens the entry at for overwriting: a regular file only, never through a link, made
    // writable for its owner, locked, leased where the system grants it, and checked on that
    // descriptor (against expected, when given). Not done: why not. Whatever can refuse it
    // before the open for writing is found on a read-only descriptor, locked, before the
    // owner's write permission is added: a refused wipe leaves the file as it was.
    Step Open(const qv::FileAt& at, const qv::FileIdentity* expected) {
        const char* name = at.name.c_str();
        const int look = ::openat(at.folder.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (look < 0) return Step::Stop(errno == ELOOP ? What::NotRegular : What::CannotOpen, errno);
        struct stat first;
        Step step = Look(look, expected, first);
        if (step.done()) {
            // Writable for its owner, through the descriptor of the file looked at.
            if ((first.st_mode & S_IWUSR) == 0 && ::fchmod(look, (first.st_mode & 07777) | S_IWUSR) == 0) {
                m_addedWrite = true;
                m_mode = first.st_mode & 07777;
                (void)::fstat(look, &first);  // its change time is now the chmod's
            }
            step = OpenForWriting(at, first);
        }
        if (!step.done()) GiveBackMode(look);
        // Its lock goes with it (a write lease is had only with no other open of the file), and
        // is taken on the descriptor that writes: an open of the program that took it meanwhile
        // refuses the wipe, and the permission goes again.
        ::close(look);
        if (!step.done()) return step;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            return Step::Stop(errno == EWOULDBLOCK ? What::Locked : What::CannotOpen, errno);
        TakeLease();
        // The full check, on the descriptor that will write, now that nothing else of ours can
        // open the file: the file that was looked at (and is expected), unchanged since.
        struct stat st;
        if (::fstat(m_fd, &st) != 0) return Step::Stop(What::CannotOpen, errno);
        m_state = qv::FileIdentity::Of(first);
        if (!S_ISREG(st.st_mode) || !m_state.UnchangedIn(st)) return Step::Stop(What::ChangedSinceRead);
        if (expected != nullptr &&
            (expected->size != st.st_size || !SameTime(expected->modified, st.st_mtim)))
            return Step::Stop(What::ChangedSinceRead);
        if (st.st_nlink > 1) return Step::Stop(What::OtherNames);
        return {};
    }

    // The name was removed: what is left of the file is nobody's to give its mode back to.
    void Removed() { m_removed = true; }

    // Before an overwrite: still the file as the last step left it, one name, nobody writing.
    // Not None: what changed.
    What Unchanged() {
        if (!LeaseHolds()) return What::OpenedForWriting;
        if (!m_leased && m_leaseMayCome) TakeLease();  // a reader that held it open has gone
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || !m_state.UnchangedIn(st)) return What::ChangedDuringWipe;
        return st.st_nlink == 1 ? What::None : What::OtherNames;
    }

    // False when another program has opened the file for writing (or truncated it) since the
    // lease was taken: the lease is kept (the opener waits) until Release. A reader's open gives
    // the lease up at once; the wipe goes on without it.
    bool LeaseHolds() {
        if (!m_leased) return true;
        const int lease = ::fcntl(m_fd, F_GETLEASE);
        if (lease == F_WRLCK) return true;
        if (lease != F_RDLCK) return false;
        // A break for a reader asks for a read lease: the wipe goes on, and takes the lease
        // again before an overwrite once the reader has gone.
        Release();
        m_leaseMayCome = true;
        return true;
    }

    // Gives the lease up: whoever waits to open the file goes on. Nothing of the wipe is
    // written after it once the wipe has stopped.
    void Release() {
        if (!m_leased) return;
        (void)::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        m_leased = false;
    }

    // After an overwrite was committed: what it left.
    bool Record() {
        struct stat st;
        if (::fstat(m_fd, &st) != 0) return false;
        m_state = qv::FileIdentity::Of(st);
        return true;
    }

    const qv::FileIdentity& state() const { return m_state; }
    int fd() const { return m_fd; }
    // Some of the file was handed to be overwritten (it may have reached the file).
    bool overwritten() const { return m_overwritten; }
    void MarkOverwritten() { m_overwritten = true; }

private:
    // What the read-only descriptor look shows (first): a regular file, the one expected, with
    // one name, and no other open of the program holding it (locked by look, till it closes).
    static Step Look(int look, const qv::FileIdentity* expected, struct stat& first) {
        if (::fstat(look, &first) != 0) return Step::Stop(What::CannotOpen, errno);
        if (!S_ISREG(first.st_mode)) return Step::Stop(What::NotRegular);
        if (expected != nullptr && !expected->UnchangedIn(first)) return Step::Stop(What::ChangedSinceRead);
        if (first.st_nlink > 1) return Step::Stop(What::OtherNames);
        if (::flock(look, LOCK_EX | LOCK_NB) != 0)
            return Step::Stop(errno == EWOULDBLOCK ? What::Locked : What::CannotOpen, errno);
        return {};
    }

    // The descriptor that writes, by the same name, never through a link: of the file looked
    // at (first), or none.
    Step OpenForWriting(const qv::FileAt& at, const struct stat& first) {
        const int fd = ::openat(at.folder.fd(), at.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return Step::Stop(errno == ELOOP ? What::ChangedSinceRead : What::CannotOpen, errno);
        struct stat st;
        Step step;
        if (::fstat(fd, &st) != 0)
            step = Step::Stop(What::CannotOpen, errno);
        else if (st.st_dev != first.st_dev || st.st_ino != first.st_ino)
            step = Step::Stop(What::ChangedSinceRead);
        if (step.done())
            m_fd = fd;
        else
            ::close(fd);
        return step;
    }

    // The owner's write permission that the wipe added goes again, through fd (a descriptor of
    // the file it was added to), unless the mode was changed since.
    void GiveBackMode(int fd) {
        if (!m_addedWrite) return;
        m_addedWrite = false;
        struct stat st;
        if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) == (m_mode | S_IWUSR)) (void)::fchmod(fd, m_mode);
    }

    void TakeLease() {
        // The lease's signal would end the program (SIGIO); SIGURG is ignored unless handled,
        // and with no owner no signal is sent at all.
        (void)::fcntl(m_fd, F_SETSIG, SIGURG);
        if (::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0) {
            (void)::fcntl(m_fd, F_SETOWN, 0);
            m_leased = true;
            return;
        }
        // EAGAIN: another descriptor of the file is open (a reader, a writer); tried again
        // before each overwrite. Anything else (not the owner, no leases here): never.
        m_leaseMayCome = errno == EAGAIN;
    }

    int m_fd = -1;
    qv::FileIdentity m_state;
    bool m_leased = false;
    bool m_leaseMayCome = false;
    bool m_overwritten = false;
    bool m_addedWrite = false;  // the owner's write permission, added to m_mode by the wipe
    mode_t m_mode = 0;
    bool m_removed = false;
};

// Writes the pieces of a write (count of them from the fill buffer, the last one last bytes
// long, the others whole) at offset, in order; a short write goes on where it ended. False:
// errno tells why.
bool WritePieces(int fd, const unsigned char* fill, std::size_t count, std::size_t last, off_t offset) {
    const std::size_t length = (count - 1) * kPiece + last;
    std::size_t written = 0;
    while (written < length) {
        struct iovec pieces[kPiecesAWrite];
        std::size_t n = 0;
        std::size_t at = written;
        while (at < length) {
            const std::size_t within = at % kPiece;
            const std::size_t end = at / kPiece + 1 < count ? kPiece : last;
            pieces[n].iov_base = const_cast<unsigned char*>(fill) + within;
            pieces[n].iov_len = end - within;
            at += end - within;
            ++n;
        }
        const ssize_t w = ::pwritev(fd, pieces, static_cast<int>(n), offset + static_cast<off_t>(written));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(w);
    }
    return true;
}

// Writes fillByte over the whole length of the file, from offset 0 on, in pieces of at most
// 4096 bytes, and commits it to the device.
Step FillWithPattern(WipeTarget& target, unsigned char fillByte) {
    const off_t length = target.state().size;
    unsigned char fill[kPiece];
    std::memset(fill, fillByte, sizeof fill);
    Step result;
    off_t offset = 0;
    while (offset < length && !result.interrupted) {
        // The next pieces, up to a write's worth; a signal stops before the piece it comes at.
        std::size_t count = 0;
        std::size_t last = 0;
        off_t end = offset;
        while (count < kPiecesAWrite && end < length) {
            if (qv::PendingInterrupt() != 0) {
                result.interrupted = true;
                break;
            }
            const off_t remaining = length - end;
            last = remaining < static_cast<off_t>(kPiece) ? static_cast<std::size_t>(remaining) : kPiece;
            if (qv::hooks::beforeWipePiece) qv::hooks::beforeWipePiece(last);
            end += static_cast<off_t>(last);
            ++count;
        }
        if (count == 0) break;
        // Nothing is written once the file is another program's.
        if (!target.LeaseHolds()) {
            result = Step::Stop(What::OpenedForWriting);
            break;
        }
        target.MarkOverwritten();
        if (!WritePieces(target.fd(), fill, count, last, offset)) {
            result = Step::Stop(What::WriteFailed, errno);
            break;
        }
        offset = end;
    }
    if (result.what == What::OpenedForWriting) return result;
    // What was written is committed even when the wipe stops: the file is partly overwritten.
    if (::fsync(target.fd()) != 0) {
        if (result.what == What::None) result = Step::Stop(What::WriteFailed, errno);
    }
    return result;
}

// One complete overwrite on the open file.
Step OverwriteFile(WipeTarget& target, const char* path, unsigned char fillByte) {
    const What changed = target.Unchanged();
    if (changed != What::None) return Step::Stop(changed);
    const Step result = FillWithPattern(target, fillByte);
    if (!result.done()) return result;
    if (!target.LeaseHolds()) return Step::Stop(What::OpenedForWriting);
    if (!target.Record()) return Step::Stop(What::WriteFailed, errno);
    if (qv::hooks::afterWipeSync) qv::hooks::afterWipeSync(path, fillByte, target.fd());
    if (qv::hooks::afterOverwrite) qv::hooks::afterOverwrite(path, fillByte);
    return {};
}

// Removes the name when it still leads to the file wiped. Not done: why not (osError 0: the
// name leads to another file now).
Step RemoveWiped(const qv::FileAt& at, const qv::FileIdentity& wiped, const char* path) {
    if (qv::hooks::beforeWipeUnlink) qv::hooks::beforeWipeUnlink(path);
    struct stat st;
    if (::fstatat(at.folder.fd(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Step::Stop(What::NotDeleted, errno);
    if (!wiped.SameFileAs(st)) return Step::Stop(What::NotDeleted);
    if (::unlinkat(at.folder.fd(), at.name.c_str(), 0) != 0) return Step::Stop(What::NotDeleted, errno);
    return {};
}

// The outcome of a wipe that stopped for step's reason: a file found changed before anything of
// it was overwritten was not touched (a failure like any refusal); once overwriting began, a
// change by another program leaves it partly overwritten.
qv::WipeOutcome Stopped(const WipeTarget& target, Step step) {
    qv::WipeOutcome outcome;
    outcome.reason = {step.what, step.osError, target.overwritten()};
    const bool byAnother = step.what == What::OpenedForWriting || step.what == What::ChangedDuringWipe ||
                           step.what == What::OtherNames;
    if (!target.overwritten()) {
        if (step.what == What::ChangedDuringWipe) outcome.reason.what = What::ChangedSinceRead;
        outcome.result = step.what == What::OtherNames ? qv::WipeResult::OtherNames : qv::WipeResult::Failed;
        return outcome;
    }
    if (step.what == What::OtherNames) outcome.reason.what = What::ChangedDuringWipe;  // a name made meanwhile
    outcome.result = byAnother ? qv::WipeResult::Changed : qv::WipeResult::Failed;
    return outcome;
}

}  // namespace

qv::WipeOutcome FileCipher::WipeFile(const char* path, int passes, const qv::FileIdentity* expected,
                                     const qv::FileAt* at) {
    if (expected != nullptr && qv::hooks::beforeSourceWipe) qv::hooks::beforeSourceWipe(path);
    qv::FileAt located;
    if (at == nullptr) {
        if (!qv::Locate(path, located)) return {qv::WipeResult::Failed, {What::CannotOpen, errno, false}};
        at = &located;
    }
    WipeTarget target;
    const Step opened = target.Open(*at, expected);
    if (!opened.done()) {
        target.Release();
        return Stopped(target, opened);
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (const unsigned char fill : kFillValues) {
            const Step step = OverwriteFile(target, path, fill);
            if (step.done()) continue;
            target.Release();  // whoever waits to open the file goes on at once
            if (step.interrupted) return {qv::WipeResult::Interrupted, {What::None, 0, target.overwritten()}};
            return Stopped(target, step);
        }
    }
    const What changed = target.Unchanged();
    if (changed != What::None) {
        target.Release();
        return Stopped(target, Step::Stop(changed));
    }
    const Step removed = RemoveWiped(*at, target.state(), path);
    if (!removed.done()) return {qv::WipeResult::NotDeleted, {removed.what, removed.osError, true}};
    target.Removed();
    return {};
}

bool FileCipher::ConfirmOverwrite(const char* path, qv::Voice& voice) {
    return !qv::PathExists(path) || voice.MayReplace(path);
}

bool FileCipher::ConfirmOverwrite(const char* path, const qv::FileAt& at, qv::Voice& voice) {
    struct stat st;
    if (!at.valid() || ::fstatat(at.folder.fd(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    return voice.MayReplace(path);
}
