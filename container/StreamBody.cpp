// SPDX-License-Identifier: MIT
// Streams: a body read once from its start to its end and written once, encrypting or
// decrypting, in rounds whose middle pieces may be spread over the batch's pool.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "container/Engine.h"
#include "container/EngineIo.h"
#include "container/StreamIo.h"
#include "container/WorkerPool.h"
#include "platform/base/Scrub.h"

namespace qv {
namespace {

using engine::CheckBodyAhead;
using engine::JobPieces;
using engine::kMinJobPieceBytes;
using engine::Kind;
using engine::KnownLength;
using engine::kPartBytes;
using engine::PoolOf;
using engine::ReadAtOffset;
using engine::RoomInPipe;
using engine::RoundsWritten;
using engine::Stream;
using engine::WholeFailure;
using engine::WorkBuffer;

// Stream reads ask for this much or more: whole .qvn chunks, several age pieces; with the pool,
// a part of a file's size, whose pieces are spread over the threads.
constexpr std::size_t kStreamRead = 16 * 4016;

std::size_t StreamRead(const EngineOptions& options) {
    WorkerPool* pool = PoolOf(options);
    return pool != nullptr && pool->Threads() > 0 ? kPartBytes : kStreamRead;
}

// A round read ahead is enciphered in this many pool pieces, whatever the pool's size: two threads
// keep up with the pipes, and each one more only adds wake-ups (docs/performance.md, "Notes moved
// from the engine's code").
constexpr std::size_t kStreamSharing = 2;

// A stream's middle pieces in a round: on the calling thread, or spread over the pool (and
// awaited) where there are enough of them; the bytes are the same either way.
class StreamPieces {
public:
    StreamPieces(const EngineOptions& options, std::size_t inPiece, std::size_t outPiece)
        : m_pool(PoolOf(options)), m_inPiece(inPiece), m_outPiece(outPiece) {
        if (m_pool != nullptr && m_pool->Threads() == 0) m_pool = nullptr;
    }

    // Whether a round is enciphered while the next is read: with two threads of the pool or more
    // (three processors), so that the reader, the pieces and the writer each have one. On two, the
    // calling thread takes part in the pieces before it reads again: there the threads of one
    // round at a time only took turns on the processors, and overlapping was slower.
    bool Overlaps() const { return m_pool != nullptr && m_pool->Threads() >= 2; }

    StreamPieces(const StreamPieces&) = delete;
    StreamPieces& operator=(const StreamPieces&) = delete;
    // Declared after the buffers its pieces are in: a round still in the pool's hands is awaited
    // before they go, however the body ends.
    ~StreamPieces() { (void)Wait(); }

    // Encrypting (decoder null) or decrypting count pieces from piece number index on: false when
    // a piece is damaged.
    bool Run(const Encoder* encoder, const Decoder* decoder, const unsigned char* in, unsigned char* out,
             std::uint64_t index, std::size_t count) {
        Start(encoder, decoder, in, out, index, count);
        return Wait();
    }

    // As Run, but spread over the pool the pieces are only handed over: the calling thread reads
    // the next round meanwhile, then takes what is left of them in Wait. Without the pool, or for
    // a few pieces, they are done here.
    void Start(const Encoder* encoder, const Decoder* decoder, const unsigned char* in, unsigned char* out,
               std::uint64_t index, std::size_t count) {
        m_encoder = encoder;
        m_decoder = decoder;
        m_in = in;
        m_out = out;
        m_index = index;
        m_count = count;
        m_damaged.store(false, std::memory_order_relaxed);
        const std::uint64_t threshold = engine::ParallelThreshold();
        if (m_pool == nullptr || count < 2 || count * m_inPiece < threshold) {
            Transform(0, count);
        } else {
            const std::size_t minPieces = std::max<std::size_t>(1, kMinJobPieceBytes / m_inPiece);
            std::size_t jobs = JobPieces(*m_pool, count, minPieces);
            if (Overlaps()) jobs = std::min<std::size_t>(jobs, kStreamSharing);
            m_perJob = (count + jobs - 1) / jobs;
            WorkerPool::Job job;
            job.run = &StreamPieces::RunPiece;
            job.context = this;
            job.shared = true;
            job.pieces = static_cast<unsigned>((count + m_perJob - 1) / m_perJob);
            m_ticket = m_pool->Post(job);
            m_posted = true;
        }
    }

