// SPDX-License-Identifier: MIT
// One file's run: the first look at the source, its body, and placing its output.
#include "container/Engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "container/CoreTestHooks.h"
#include "container/EngineIo.h"
#include "container/FileBody.h"
#include "platform/base/Interruption.h"
#include "platform/base/Scrub.h"
#include "platform/base/StagedFile.h"

namespace qv::hooks {
void (*afterOutputSync)(const char*, bool) = nullptr;
}  // namespace qv::hooks

namespace qv {
namespace {

using engine::CheckBodyAhead;
using engine::IoError;
using engine::Kind;
using engine::PoolOf;

// What one file's run knows after its first look at the source, before any output exists.
struct FilePlan {
    const Codec* codec = nullptr;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
    std::uint64_t from = 0;  // where the body starts
    BodyLayout layout;       // decrypting
    std::uint64_t length = 0;
    bool text = false;       // the container is (to be) in a text form: the stream path runs it
};

std::uint64_t LengthOf(const struct stat& status) { return static_cast<std::uint64_t>(status.st_size); }

// The decoder's verdict on the first bytes of the file (head holds the first got of them): more are
// read while it asks for them (a long header).
HeaderVerdict JudgeHeader(Decoder& decoder, CFile& source, std::uint64_t length, const unsigned char* head,
                          std::size_t got) {
    HeaderVerdict verdict = decoder.Header(head, got, got == length);
    std::vector<unsigned char> more;
    while (verdict.kind == HeaderVerdict::Kind::NeedMore && got < length && verdict.bytes > got &&
           verdict.bytes <= Codec::kMaxReadHeaderBytes) {
        if (more.empty()) more.assign(head, head + got);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, verdict.bytes));
        more.resize(want);
        if (source.ReadAt(more.data() + got, static_cast<unsigned>(want - got), got) != want - got) {
            verdict.kind = HeaderVerdict::Kind::Refused;
            verdict.outcome = Outcome::Of(Kind::ReadFailed, ENODATA);
            break;
        }
        got = want;
        verdict = decoder.Header(more.data(), got, got == length);
    }
    SecureScrub(more.data(), more.size());
    return verdict;
}

// The first look: the source is a regular file; encrypting, it can be read and is not too long;
// decrypting, its codec, its header and its length are ones an encoder writes.
Outcome Begin(Direction way, const CodecChoice& choice, CFile& source, const struct stat& status, FilePlan& plan) {
    // The one place where a source that is not a regular file is refused: a device's or a
    // FIFO's length says nothing of what it holds, and an empty result would be reported done.
    if (!S_ISREG(status.st_mode)) return Outcome::Of(Kind::NotRegular);
    plan.length = LengthOf(status);
    try {
        if (way == Direction::Encrypt) {
            if (choice.codecs.empty()) return Outcome::Of(Kind::Unsupported, 0, Outcome::Reason::NoFormat);
            plan.codec = choice.codecs.front();
            // The source can be read before the output is made.
            unsigned char probe = 0;
            source.ReadAt(&probe, 1, 0);
            SecureScrub(&probe, 1);
            // Only a container that can be decrypted again is written.
            if (plan.length >= plan.codec->LengthLimit() ||
                plan.codec->ContainerBytes(plan.length) >= plan.codec->LengthLimit())
                return Outcome::Of(Kind::TooLarge);
            plan.text = plan.codec->NewTextWriter() != nullptr;
            if (!plan.text) plan.encoder = plan.codec->NewEncoder();
            return {};
        }
        unsigned char head[Codec::kMaxHeaderBytes];
        // At least a digest's worth is read, whatever the length says: a file that cannot be
        // read tells so here, before it is judged.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(plan.length, sizeof head));
        std::size_t got = source.ReadAt(head, static_cast<unsigned>(std::max<std::size_t>(want, 16)), 0);
        if (got < want) return Outcome::Of(Kind::ReadFailed, ENODATA);
        got = want;
        plan.codec = choice.For(head, got);
        if (plan.codec == nullptr) return Outcome::Of(Kind::Unsupported, 0, Outcome::Reason::UnknownFormat);
        if (plan.length >= plan.codec->LengthLimit()) return Outcome::Of(Kind::TooLarge);
        plan.text = plan.codec->NewTextReader(head, got) != nullptr;
        if (plan.text) {
            SecureScrub(head, got);
            return {};
        }
        plan.decoder = plan.codec->NewDecoder();
        const HeaderVerdict verdict = JudgeHeader(*plan.decoder, source, plan.length, head, got);
        SecureScrub(head, got);
        if (verdict.kind == HeaderVerdict::Kind::Refused) return verdict.outcome;
        if (verdict.kind == HeaderVerdict::Kind::NeedMore)
            return Outcome::Of(Kind::Damaged, 0, Outcome::Reason::ShortHeader);
        plan.from = verdict.bytes;
        return CheckBodyAhead(*plan.decoder, plan.length - plan.from, plan.length,
                              [&source](unsigned char* buffer, std::size_t count, std::uint64_t at) {
                                  return source.ReadAt(buffer, static_cast<unsigned>(count), at) == count;
                              },
                              plan.layout);
    } catch (const CFileException& e) {
        return Outcome::Of(e.m_lOsError == 0 ? Kind::Interrupted : Kind::ReadFailed, static_cast<int>(e.m_lOsError));
    }
}

