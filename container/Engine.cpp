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
using engine::WholeFailure;
using engine::WriteAll;

// What one file's run knows after its first look at the source, before any output exists.
struct FilePlan {
    const Codec* codec = nullptr;
    std::unique_ptr<Encoder> encoder;
    std::unique_ptr<Decoder> decoder;
    std::uint64_t from = 0;  // where the body starts
    BodyLayout layout;       // decrypting
    std::uint64_t length = 0;
};

std::uint64_t LengthOf(const struct stat& status) { return static_cast<std::uint64_t>(status.st_size); }

// The first look: the source is a regular file; encrypting, it can be read and is not too long;
// decrypting, its codec, its header and its length are ones an encoder writes.
Outcome Begin(Way way, const CodecChoice& choice, CFile& source, const struct stat& status, FilePlan& plan) {
    // The one place where a source that is not a regular file is refused: a device's or a
    // FIFO's length says nothing of what it holds, and an empty result would be reported done.
    if (!S_ISREG(status.st_mode)) return Outcome::Of(Kind::NotRegular);
    plan.length = LengthOf(status);
    try {
        if (way == Way::Encrypt) {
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
            if (plan.codec->RunsWhole()) return {};
            plan.encoder = plan.codec->NewEncoder();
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
        if (plan.codec->RunsWhole()) {
            SecureScrub(head, got);
            return {};
        }
        plan.decoder = plan.codec->NewDecoder();
        const HeaderVerdict verdict = plan.decoder->Header(head, got, got == plan.length);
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

// A codec that runs itself over the file from its start to its end.
Outcome WholeFileBody(Way way, const Codec& codec, CFile& source, std::uint64_t length, CFile& output,
                      const EngineOptions& options) {
    WholeFailure failure;
    std::uint64_t at = 0;
    WholeRun run;
    run.pool = PoolOf(options);
    run.inputBytes = length;
    run.reserve = [&output](std::uint64_t n) {
        if (n > 0) ::fallocate(output.Descriptor(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(n));
    };
    run.read = [&](unsigned char* buffer, std::size_t n) -> long {
        if (PendingInterrupt() != 0) {
            failure.Set(Outcome::Of(Kind::Interrupted));
            return -1;
        }
        if (options.cancel != nullptr && options.cancel->load()) {
            failure.Set(Outcome::Of(Kind::Cancelled));
            return -1;
        }
        try {
            const unsigned got = source.ReadAt(buffer, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)), at);
            at += got;
            if (options.bytesDone) options.bytesDone->store(at);
            return static_cast<long>(got);
        } catch (const CFileException& e) {
            failure.Set(Outcome::Of(e.m_lOsError == 0 ? Kind::Interrupted : Kind::ReadFailed,
                                    static_cast<int>(e.m_lOsError)));
            return -1;
        }
    };
    run.write = [&](const unsigned char* data, std::size_t n) {
        try {
            while (n > 0) {
                const std::size_t piece = std::min<std::size_t>(n, 1u << 30);
                WriteAll(output, data, piece);
                data += piece;
                n -= piece;
            }
            return true;
        } catch (const IoError& e) {
            failure.Set(Outcome::Of(e.kind, e.osError));
            return false;
        }
    };
    run.writeAt = [&](std::uint64_t offset, const unsigned char* data, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::pwrite(output.Descriptor(), data, n, static_cast<off_t>(offset));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failure.Set(Outcome::Of(Kind::WriteFailed, w < 0 ? errno : ENOSPC));
                return false;
            }
            data += w;
            offset += static_cast<std::uint64_t>(w);
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
    const Outcome result = codec.RunWhole(way == Way::Encrypt, run);
    if (failure.failed) return failure.outcome;
    return result;
}

Outcome Body(Way way, FilePlan& plan, CFile& source, CFile& output, const EngineOptions& options) {
    if (plan.codec->RunsWhole()) return WholeFileBody(way, *plan.codec, source, plan.length, output, options);
    Outcome result;
    try {
        engine::BodySpan span;
        unsigned char header[Codec::kMaxHeaderBytes];
        if (way == Way::Encrypt) {
            const Outcome made = plan.encoder->Header(header, span.headerBytes);
            if (!made.done()) return made;
            const std::size_t piece = plan.codec->PlainPieceBytes();
            span.middle = plan.length == 0 ? 0 : (plan.length - 1) / piece;
            span.lastBytes = static_cast<std::size_t>(plan.length - span.middle * piece);
            span.header = header;
        } else {
            span.from = plan.from;
            span.middle = plan.layout.middlePieces;
            span.lastBytes = plan.layout.lastBytes;
        }
        engine::RunFileBody(way, *plan.codec, plan.encoder.get(), plan.decoder.get(), source, output, options,
                            span);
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

Outcome RunFile(Way way, const CodecChoice& choice, CFile& source, const struct stat& status,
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

Outcome RunTask(Way way, const CodecChoice& choice, const FileTask& task, const EngineOptions& options) {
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

Outcome RunFileTask(Way way, const CodecChoice& choice, const FileTask& task, const EngineOptions& options) {
    // Memory that cannot be had (a buffer, a thread's record) fails this file alone: its output
    // goes as the run unwinds, and the batch goes on, or stops, as after any other failure.
    try {
        return RunTask(way, choice, task, options);
    } catch (const std::bad_alloc&) {
        return Outcome::Of(Kind::ReadFailed, ENOMEM);
    }
}

}  // namespace qv