    // Until the pieces started last are done: false when one of them is damaged.
    bool Wait() noexcept {
        if (m_posted) {
            m_pool->Finish(m_ticket);
            m_posted = false;
        }
        return !m_damaged.load(std::memory_order_relaxed);
    }

private:
    static void RunPiece(void* context, unsigned piece) noexcept {
        auto& self = *static_cast<StreamPieces*>(context);
        const std::size_t first = piece * self.m_perJob;
        self.Transform(first, std::min(self.m_perJob, self.m_count - first));
    }

    void Transform(std::size_t first, std::size_t count) {
        if (count == 0) return;
        const unsigned char* in = m_in + first * m_inPiece;
        unsigned char* out = m_out + first * m_outPiece;
        if (m_decoder == nullptr)
            m_encoder->Pieces(in, out, m_index + first, count);
        else if (!m_decoder->Pieces(in, out, m_index + first, count))
            m_damaged.store(true, std::memory_order_relaxed);
    }

    WorkerPool* m_pool;
    std::size_t m_inPiece, m_outPiece;
    const Encoder* m_encoder = nullptr;
    const Decoder* m_decoder = nullptr;
    const unsigned char* m_in = nullptr;
    unsigned char* m_out = nullptr;
    std::uint64_t m_index = 0;
    std::size_t m_count = 0, m_perJob = 1;
    std::atomic<bool> m_damaged{false};
    WorkerPool::Ticket m_ticket = 0;
    bool m_posted = false;
};

// A codec that runs itself over the stream; `head` holds the first bytes already read.
void WholeStreamBody(Way way, const Codec& codec, Stream& stream, const unsigned char* head,
                     std::size_t have, const EngineOptions& options) {
    WholeFailure failure;
    std::size_t used = 0;
    WholeRun run;
    run.pool = PoolOf(options);
    run.read = [&](unsigned char* buffer, std::size_t n) -> long {
        if (used < have) {
            const std::size_t take = std::min(n, have - used);
            std::memcpy(buffer, head + used, take);
            used += take;
            return static_cast<long>(take);
        }
        try {
            // (a short read here is not the end: only a read that gives nothing is)
            return static_cast<long>(stream.Read(buffer, std::min<std::size_t>(n, 1u << 30)));
        } catch (const Outcome& o) {
            failure.Set(o);
            return -1;
        }
    };
    run.write = [&](const unsigned char* data, std::size_t n) {
        try {
            stream.Write(data, n);
            return true;
        } catch (const Outcome& o) {
            failure.Set(o);
            return false;
        }
    };
    const Outcome result = codec.RunWhole(way == Way::Encrypt, run);
    if (failure.failed) throw failure.outcome;
    if (!result.done()) throw result;
}

// A regular file tells its length first: one beyond the format's lengths is refused before
// anything is written, as a file is (encrypting: only a container that can be decrypted again).
void RefuseTooLarge(Way way, const Codec& codec, const KnownLength& known) {
    if (!known.known) return;
    if (known.bytes() >= codec.LengthLimit() ||
        (way == Way::Encrypt && codec.ContainerBytes(known.bytes()) >= codec.LengthLimit()))
        throw Outcome::Of(Kind::TooLarge);
}

void EncryptStreamBody(const Codec& codec, Stream& stream, const EngineOptions& options) {
    const std::size_t piece = codec.PlainPieceBytes();
    const std::size_t room = std::max(StreamRead(options) / piece, std::size_t{4}) * piece;  // whole pieces
    // Written behind, rounds go through three stages at once: one is read while the one before
    // is enciphered (two input buffers) and the ones before that are written (three output
    // buffers: one being written, one waiting for the writer, one being made).
    const bool behind = StreamRead(options) > kStreamRead;
    WorkBuffer inBuffers[2], outBuffers[Stream::kQueued + 1];
    const unsigned outCount = behind ? Stream::kQueued + 1 : 1;
    unsigned char* ins[2] = {inBuffers[0].Get(0, room + piece), nullptr};
    ins[1] = behind ? inBuffers[1].Get(0, room + piece) : ins[0];
    const std::size_t outRoom = room / piece * codec.CipherPieceBytes() + codec.CipherPieceBytes() + Codec::kMaxTailBytes;
    unsigned char* outs[Stream::kQueued + 1] = {};
    for (unsigned i = 0; i < outCount; ++i) outs[i] = outBuffers[i].Get(Codec::kMaxHeaderBytes, outRoom);
    if (behind) stream.WriteBehind();
    const RoundsWritten settled(stream);
    StreamPieces middle(options, piece, codec.CipherPieceBytes());
    unsigned cur = 0, turn = 0;
    std::unique_ptr<Encoder> encoder = codec.NewEncoder();
    unsigned char header[Codec::kMaxHeaderBytes];
    std::size_t headerBytes = 0;
    std::size_t have = 0;  // plain bytes held (none written yet)
    std::uint64_t pieces = 0, cipherAt = 0;
    bool first = true;
    // The round whose pieces are being enciphered while the next is read: it goes out once they
    // are done, before anything the read brought (a failure, a stop, the end) is acted on.
    struct Round {
        unsigned char* out = nullptr;
        std::size_t bytes = 0;
        std::uint64_t cipherAt = 0;
        bool header = false, pending = false;
    } round;
    const auto finish = [&] {
        if (!round.pending) return;
        round.pending = false;
        middle.Wait();
        encoder->Seen(round.cipherAt, round.out, round.bytes);
    };
    const auto send = [&] {
        unsigned char* begin = round.out;
        std::size_t total = round.bytes;
        if (round.header) {
            begin -= headerBytes;
            std::memcpy(begin, header, headerBytes);
            total += headerBytes;
        }
        stream.Put(begin, total);
    };
    // The round enciphered while the next was read, if there is one, goes out.
    const auto sendPending = [&] {
        if (!round.pending) return;
        finish();
        send();
    };
    for (;;) {
        unsigned char* in = ins[cur];
        unsigned char* out = outs[turn];
        std::size_t got = 0;
        try {
            got = stream.Read(in + have, room + piece - have);
        } catch (const Outcome&) {
            sendPending();
            throw;
        }
        sendPending();
        if (stream.read() >= codec.LengthLimit() || codec.ContainerBytes(stream.read()) >= codec.LengthLimit())
            throw Outcome::Of(Kind::TooLarge);
        const bool end = have + got < room + piece;
        have += got;
        if (first) {
            // Nothing is written before the first read succeeded.
            const Outcome made = encoder->Header(header, headerBytes);
            if (!made.done()) throw made;
        }
        // Whole pieces go out while at least one more byte follows them: the rest is the last part.
        const std::size_t count = have == 0 ? 0 : (have - 1) / piece;
        const std::size_t outBytes = count * codec.CipherPieceBytes();
        round = Round{out, outBytes, cipherAt, first, count > 0};
        if (count > 0) middle.Start(encoder.get(), nullptr, in, out, pieces, count);
        pieces += count;
        cipherAt += outBytes;
        first = false;
        const std::size_t rest = have - count * piece;
        if (end) {
            finish();
            round.bytes += encoder->Finish(in + count * piece, rest, pieces, out + outBytes);
            send();
            stream.Settle();
            return;
        }
        if (!middle.Overlaps()) {  // in turn: out before the next read
            finish();
            send();
        }
        // The rest goes to the front of the other input buffer, which the pieces before no
        // longer need (they are done: sent above).
        std::memmove(ins[cur ^ 1], in + count * piece, rest);
        have = rest;
        cur ^= 1;
        turn = (turn + 1) % outCount;
    }
}

void DecryptStreamBody(const CodecChoice& choice, Stream& stream, const EngineOptions& options, int source,
                       const KnownLength& known) {
    // The header: as many bytes as the codec asks for, until it says yes or no.
    unsigned char head[Codec::kMaxHeaderBytes];
    std::size_t have = 0;
    const std::size_t probe = std::min(choice.ProbeBytes(), sizeof head);
    have += stream.Read(head, probe);
    bool end = have < probe;
    const Codec* codec = choice.For(head, have);
    if (codec == nullptr) throw Outcome::Of(Kind::Unsupported, 0, "format");
    RefuseTooLarge(Way::Decrypt, *codec, known);
    if (codec->RunsWhole()) {
        WholeStreamBody(Way::Decrypt, *codec, stream, head, have, options);
        SecureScrub(head, sizeof head);
        return;
    }
    std::unique_ptr<Decoder> decoder = codec->NewDecoder();
    std::size_t headerBytes = 0;
    for (;;) {
        const HeaderVerdict verdict = decoder->Header(head, have, end);
        if (verdict.kind == HeaderVerdict::Kind::Refused) throw verdict.outcome;
        if (verdict.kind == HeaderVerdict::Kind::Accepted) {
            headerBytes = verdict.bytes;
            break;
        }
        if (end || verdict.bytes > sizeof head || verdict.bytes <= have)
            throw Outcome::Of(Kind::Damaged, 0, "header");
        const std::size_t got = stream.Read(head + have, verdict.bytes - have);
        end = have + got < verdict.bytes;
        have += got;
    }
    // From a regular file, the length and the last part are judged now, before any output, as
    // for a file; a pipe shows them only at its end.
    if (known.known) {
        BodyLayout layout;
        const Outcome checked = CheckBodyAhead(
            *decoder, known.bytes() - std::min<std::uint64_t>(known.bytes(), headerBytes), known.end,
            [source](unsigned char* buffer, std::size_t count, std::uint64_t at) {
                return ReadAtOffset(source, buffer, count, at);
            },
            layout);
        if (!checked.done()) throw checked;
    }

    // The body: middle pieces go out as they come; at least the most a last part can be (a piece
    // and the tail) is held back until more input shows that it is not the last.
    const std::size_t piece = codec->CipherPieceBytes();
    const std::size_t held = piece + Codec::kMaxTailBytes;
    const std::size_t room = std::max(StreamRead(options) / piece, std::size_t{4}) * piece;
    // Written behind, a round is read while the one before is deciphered and the ones before
    // that are written, as for encrypting.
    const bool behind = StreamRead(options) > kStreamRead;
    WorkBuffer inBuffers[2], outBuffers[Stream::kQueued + 1];
    const unsigned outCount = behind ? Stream::kQueued + 1 : 1;
    unsigned char* ins[2] = {inBuffers[0].Get(0, room + held), nullptr};
    ins[1] = behind ? inBuffers[1].Get(0, room + held) : ins[0];
    const std::size_t outRoom = room / piece * codec->PlainPieceBytes() + codec->PlainPieceBytes();
    unsigned char* outs[Stream::kQueued + 1] = {};
    for (unsigned i = 0; i < outCount; ++i) outs[i] = outBuffers[i].Get(0, outRoom);
    if (behind) stream.WriteBehind();
    const RoundsWritten settled(stream);
    StreamPieces middle(options, piece, codec->PlainPieceBytes());
    unsigned cur = 0, turn = 0;
    std::size_t body = have - headerBytes;
    std::memcpy(ins[0], head + headerBytes, body);
    SecureScrub(head, sizeof head);
    std::uint64_t pieces = 0;
    // The round being deciphered while the next is read: it goes out once its pieces are done
    // and whole, before anything the read brought is acted on.
    unsigned char* pendingOut = nullptr;
    std::size_t pendingBytes = 0;
    bool pending = false;
    const auto send = [&] {
        if (!pending) return;
        pending = false;
        if (!middle.Wait()) throw Outcome::Of(Kind::Damaged, 0, "piece");
        stream.Put(pendingOut, pendingBytes);
    };
    for (;;) {
        unsigned char* in = ins[cur];
        unsigned char* out = outs[turn];
        std::size_t got = 0;
        if (!end) {
            try {
                got = stream.Read(in + body, room + held - body);
            } catch (const Outcome&) {
                send();
                throw;
            }
            end = body + got < room + held;
            body += got;
        }
        send();
        if (stream.read() >= codec->LengthLimit()) throw Outcome::Of(Kind::TooLarge);
        if (end) {
            // A file that is not the length it had when it was judged changed meanwhile.
            if (known.known && stream.read() != known.bytes()) throw Outcome::Of(Kind::ReadFailed, ENODATA);
            const BodyLayout layout = decoder->Layout(pieces * piece + body);
            if (!layout.valid || layout.middlePieces < pieces) throw Outcome::Of(Kind::Damaged, 0, "length");
            const std::size_t count = static_cast<std::size_t>(layout.middlePieces - pieces);
            if (count * piece + layout.lastBytes != body) throw Outcome::Of(Kind::Damaged, 0, "length");
            if (count > 0 && !middle.Run(nullptr, decoder.get(), in, out, pieces, count))
                throw Outcome::Of(Kind::Damaged, 0, "piece");
            std::size_t written = 0;
            const Outcome finished = decoder->Finish(in + count * piece, layout.lastBytes, pieces + count,
                                                     out + count * codec->PlainPieceBytes(), written);
            if (!finished.done()) throw finished;
            stream.Put(out, count * codec->PlainPieceBytes() + written);
            stream.Settle();
            return;
        }
        const std::size_t count = body > held ? (body - held) / piece : 0;
        if (count == 0) continue;
        middle.Start(nullptr, decoder.get(), in, out, pieces, count);
        pendingOut = out;
        pendingBytes = count * codec->PlainPieceBytes();
        pending = true;
        if (!middle.Overlaps()) send();  // in turn: out before the next read
        pieces += count;
        // The rest goes to the front of the other input buffer, which the round before no
        // longer needs (it was sent above).
        std::memmove(ins[cur ^ 1], in + count * piece, body - count * piece);
        body -= count * piece;
        cur ^= 1;
        turn = (turn + 1) % outCount;
    }
}

}  // namespace

Outcome RunStream(Way way, const CodecChoice& choice, int in, int out, const EngineOptions& options) {
    Stream stream(in, out, options);
    if (StreamRead(options) > kStreamRead) {
        RoomInPipe(in, StreamRead(options));
        RoomInPipe(out, StreamRead(options));
    }
    const KnownLength known = KnownLength::Of(in);
    Outcome result;
    try {
        if (way == Way::Encrypt) {
            if (choice.codecs.empty()) throw Outcome::Of(Kind::Unsupported, 0, "no format");
            RefuseTooLarge(way, *choice.codecs.front(), known);
            if (choice.codecs.front()->RunsWhole())
                WholeStreamBody(way, *choice.codecs.front(), stream, nullptr, 0, options);
            else
                EncryptStreamBody(*choice.codecs.front(), stream, options);
        } else {
            DecryptStreamBody(choice, stream, options, in, known);
        }
    } catch (const Outcome& o) {
        result = o;
    }
    stream.WriteFailure(result);  // a write behind that failed came first
    result.bytesRead = stream.read();
    result.bytesWritten = stream.written();
    return result;
}

}  // namespace qv