// Plaintexts from this long get their output's room while their key is derived (on a file system
// that allocates as it writes, the writes then only copy): a hint, whatever becomes of it.
constexpr std::uint64_t kReserveFrom = 8u << 20;

// Decrypting, before the body: the key that opens the header, while the output's room is taken.
Outcome Open(const FilePlan& plan, CFile& output, const EngineOptions& options) {
    const std::uint64_t overhead = plan.codec->CipherPieceBytes() - plan.codec->PlainPieceBytes();
    const std::uint64_t plain = plan.layout.middlePieces * plan.codec->PlainPieceBytes() + plan.layout.lastBytes -
                                std::min<std::uint64_t>(plan.layout.lastBytes, overhead);
    if (plan.decoder->Waits() && PoolOf(options) != nullptr && plain >= kReserveFrom)
        (void)::fallocate(output.Descriptor(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(plain));
    return plan.decoder->Opened();
}

// Encrypting, a header that the encoder gives only once the body is done goes in last, into the
// room left for it.
void HeaderLast(Encoder& encoder, std::size_t room, CFile& output) {
    unsigned char header[Codec::kMaxHeaderBytes];
    std::size_t headerBytes = 0;
    const Outcome made = encoder.Header(header, headerBytes);
    if (!made.done()) throw made;
    if (headerBytes != room) throw Outcome::Of(Kind::WriteFailed, EINVAL);
    const int error = engine::WriteAllAt(output, header, headerBytes, 0);
    if (error != 0) throw IoError{Kind::WriteFailed, error};
}

// A container in a text form: the stream path, from the file's start to its end.
Outcome TextBody(Direction way, const Codec& codec, CFile& source, CFile& output, const EngineOptions& options) {
    EngineOptions streaming = options;
    if (streaming.stopRequested == nullptr) streaming.stopRequested = [] { return PendingInterrupt() != 0; };
    const CodecChoice choice{{&codec}};
    // (the stream path reads from the descriptor's place: the file's start, whatever read it before)
    if (::lseek(source.Descriptor(), 0, SEEK_SET) != 0) return Outcome::Of(Kind::ReadFailed, errno);
    Outcome result = RunStream(way, choice, source.Descriptor(), output.Descriptor(), streaming);
    result.bytesRead = result.bytesWritten = 0;
    return result;
}

Outcome Body(Direction way, FilePlan& plan, CFile& source, CFile& output, const EngineOptions& options) {
    if (plan.text) return TextBody(way, *plan.codec, source, output, options);
    Outcome result;
    try {
        engine::BodySpan span;
        unsigned char header[Codec::kMaxHeaderBytes] = {};
        std::size_t ahead = 0;  // encrypting: the room the header gets, given last
        if (way == Direction::Encrypt) {
            const Outcome begun = plan.encoder->Begin(ahead);
            if (!begun.done()) return begun;
            if (ahead > sizeof header) return Outcome::Of(Kind::WriteFailed, EINVAL);
            const Outcome made = ahead > 0 ? Outcome{} : plan.encoder->Header(header, span.headerBytes);
            if (!made.done()) return made;
            if (ahead > 0) span.headerBytes = ahead;
            const std::size_t piece = plan.codec->PlainPieceBytes();
            span.middle = plan.length == 0 ? 0 : (plan.length - 1) / piece;
            span.lastBytes = static_cast<std::size_t>(plan.length - span.middle * piece);
            span.header = header;
        } else {
            const Outcome opened = Open(plan, output, options);
            if (!opened.done()) return opened;
            span.from = plan.from;
            span.middle = plan.layout.middlePieces;
            span.lastBytes = plan.layout.lastBytes;
        }
        engine::RunFileBody(way, *plan.codec, plan.encoder.get(), plan.decoder.get(), source, output, options,
                            span);
        if (way == Direction::Encrypt) {
            if (ahead > 0) HeaderLast(*plan.encoder, ahead, output);
            const Outcome failed = plan.encoder->Failed();
            if (!failed.done()) return failed;
        }
    } catch (const IoError& e) {
        result = Outcome::Of(e.kind, e.osError);
    } catch (const Outcome& o) {
        result = o;
    }
    if (result.done() && options.cancel != nullptr && options.cancel->load()) result = Outcome::Of(Kind::Cancelled);
    return result;
}

}  // namespace

// ---- The source as one state ---------------------------------------------------------------

namespace {

// The engine's reads of a file report one that ends before the length its open saw as ENODATA:
// the lock on it is only advisory, and another program may cut it meanwhile.
Outcome Settled(const Outcome& outcome) {
    if (outcome.kind == Kind::ReadFailed && outcome.osError == ENODATA)
        return Outcome::Of(Kind::SourceChanged);
    return outcome;
}

// After the last read: the source is still the file its open saw, as it was then (device and
// inode, length, modification and change times to the nanosecond), and nothing follows the
// length it had. An output of a file written, cut, grown or replaced meanwhile holds neither
// state, and of a file that gives more bytes than its length (as the files of /proc do), a part.
Outcome ReadAsOneState(CFile& source, const struct stat& opened) {
    struct stat now {};
    if (::fstat(source.Descriptor(), &now) != 0) return Outcome::Of(Kind::ReadFailed, errno);
    if (!FileIdentity::Of(opened).UnchangedIn(now)) return Outcome::Of(Kind::SourceChanged);
    unsigned char beyond = 0;
    try {
        const unsigned more = source.ReadAt(&beyond, 1, LengthOf(opened));
        SecureScrub(&beyond, 1);
        if (more != 0) return Outcome::Of(Kind::SourceChanged);
    } catch (const CFileException& e) {
        return Outcome::Of(Kind::ReadFailed, static_cast<int>(e.m_lOsError));
    }
    return {};
}

// The outcome of a file's body once the source is looked at after its last read: a change
// meanwhile is the reason, whatever the body made of it (a decoder finds a file cut or rewritten
// under it damaged); else the body's own outcome.
Outcome AfterLastRead(const Outcome& body, CFile& source, const struct stat& opened) {
    if (!body.done() && body.kind != Kind::Damaged) return Settled(body);
    const Outcome state = ReadAsOneState(source, opened);
    return body.done() || state.kind == Kind::SourceChanged ? state : body;
}

}  // namespace

Outcome RunFile(Direction way, const CodecChoice& choice, CFile& source, const struct stat& status,
                CFile& output, const EngineOptions& options) {
    FilePlan plan;
    const Outcome begun = Begin(way, choice, source, status, plan);
    if (!begun.done()) return Settled(begun);
    return AfterLastRead(Body(way, plan, source, output, options), source, status);
}

// ---- One file by name ----------------------------------------------------------------------

namespace {

// The sync where a wipe follows or a file is replaced, the rename (or link), and the folder's
// sync when a wipe is to follow.
void Place(StagedFile& output, const FileTask& task) {
    if (task.syncToDevice || (task.mayReplace && output.FinalExists())) {
        output.File().Flush();
        if (hooks::afterOutputSync) hooks::afterOutputSync(task.destination, false);
    }
    output.Commit();
    if (task.syncToDevice) {
        const int error = output.SyncFolder();
        if (error != 0) throw CFileException::FromOsError(error);
        if (hooks::afterOutputSync) hooks::afterOutputSync(task.destination, true);
    }
}

}  // namespace

Outcome PlaceOutput(StagedFile& output, const FileTask& task, bool& placed) {
    placed = false;
    try {
        Place(output, task);
        placed = true;
        return {};
    } catch (const CFileException& e) {
        placed = output.committed();
        return Outcome::Of(Kind::WriteFailed, static_cast<int>(e.m_lOsError));
    } catch (const std::bad_alloc&) {
        placed = output.committed();
        return Outcome::Of(Kind::WriteFailed, ENOMEM);
    }
}

namespace {

Outcome RunTask(Direction way, const CodecChoice& choice, const FileTask& task, const EngineOptions& options) {
    CFile source;
    struct stat status {};
    CFileException error;
    const bool opened = task.sourceAt != nullptr
                            ? source.OpenAt(task.sourceAt->folder.fd(), task.sourceAt->name.c_str(),
                                            CFile::modeRead, &error, &status) != 0
                            : source.Open(task.source, CFile::modeRead, &error, &status) != 0;
    if (!opened) return Outcome::Of(Kind::SourceOpenFailed, static_cast<int>(error.m_lOsError));
    if (task.sourceRead != nullptr) *task.sourceRead = FileIdentity::Of(status);
    FilePlan plan;
    const Outcome begun = Begin(way, choice, source, status, plan);
    if (!begun.done()) return Settled(begun);

    std::optional<StagedFile> own;
    StagedFile& output = task.prepared != nullptr ? *task.prepared : own.emplace();
    // Refused: a folder that cannot be written, an entry that is not a regular file, the source.
    errno = 0;
    const bool made = task.destinationAt != nullptr
                          ? output.Create(task.destinationAt->folder, task.destinationAt->name.c_str(),
                                          &status, task.mayReplace, task.prepared != nullptr)
                          : output.Create(task.destination, &status, task.mayReplace, task.prepared != nullptr);
    if (!made) return Outcome::Of(Kind::OutputOpenFailed, errno);

    // Every road passes here, the work ahead's too: an output is kept only of a source that was
    // one state from its open to its last read.
    Outcome result = AfterLastRead(Body(way, plan, source, output.File(), options), source, status);
    // Nothing holds a source once it has been read; a close that fails fails the file.
    try {
        source.Close();
    } catch (const CFileException& e) {
        if (result.done()) result = Outcome::Of(Kind::ReadFailed, static_cast<int>(e.m_lOsError));
    }
    if (!result.done()) return result;  // the output goes with own, or with the caller's prepared
    output.TakeMetadataFrom(status);
    if (task.prepared != nullptr) return result;  // put in place by the caller, in its turn
    bool placed = false;
    return PlaceOutput(output, task, placed);
}

}  // namespace

Outcome RunFileTask(Direction way, const CodecChoice& choice, const FileTask& task, const EngineOptions& options) {
    // Memory that cannot be had (a buffer, a thread's record) fails this file alone: its output
    // goes as the run unwinds, and the batch goes on, or stops, as after any other failure.
    try {
        return RunTask(way, choice, task, options);
    } catch (const std::bad_alloc&) {
        return Outcome::Of(Kind::ReadFailed, ENOMEM);
    }
}

}  // namespace qv
